// Contrast (monochrome photos), faded colour (colour photos) and tint removal.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "nucleo/paralelo.hpp"
#include "restauro/classico.hpp"
#include "restauro/classico/interno.hpp"
#include "restauro/classico/vetor.hpp"
#include "restauro/numeros.hpp"

namespace restauro {

using namespace classico_interno;

std::uint32_t caixa_histograma(float v) { return static_cast<std::uint32_t>(limitar01(v) * 1023.0f); }

float percentil_histograma(const Histograma& histograma, float n, float p) {
  const std::uint64_t alvo = saturar_u32(n * p);
  std::uint64_t acumulado = 0;
  for (std::uint32_t j = 0; j < histograma.size(); ++j) {
    acumulado += histograma[j];
    if (acumulado > alvo) return static_cast<float>(j) / 1023.0f;
  }
  return 1.0f;
}

Niveis niveis(const Histograma& histograma, float n) {
  Niveis r;
  r.lo = percentil_histograma(histograma, n, 0.004f);
  const float hi = percentil_histograma(histograma, n, 0.996f);
  const float faixa = hi - r.lo;
  r.faixa = faixa > 0.25f ? faixa : 0.25f;
  r.lo_usado = std::min(r.lo, 1.0f - r.faixa);
  return r;
}

float gama_da_media(float m) {
  if (!(m > 0.02f && m < 0.98f)) return 1.0f;
  const float g = -0.7765288f / std::log(m);  // ln 0.46 / ln m
  return std::clamp(g, 0.8f, 1.25f);
}

namespace {

constexpr std::uint32_t LADO_NIVEIS = 512;

// Runs fn(linha_entrada, linha_saida, largura) over every row of `foto`, on
// all cores, with the output row the input row itself: every kernel reads a
// stretch of its row before it writes that stretch, so the photo is changed
// in its own memory and no second full-size image is made.
template <class Fn>
Imagem no_lugar(Imagem foto, Fn&& fn) {
  if (foto.vazia()) return foto;
  nucleo::paralelo(
      foto.altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          float* linha = foto.linha(static_cast<std::uint32_t>(y));
          fn(linha, linha, foto.largura);
        }
      },
      grao_linhas(foto.largura));
  return foto;
}

struct ParametrosContraste {
  const float* linear8 = nullptr;  // linear_8bits()
  Niveis nv;
  float gama = 1;
  float forca = 1;
};

// One row of corrigir_contraste.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void contrastar_linha(
    const float* e, float* s, std::uint32_t largura, const ParametrosContraste& pc) {
  Planos entrada, saida;
  const Vf lo = vf(pc.nv.lo_usado), faixa = vf(pc.nv.faixa), forca = vf(pc.forca);
  const Vd gama = vd(static_cast<double>(pc.gama));
  for (std::uint32_t x0 = 0; x0 < largura; x0 += BLOCO_PIXELS) {
    const std::uint32_t n = std::min(BLOCO_PIXELS, largura - x0);
    const float* eb = e + static_cast<std::size_t>(x0) * 3;
    separar(eb, n, entrada);
    for (std::uint32_t i = 0; i < n; i += LANES) {
      const Vf r = carregar(entrada.r + i), g = carregar(entrada.g + i), b = carregar(entrada.b + i);
      LabV lab = srgb_para_lab_v(r, g, b, pc.linear8);
      lab.l = 100.0f * potencia_v(normalizar_v(lab.l / 100.0f, lo, faixa), gama);
      Vf qr, qg, qb;
      lab_para_srgb_v(lab, qr, qg, qb);
      guardar(saida.r + i, r + forca * (qr - r));
      guardar(saida.g + i, g + forca * (qg - g));
      guardar(saida.b + i, b + forca * (qb - b));
    }
    juntar(saida, n, s + static_cast<std::size_t>(x0) * 3);
  }
}

struct ParametrosCor {
  // Black point and range of each of 3 x LANES consecutive values.
  alignas(32) float lo[3 * LANES];
  alignas(32) float faixa[3 * LANES];
  // The result for k / 255 in each channel, at 256 x channel + k.
  float saida8[3 * 256];
  float gama = 1;
  float forca = 1;
};

// One row of corrigir_cor: the values are taken as they lie, 3 x LANES at a
// time, each with its channel's levels.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void corrigir_cor_linha(
    const float* e, float* s, std::uint32_t largura, const ParametrosCor& pc) {
  const std::size_t n = static_cast<std::size_t>(largura) * 3;
  const Vd gama = vd(static_cast<double>(pc.gama));
  const Vf forca = vf(pc.forca);
  Vf lo[3], faixa[3];
  for (int j = 0; j < 3; ++j) {
    lo[j] = carregar(pc.lo + LANES * j);
    faixa[j] = carregar(pc.faixa + LANES * j);
  }
  // The channel of each lane, as an offset into saida8.
  Vi canal[3];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < LANES; ++i) canal[j][i] = 256 * ((LANES * j + i) % 3);
  auto grupo = [&](const float* eg, float* sg) __attribute__((always_inline)) {
    Vf v[3], tabela[3];
    Vi acerto[3];
    for (int j = 0; j < 3; ++j) {
      v[j] = carregar(eg + LANES * j);
      Vi k;
      acerto[j] = valor_8bits(v[j], k);
      tabela[j] = consultar(pc.saida8, canal[j] + k);
    }
    if (todas(acerto[0] & acerto[1] & acerto[2])) {
      for (int j = 0; j < 3; ++j) guardar(sg + LANES * j, tabela[j]);
      return;
    }
    for (int j = 0; j < 3; ++j) {
      const Vf r = v[j] + forca * (potencia_v(normalizar_v(v[j], lo[j], faixa[j]), gama) - v[j]);
      guardar(sg + LANES * j, acerto[j] ? tabela[j] : r);
    }
  };
  std::size_t i = 0;
  for (; i + 3 * LANES <= n; i += 3 * LANES) grupo(e + i, s + i);
  if (i < n) {
    alignas(32) float resto[3 * LANES] = {};
    const std::size_t m = n - i;
    std::memcpy(resto, e + i, m * sizeof(float));
    grupo(resto, resto);
    std::memcpy(s + i, resto, m * sizeof(float));
  }
}

}  // namespace

Imagem corrigir_contraste(Imagem foto, float forca) {
  if (foto.vazia()) return foto;
  Imagem copia;
  const Imagem& pequena = caber(foto, LADO_NIVEIS, copia);
  const std::size_t total = pequena.pixels();
  const float n = static_cast<float>(total);

  // L*/100 of the small copy on all cores; the histogram and the mean are
  // then taken in one fixed order.
  std::vector<float> claridade(total);
  nucleo::paralelo(
      total,
      [&](std::size_t ini, std::size_t fim) {
        const float* p = pequena.dados.data() + ini * 3;
        for (std::size_t i = ini; i < fim; ++i, p += 3) claridade[i] = srgb_para_lab({p[0], p[1], p[2]})[0] / 100.0f;
      },
      4096);
  Histograma hist{};
  for (float v : claridade) ++hist[caixa_histograma(v)];
  const Niveis nv = niveis(hist, n);
  float soma = 0;
  for (float v : claridade) soma += normalizar(v, nv);
  const float gama = gama_da_media(soma / std::max(n, 1.0f));

  // Per pixel: L* stretched and raised to the gamma, a* and b* kept; the
  // result blended with the original by `forca`.
  const ParametrosContraste pc{linear_8bits(), nv, gama, forca};
  return no_lugar(std::move(foto),
                  [&](const float* e, float* s, std::uint32_t largura) { contrastar_linha(e, s, largura, pc); });
}

Imagem corrigir_cor(Imagem foto, float forca) {
  if (foto.vazia()) return foto;
  Imagem copia;
  const Imagem& pequena = caber(foto, LADO_NIVEIS, copia);
  const std::size_t total = pequena.pixels();
  const float n = static_cast<float>(total);
  const float* d = pequena.dados.data();

  Niveis nv[3];
  for (int c = 0; c < 3; ++c) {
    Histograma hist{};
    for (std::size_t i = 0; i < total; ++i) ++hist[caixa_histograma(d[i * 3 + c])];
    nv[c] = niveis(hist, n);
  }
  float soma = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const float* p = d + i * 3;
    soma += 0.299f * normalizar(p[0], nv[0]) + 0.587f * normalizar(p[1], nv[1]) + 0.114f * normalizar(p[2], nv[2]);
  }
  const float gama = gama_da_media(soma / std::max(n, 1.0f));

  // Per value: its channel's levels, the common gamma, blended by `forca`.
  static_assert(sizeof(ParametrosCor) < 4096);
  ParametrosCor pc;
  for (int i = 0; i < 3 * LANES; ++i) {
    pc.lo[i] = nv[i % 3].lo_usado;
    pc.faixa[i] = nv[i % 3].faixa;
  }
  pc.gama = gama;
  pc.forca = forca;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) {
      const float x = static_cast<float>(k) * (1.0f / 255.0f);
      pc.saida8[c * 256 + k] = x + forca * (std::pow(normalizar(x, nv[c]), gama) - x);
    }
  return no_lugar(std::move(foto),
                  [&](const float* e, float* s, std::uint32_t largura) { corrigir_cor_linha(e, s, largura, pc); });
}

Imagem remover_tom(Imagem foto) {
  return no_lugar(std::move(foto), [](const float* e, float* s, std::uint32_t largura) {
    for (std::uint32_t x = 0; x < largura; ++x, e += 3, s += 3) {
      const float y = luma(e[0], e[1], e[2]);
      s[0] = s[1] = s[2] = y;
    }
  });
}

}  // namespace restauro
