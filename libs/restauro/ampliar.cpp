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
  Imagem resultado;
  std::uint32_t s = 0;
  std::size_t feitos = 0;
  for (std::uint32_t y : ys) {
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
        resultado = Imagem(W * s, H * s);
      }
      const std::uint32_t lado = BLOCO * s;
      const std::uint32_t topo = y == 0 ? 0 : MARGEM * s;
      const std::uint32_t base = y + BLOCO >= H ? lado : (BLOCO - MARGEM) * s;
      const std::uint32_t esq = x == 0 ? 0 : MARGEM * s;
      const std::uint32_t dir = x + BLOCO >= W ? lado : (BLOCO - MARGEM) * s;
      const std::size_t plano = static_cast<std::size_t>(lado) * lado;
      nucleo::paralelo(
          base - topo,
          [&](std::size_t ini, std::size_t fim) {
            for (std::size_t k = ini; k < fim; ++k) {
              const std::size_t i = topo + k;
              const float* r = t.dados.data() + i * lado;
              const float* g = r + plano;
              const float* b = g + plano;
              float* d = resultado.pixel(x * s, static_cast<std::uint32_t>(y * s + i));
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
  }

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
