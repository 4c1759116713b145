// Scratch filling: what the scratch mask marks is painted in by the
// inpainting network (model "lama-big"). It sees a 512 x 512 RGB picture on
// 0..1 with the marked pixels set to 0, and a 0/1 mask of them (a mask value
// over 20 of 255 counts as marked); it gives back 512 x 512 RGB on 0..255,
// clamped to 0..1 here.
//
// The photo is covered by tiles of a quarter of its longer side (512 to 1536
// pixels, cut short where the photo itself is smaller) whose origins lie seven
// eighths of a tile apart; the last tile of a row or column ends flush with
// the photo's edge, so none reaches past it and nothing is padded. Only tiles
// holding a strong mark (128 or more) run. A tile that is not 512 x 512 is
// scaled to it with Lanczos3 (its mask with a triangle filter, kept in floats)
// and the fill is scaled back. Tiles run in order on one copy of the photo, so
// a tile sees what the tiles before it filled in their overlap. Each fill goes
// in through the full-resolution mask: unmarked pixels are never touched, and
// partial mask values mix fill and photo in proportion, so the tiles need no
// seam blending of their own. The cancel flag is read before each tile and
// progress reported after it.

#include "restauro/preencher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nucleo/paralelo.hpp"
#include "restauro/ladrilhos.hpp"

namespace restauro {
namespace {

constexpr std::uint32_t LADO = 512;
constexpr std::size_t PLANO = static_cast<std::size_t>(LADO) * LADO;

struct Bloco {
  std::uint32_t x, y, largura, altura;
};

// True when some mask pixel of the tile is strong enough to be worth a run.
bool tem_risco_forte(const Mascara& m, const Bloco& b) {
  for (std::uint32_t j = 0; j < b.altura; ++j) {
    const std::uint8_t* p = m.dados.data() + static_cast<std::size_t>(b.y + j) * m.largura + b.x;
    if (std::any_of(p, p + b.largura, [](std::uint8_t v) { return v >= 128; })) return true;
  }
  return false;
}

// Copies the tile into `r`, kept from tile to tile; rows are spread over the cores.
void recortar(const Imagem& img, const Bloco& b, Imagem& r) {
  if (r.largura != b.largura || r.altura != b.altura) r = Imagem(b.largura, b.altura);
  nucleo::paralelo(
      b.altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t j = ini; j < fim; ++j)
          std::memcpy(r.linha(static_cast<std::uint32_t>(j)), img.pixel(b.x, b.y + static_cast<std::uint32_t>(j)),
                      sizeof(float) * 3 * b.largura);
      },
      64);
}

// The tile of the mask as floats on 0..1 (v / 255, as the mask's own resize
// reads it), into `r`, kept from tile to tile.
void recortar_fracao(const Mascara& m, const Bloco& b, std::vector<float>& r) {
  r.resize(static_cast<std::size_t>(b.largura) * b.altura);
  nucleo::paralelo(
      b.altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t j = ini; j < fim; ++j) {
          const std::uint8_t* o = m.dados.data() + (b.y + j) * m.largura + b.x;
          float* d = r.data() + j * b.largura;
          for (std::size_t k = 0; k < b.largura; ++k) d[k] = static_cast<float>(o[k]) * (1.0f / 255.0f);
        }
      },
      64);
}

// A resized mask value back on the 0..255 scale, rounded as the mask's own
// resize rounds it.
inline std::uint8_t em_bytes(float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); }

}  // namespace

std::uint32_t bloco_riscos(std::uint32_t largura, std::uint32_t altura) {
  const std::uint32_t m = std::max(largura, altura);
  return std::min({std::max(m / 4, 512u), std::max(m, 1u), 1536u});
}

std::expected<Imagem, ErroRede> preencher_riscos(const Rede& rede, const Imagem& imagem, const Mascara& mascara,
                                                 const Parar& parar, const Progresso& progresso) {
  if (imagem.largura != mascara.largura || imagem.altura != mascara.altura)
    return std::unexpected(fmt::format("preencher_riscos: imagem {}x{} e máscara {}x{}", imagem.largura,
                                       imagem.altura, mascara.largura, mascara.altura));
  const std::uint32_t w = imagem.largura, h = imagem.altura;
  const std::uint32_t c = bloco_riscos(w, h);
  const std::uint32_t passo = passo_riscos(c);

  std::vector<Bloco> blocos;
  if (w > 0 && h > 0) {
    const auto colunas = origens_blocos(c, passo, w);
    for (std::uint32_t y : origens_blocos(c, passo, h)) {
      for (std::uint32_t x : colunas) {
        const Bloco b{x, y, std::min(w - x, c), std::min(h - y, c)};
        if (tem_risco_forte(mascara, b)) blocos.push_back(b);
      }
    }
  }

  Imagem copia = imagem;
  // Every tile has the same size (the last one of a side ends flush with the
  // edge instead of being shorter), so the cut and fill buffers are made once.
  Imagem corte, cheio(LADO, LADO);
  std::vector<float> mcorte;
  for (std::size_t i = 0; i < blocos.size(); ++i) {
    if (parar.load(std::memory_order_relaxed)) return std::unexpected(Cancelado{});
    const Bloco& b = blocos[i];
    const bool inteiro = b.largura == LADO && b.altura == LADO;

    // A 512 x 512 tile is read in place; any other is cut and scaled. The
    // scaled mask stays in floats and is rounded to bytes where it is read.
    const float* fonte = copia.pixel(b.x, b.y);
    std::size_t passo_fonte = static_cast<std::size_t>(w) * 3;
    const std::uint8_t* fonte_m = mascara.dados.data() + static_cast<std::size_t>(b.y) * w + b.x;
    std::size_t passo_m = w;
    Imagem escalado;
    std::vector<float> m_escalada;
    if (!inteiro) {
      recortar(copia, b, corte);
      escalado = redimensionar(corte, LADO, LADO, Filtro::lanczos3);
      recortar_fracao(mascara, b, mcorte);
      m_escalada = redimensionar_canais(mcorte.data(), b.largura, b.altura, 1, LADO, LADO, Filtro::triangulo);
      fonte = escalado.dados.data();
      passo_fonte = LADO * 3;
    }

    Tensor tim{{1, 3, LADO, LADO}, std::vector<float>(3 * PLANO)};
    Tensor tma{{1, 1, LADO, LADO}, std::vector<float>(PLANO)};
    nucleo::paralelo(
        LADO,
        [&](std::size_t ini, std::size_t fim) {
          for (std::size_t j = ini; j < fim; ++j) {
            const float* px = fonte + j * passo_fonte;
            const std::uint8_t* pm = inteiro ? fonte_m + j * passo_m : nullptr;
            const float* pf = inteiro ? nullptr : m_escalada.data() + j * LADO;
            float* r = tim.dados.data() + j * LADO;
            float* g = r + PLANO;
            float* bl = g + PLANO;
            float* m = tma.dados.data() + j * LADO;
            for (std::size_t k = 0; k < LADO; ++k) {
              const bool marcado = (pm ? pm[k] : em_bytes(pf[k])) > 20;
              m[k] = marcado ? 1.0f : 0.0f;
              r[k] = marcado ? 0.0f : px[3 * k];
              g[k] = marcado ? 0.0f : px[3 * k + 1];
              bl[k] = marcado ? 0.0f : px[3 * k + 2];
            }
          }
        },
        64);
    escalado = Imagem();
    m_escalada = std::vector<float>();

    std::vector<Tensor> entradas;
    entradas.push_back(std::move(tim));
    entradas.push_back(std::move(tma));
    auto saidas = rede.rodar(std::move(entradas));
    if (!saidas) return std::unexpected(std::move(saidas.error()));
    if (saidas->empty()) return std::unexpected(std::string("o preenchimento não devolveu nada"));
    const Tensor& s = saidas->front();
    if (s.forma != std::vector<std::int64_t>{1, 3, LADO, LADO} || s.dados.size() < 3 * PLANO)
      return std::unexpected("saída inesperada do preenchimento: " + texto_forma(s.forma));

    nucleo::paralelo(
        LADO,
        [&](std::size_t ini, std::size_t fim) {
          for (std::size_t j = ini; j < fim; ++j) {
            const float* r = s.dados.data() + j * LADO;
            const float* g = r + PLANO;
            const float* bl = g + PLANO;
            float* d = cheio.linha(static_cast<std::uint32_t>(j));
            for (std::size_t k = 0; k < LADO; ++k) {
              d[3 * k] = std::clamp(r[k] / 255.0f, 0.0f, 1.0f);
              d[3 * k + 1] = std::clamp(g[k] / 255.0f, 0.0f, 1.0f);
              d[3 * k + 2] = std::clamp(bl[k] / 255.0f, 0.0f, 1.0f);
            }
          }
        },
        64);
    saidas->clear();
    const Imagem de_volta = inteiro ? Imagem() : redimensionar(cheio, b.largura, b.altura, Filtro::lanczos3);
    const Imagem& preenchido = inteiro ? cheio : de_volta;

    // The blend goes by the full-resolution mask: unmarked pixels stay as they
    // are, partial values mix fill and photo in proportion.
    nucleo::paralelo(
        b.altura,
        [&](std::size_t ini, std::size_t fim) {
          for (std::size_t j = ini; j < fim; ++j) {
            const auto y = static_cast<std::uint32_t>(j);
            const std::uint8_t* pm = mascara.dados.data() + static_cast<std::size_t>(b.y + y) * w + b.x;
            const float* f = preenchido.linha(y);
            float* d = copia.pixel(b.x, b.y + y);
            for (std::size_t k = 0; k < b.largura; ++k) {
              if (pm[k] == 0) continue;
              const float a = static_cast<float>(pm[k]) / 255.0f;
              for (std::size_t ch = 0; ch < 3; ++ch) d[3 * k + ch] = a * f[3 * k + ch] + (1.0f - a) * d[3 * k + ch];
            }
          }
        },
        32);

    if (progresso)
      progresso(static_cast<std::uint8_t>(Etapa::riscos),
                static_cast<float>(i + 1) / static_cast<float>(blocos.size()));
  }
  return copia;
}

}  // namespace restauro
