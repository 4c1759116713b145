// Upscaling (model "realesrgan-x4plus"): the photo enlarged 2 or 4 times.
//
// The network turns a 128 x 128 RGB tile on 0..1 into one s times larger; s
// is read from the first tile's output (a multiple of 128 on a side) and must
// stay the same for every tile. Tiles start 104 pixels apart, so neighbours
// overlap by 24, and the last of a row or column ends flush with the photo's
// edge. Of each result only the middle is kept, 12 source pixels in from each
// side that has a neighbour (a side on the photo's edge is kept whole), so
// seams fall inside the overlaps and no blending is needed. A photo under 128
// pixels on a side is padded by repeating its last column and row, and the
// padding is cut off again. The result at the network's scale is resampled
// with Lanczos3 to the asked factor when the two differ (a factor of 2 from a
// 4x network). Values are clamped to 0..1. Tiles run one after another, each
// with every core; the cancel flag is read before each.

#include "restauro/ampliar.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "nucleo/paralelo.hpp"
#include "restauro/ladrilhos.hpp"

namespace restauro {
namespace {

constexpr std::uint32_t BLOCO = 128;
constexpr std::uint32_t PASSO = 104;
constexpr std::uint32_t MARGEM = 12;
constexpr std::size_t PLANO = static_cast<std::size_t>(BLOCO) * BLOCO;

// The network's scale when the output has the shape [n, 3, m, m] with m a
// positive multiple of 128 and holds at least one such image; 0 otherwise.
std::uint32_t escala(const Tensor& t) {
  const auto& f = t.forma;
  if (f.size() != 4 || f[1] != 3 || f[2] != f[3] || f[2] <= 0 || f[2] % BLOCO != 0) return 0;
  // Guards the reads below against a tensor whose values fall short of its shape.
  if (t.dados.size() / 3 / static_cast<std::size_t>(f[2]) < static_cast<std::size_t>(f[3])) return 0;
  return static_cast<std::uint32_t>(f[2] / BLOCO);
}

}  // namespace

namespace {

// The result at the network's scale s, built tile row by tile row. When the
// asked factor divides s (a 4x network asked for 2x), the s-scale rows are
// resampled band by band into the final image as soon as no later tile
// writes them, and only a band of s-scale rows is ever held: the full s-scale
// image of a photo at the pixel budget would be some 1.7 GB of floats. Each
// band is resampled with margins of whole output rows that are then dropped,
// so every kept row has exactly the weights and inputs it has in one resample
// of the whole image. Otherwise the whole image is kept and resampled at the
// end.
class Montagem {
 public:
  Montagem(std::uint32_t W, std::uint32_t H, std::uint32_t s, std::uint32_t fator, bool inteira)
      : W_(W), H_(H), s_(s), r_(!inteira && s > fator && s % fator == 0 ? s / fator : 0) {
    if (r_ == 0) {
      inteira_ = Imagem(W * s, H * s);
    } else {
      final_ = Imagem(W * fator, H * fator);
      margem_ = 5 * r_;  // past Lanczos3's reach of 3 x r input rows, a whole number of output rows
    }
  }

  // Row Y (at scale s) to be written; rows from primeira() on only.
  float* linha(std::uint32_t Y) {
    if (r_ == 0) return inteira_.linha(Y);
    return faixa_.data() + static_cast<std::size_t>(Y - primeira_) * largura_s();
  }

  // Makes room for rows up to `fim` (exclusive, at scale s).
  void preparar(std::uint32_t fim) {
    if (r_ != 0) faixa_.resize(static_cast<std::size_t>(fim - primeira_) * largura_s());
  }

  // Rows before `pronto` will not be written again: resample the output rows
  // whose whole reach lies before it (all that remain at the last call).
  void concluir(std::uint32_t pronto) {
    if (r_ == 0) return;
    const std::uint32_t HS = H_ * s_, saida = HS / r_;
    const std::uint32_t ate = pronto >= HS ? saida : (pronto > margem_ ? (pronto - margem_) / r_ : 0);
    if (ate <= feitas_) return;
    const std::uint32_t a = feitas_ * r_ > margem_ ? feitas_ * r_ - margem_ : 0;
    const std::uint32_t b = std::min(HS, ate * r_ + margem_);
    const std::uint32_t primeira_saida = a / r_, de = feitas_;
    redimensionar_linhas(linha(a), largura_s(), W_ * s_, b - a, 3, final_.largura, (b - a) / r_, Filtro::lanczos3,
                         [&](std::uint32_t y, std::span<const float> valores) {
                           const std::uint32_t k = primeira_saida + y;
                           if (k >= de && k < ate) std::memcpy(final_.linha(k), valores.data(), valores.size_bytes());
                         });
    feitas_ = ate;
    // The next band starts a margin before its first row.
    const std::uint32_t nova = std::max(primeira_, feitas_ * r_ > margem_ ? feitas_ * r_ - margem_ : 0);
    const std::size_t largura = largura_s();
    faixa_.erase(faixa_.begin(), faixa_.begin() + static_cast<std::ptrdiff_t>((nova - primeira_) * largura));
    primeira_ = nova;
  }

  // The result: the final image, or the whole one at scale s.
  Imagem tirar() { return r_ == 0 ? std::move(inteira_) : std::move(final_); }
  bool final() const { return r_ != 0; }

 private:
  std::size_t largura_s() const { return static_cast<std::size_t>(W_) * s_ * 3; }

  std::uint32_t W_, H_, s_, r_;
  std::uint32_t margem_ = 0;
  Imagem inteira_, final_;
  std::vector<float> faixa_;  // rows [primeira_, ...) at scale s
  std::uint32_t primeira_ = 0;
  std::uint32_t feitas_ = 0;  // output rows done
};

}  // namespace

std::expected<Imagem, ErroRede> ampliar_foto(const Imagem& foto, std::uint32_t fator, const Rede& rede,
                                             const Parar& parar, const Progresso& progresso) {
  const std::uint32_t w = foto.largura, h = foto.altura;
  const std::uint32_t W = std::max(w, BLOCO), H = std::max(h, BLOCO);
  const bool acolchoada = W != w || H != h;
  if (foto.vazia()) return Imagem(w * fator, h * fator);

  // Small photos are padded by repeating their last column and row.
  Imagem acolchoado;
  const Imagem* trabalho = &foto;
  if (acolchoada) {
    acolchoado = Imagem(W, H);
    for (std::uint32_t y = 0; y < H; ++y) {
      const float* o = foto.linha(std::min(y, h - 1));
      float* d = acolchoado.linha(y);
      std::memcpy(d, o, sizeof(float) * 3 * w);
      for (std::uint32_t x = w; x < W; ++x) std::memcpy(d + 3 * x, o + 3 * (w - 1), 3 * sizeof(float));
    }
    trabalho = &acolchoado;
  }

  const auto xs = origens_blocos(BLOCO, PASSO, W);
  const auto ys = origens_blocos(BLOCO, PASSO, H);
  const std::size_t total = xs.size() * ys.size();
  std::optional<Montagem> montagem;
  std::uint32_t s = 0;
  std::size_t feitos = 0;
  for (std::size_t iy = 0; iy < ys.size(); ++iy) {
    const std::uint32_t y = ys[iy];
    for (std::uint32_t x : xs) {
      if (parar.load(std::memory_order_relaxed)) return std::unexpected(Cancelado{});
      Tensor entrada{{1, 3, BLOCO, BLOCO}, std::vector<float>(3 * PLANO)};
      for (std::uint32_t j = 0; j < BLOCO; ++j) {
        const float* p = trabalho->pixel(x, y + j);
        float* r = entrada.dados.data() + static_cast<std::size_t>(j) * BLOCO;
        float* g = r + PLANO;
        float* b = g + PLANO;
        for (std::uint32_t i = 0; i < BLOCO; ++i) {
          r[i] = p[3 * i];
          g[i] = p[3 * i + 1];
          b[i] = p[3 * i + 2];
        }
      }
      std::vector<Tensor> entradas;
      entradas.push_back(std::move(entrada));
      auto saidas = rede.rodar(std::move(entradas));
      if (!saidas) return std::unexpected(std::move(saidas.error()));
      if (saidas->empty()) return std::unexpected(std::string("o modelo de ampliação não devolveu nada"));
      const Tensor& t = saidas->front();
      const std::uint32_t st = escala(t);
      // A network whose scale changes between tiles would not fit the result
      // laid out at the first tile's scale.
      if (st == 0 || (s != 0 && st != s))
        return std::unexpected("saída inesperada do modelo de ampliação: " + texto_forma(t.forma));
      if (s == 0) {
        s = st;
        montagem.emplace(W, H, s, fator, acolchoada);
      }
      const std::uint32_t lado = BLOCO * s;
      const std::uint32_t topo = y == 0 ? 0 : MARGEM * s;
      const std::uint32_t base = y + BLOCO >= H ? lado : (BLOCO - MARGEM) * s;
      const std::uint32_t esq = x == 0 ? 0 : MARGEM * s;
      const std::uint32_t dir = x + BLOCO >= W ? lado : (BLOCO - MARGEM) * s;
      const std::size_t plano = static_cast<std::size_t>(lado) * lado;
      if (x == xs.front()) montagem->preparar(y * s + base);
      nucleo::paralelo(
          base - topo,
          [&](std::size_t ini, std::size_t fim) {
            for (std::size_t k = ini; k < fim; ++k) {
              const std::size_t i = topo + k;
              const float* r = t.dados.data() + i * lado;
              const float* g = r + plano;
              const float* b = g + plano;
              float* d = montagem->linha(static_cast<std::uint32_t>(y * s + i)) + static_cast<std::size_t>(x) * s * 3;
              for (std::size_t j = esq; j < dir; ++j) {
                d[3 * j] = std::clamp(r[j], 0.0f, 1.0f);
                d[3 * j + 1] = std::clamp(g[j], 0.0f, 1.0f);
                d[3 * j + 2] = std::clamp(b[j], 0.0f, 1.0f);
              }
            }
          },
          64);
      ++feitos;
      if (progresso)
        progresso(static_cast<std::uint8_t>(Etapa::ampliar), static_cast<float>(feitos) / static_cast<float>(total));
    }
    // The next tile row writes again from its own top margin on (the last
    // one, flush with the edge, may reach back further).
    const bool ultima = iy + 1 == ys.size();
    montagem->concluir(ultima ? H * s : (ys[iy + 1] + MARGEM) * s);
  }

  Imagem resultado = montagem->tirar();
  if (montagem->final()) return resultado;
  if (acolchoada) {
    Imagem cortado(w * s, h * s);
    for (std::uint32_t j = 0; j < h * s; ++j)
      std::memcpy(cortado.linha(j), resultado.linha(j), sizeof(float) * 3 * w * s);
    resultado = std::move(cortado);
  }
  const std::uint32_t nw = std::max(w * fator, 1u), nh = std::max(h * fator, 1u);
  if (resultado.largura != nw || resultado.altura != nh)
    resultado = redimensionar(resultado, nw, nh, Filtro::lanczos3);
  return resultado;
}

}  // namespace restauro
