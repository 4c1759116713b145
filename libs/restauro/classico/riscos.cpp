// Scratch mask: finds scratches, hairs, dust and small stains, so that the fill
// step (preencher_riscos) repaints those pixels and nothing else.
//
// How it works:
//  - Two scales of the photo's luma: a fine grid that fits LADO_FINO and a
//    coarse one that fits LADO_GROSSO, the coarse one reduced from the fine
//    copy so that a large scan is read once. Photos under MENOR_LADO on their
//    shorter side get no mask.
//  - On each grid, a grey opening and a grey closing with a square window of
//    side 2r + 1 (van Herk / Gil-Werman running extremes, so the cost does not
//    grow with r). The response is how far a pixel stands above its opening or
//    below its closing: bright and dark features narrower than the window
//    respond, wider shapes and gentle gradients do not. The coarse grid's
//    wider window (in photo pixels) catches thicker scratches and stains.
//  - Each response is compared with k times its local mean (a box of side
//    12r + 1), never less than PISO_LIMIAR: busy areas need a stronger
//    response than calm ones. A fine pixel is a candidate when it passes at
//    either scale, lies outside every face box and outside an edge margin of
//    min(side) / 80 pixels (3 when that comes to under 4).
//  - The candidates' 8-connected components are judged by shape. Small ones
//    (under LADO_CISCO a side, more than one pixel) are specks, kept only in
//    calm surroundings (candidate density under DENSIDADE_CISCO) and with one
//    pixel RESPOSTA_FORTE times over its threshold. Larger ones are kept only
//    when long and thin: LADO_LINHA or longer, and no more pixels than a band
//    5 x FINURA_LINHA wide along that length. Single pixels and medium blobs
//    are never kept.
//  - k starts at K_INICIAL. When the kept pixels exceed PARTE_MAXIMA of the
//    grid, k grows by K_CRESCIMENTO and the candidates are judged again (the
//    filters are not redone: only the thresholds depend on k), at most
//    TENTATIVAS times; when nothing is kept, or too much at every k, there is
//    no mask.
//  - The kept pixels are dilated by one pixel, brought to the photo's size
//    (triangle filter, then everything over LIMIAR_AMPLIADA of 255 kept) and
//    written as 255 on 0.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "nucleo/abortar.hpp"
#include "nucleo/paralelo.hpp"
#include "restauro/classico.hpp"
#include "restauro/classico/interno.hpp"
#include "restauro/numeros.hpp"

namespace restauro {

using namespace classico_interno;

namespace {

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Minimum and maximum that ignore NaN in favour of the other operand (written
// out so that the compiler can vectorise them; fmin/fmax become calls).
inline float min_n(float a, float b) { return (a < b || b != b) ? a : b; }
inline float max_n(float a, float b) { return (a > b || b != b) ? a : b; }

// Running minimum or maximum over windows of side 2r + 1 (van Herk /
// Gil-Werman): per block of 2r + 1 values, a prefix and a suffix extreme, so
// each output takes one comparison whatever the radius. Outside the line the
// values are NaN, which the comparisons ignore: that clips the window.
template <bool Maximo>
inline float extremo(float a, float b) {
  if constexpr (Maximo)
    return max_n(a, b);
  else
    return min_n(a, b);
}

template <bool Maximo>
void filtrar_linhas(const float* entrada, float* saida, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
  const std::size_t janela = 2 * static_cast<std::size_t>(r) + 1;
  const std::size_t m = static_cast<std::size_t>(w) + 2 * r;
  nucleo::paralelo(
      h,
      [&](std::size_t ini, std::size_t fim) {
        std::vector<float> g(m), d(m);
        for (std::size_t y = ini; y < fim; ++y) {
          const float* e = entrada + y * w;
          auto valor = [&](std::size_t i) { return (i >= r && i - r < w) ? e[i - r] : NAN_F; };
          for (std::size_t i = 0; i < m; ++i)
            g[i] = (i % janela == 0) ? valor(i) : extremo<Maximo>(g[i - 1], valor(i));
          for (std::size_t i = m; i-- > 0;)
            d[i] = (i == m - 1 || (i + 1) % janela == 0) ? valor(i) : extremo<Maximo>(d[i + 1], valor(i));
          float* s = saida + y * w;
          for (std::size_t x = 0; x < w; ++x) s[x] = extremo<Maximo>(d[x], g[x + 2 * r]);
        }
      },
      grao_linhas(w));
}

// The same along the columns, a run of neighbouring columns at a time so that
// the inner loops read contiguous memory.
template <bool Maximo>
void filtrar_colunas(const float* entrada, float* saida, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
  constexpr std::size_t B = 64;
  const std::size_t janela = 2 * static_cast<std::size_t>(r) + 1;
  const std::size_t m = static_cast<std::size_t>(h) + 2 * r;
  const std::size_t blocos = (w + B - 1) / B;
  nucleo::paralelo(blocos, [&](std::size_t ini, std::size_t fim) {
    std::vector<float> g(m * B), d(m * B), nans(B, NAN_F);
    for (std::size_t b = ini; b < fim; ++b) {
      const std::size_t x0 = b * B;
      const std::size_t n = std::min<std::size_t>(B, w - x0);
      auto linha = [&](std::size_t i) -> const float* {
        return (i >= r && i - r < h) ? entrada + (i - r) * w + x0 : nans.data();
      };
      for (std::size_t i = 0; i < m; ++i) {
        const float* v = linha(i);
        float* gi = g.data() + i * B;
        if (i % janela == 0) {
          std::copy(v, v + n, gi);
        } else {
          const float* ga = gi - B;
          for (std::size_t c = 0; c < n; ++c) gi[c] = extremo<Maximo>(ga[c], v[c]);
        }
      }
      for (std::size_t i = m; i-- > 0;) {
        const float* v = linha(i);
        float* di = d.data() + i * B;
        if (i == m - 1 || (i + 1) % janela == 0) {
          std::copy(v, v + n, di);
        } else {
          const float* dp = di + B;
          for (std::size_t c = 0; c < n; ++c) di[c] = extremo<Maximo>(dp[c], v[c]);
        }
      }
      for (std::size_t y = 0; y < h; ++y) {
        const float* dy = d.data() + y * B;
        const float* gy = g.data() + (y + 2 * r) * B;
        float* s = saida + y * w + x0;
        for (std::size_t c = 0; c < n; ++c) s[c] = extremo<Maximo>(dy[c], gy[c]);
      }
    }
  });
}

// Both passes; `temp` holds the rows' result. `saida` may be `entrada`.
template <bool Maximo>
void filtrar(const float* entrada, float* temp, float* saida, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
  filtrar_linhas<Maximo>(entrada, temp, w, h, r);
  filtrar_colunas<Maximo>(temp, saida, w, h, r);
}

// Box mean from a summed-area table in f64 (see media_local), for maps of
// floats or of bytes.
template <class T>
std::vector<float> media_de(const T* mapa, std::size_t w, std::size_t h, std::uint32_t raio) {
  std::vector<float> saida(w * h);
  if (w == 0 || h == 0) return saida;
  // Summed-area table with a leading row and column of zeros.
  const std::size_t ws = w + 1;
  std::vector<double> s(ws * (h + 1), 0.0);
  const std::size_t grao = grao_linhas(static_cast<std::uint32_t>(w));
  nucleo::paralelo(
      h,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          const T* e = mapa + y * w;
          double* sy = s.data() + (y + 1) * ws;
          double acc = 0;
          for (std::size_t x = 0; x < w; ++x) {
            acc += static_cast<double>(e[x]);
            sy[x + 1] = acc;
          }
        }
      },
      grao);
  constexpr std::size_t B = 256;
  nucleo::paralelo((w + B - 1) / B, [&](std::size_t ini, std::size_t fim) {
    for (std::size_t b = ini; b < fim; ++b) {
      const std::size_t x0 = 1 + b * B, x1 = std::min(ws, x0 + B);
      for (std::size_t y = 2; y <= h; ++y) {
        double* sy = s.data() + y * ws;
        const double* acima = sy - ws;
        for (std::size_t x = x0; x < x1; ++x) sy[x] += acima[x];
      }
    }
  });
  nucleo::paralelo(
      h,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          const std::size_t y0 = y > raio ? y - raio : 0;
          const std::size_t y1 = std::min(h, y + raio + 1);
          const double* s0 = s.data() + y0 * ws;
          const double* s1 = s.data() + y1 * ws;
          float* o = saida.data() + y * w;
          for (std::size_t x = 0; x < w; ++x) {
            const std::size_t x0 = x > raio ? x - raio : 0;
            const std::size_t x1 = std::min(w, x + raio + 1);
            const double soma = s1[x1] - s0[x1] - s1[x0] + s0[x0];
            o[x] = static_cast<float>(soma / static_cast<double>((x1 - x0) * (y1 - y0)));
          }
        }
      },
      grao);
  return saida;
}

// Fine grid: balances the thinnest scratch still resolved against the cost,
// bounded by 1600 x 1600 cells whatever the scan's size.
constexpr std::uint32_t LADO_FINO = 1600;
// Fine window of 7 pixels: wide enough for hairs and dust, narrow enough that
// most real detail, being wider, gives no response.
constexpr std::uint32_t RAIO_FINO = 3;
// Coarse grid at half the fine one, so that its window spans about 22 fine
// pixels: scratches and stains too thick for the fine window.
constexpr std::uint32_t LADO_GROSSO = 800;
// Coarse window of 11 pixels: the thickest feature still taken for damage;
// wider ones are left to the picture.
constexpr std::uint32_t RAIO_GROSSO = 5;
// Smaller photos are narrower than the fine local mean's box (37 pixels), so no
// threshold there would be local.
constexpr std::uint32_t MENOR_LADO = 32;
// First factor over the local mean: balances faint scratches found against
// grain masked (grain's response stays close to its own mean).
constexpr float K_INICIAL = 4.0f;
// Each retry raises k by 35 %: steps small enough not to jump from too much to
// nothing, large enough to reach 13 within TENTATIVAS.
constexpr float K_CRESCIMENTO = 1.35f;
// k ends near 4 x 1.35^4 = 13.3; a photo still too busy at that level is
// texture throughout, better left unmasked than repainted.
constexpr int TENTATIVAS = 5;
// Floor of the threshold, a tenth of the luma range: in flat areas the local
// mean nears 0, and k times it alone would pass plain noise.
constexpr float PISO_LIMIAR = 0.1f;
// Density box of 25 fine pixels, about three specks wide: enough to tell a lone
// speck from a patch of texture.
constexpr std::uint32_t RAIO_DENSIDADE = 12;
// Under 8 fine pixels a side a component is a speck (dust); longer ones must
// pass as lines.
constexpr std::uint32_t LADO_CISCO = 8;
// Dust sits alone: where 3 % or more of the surroundings are candidates, a
// speck is more likely part of a texture than damage.
constexpr float DENSIDADE_CISCO = 0.03f;
// A speck needs one pixel this far over its threshold: higher drops faint dust,
// lower masks small blobs of grain.
constexpr float RESPOSTA_FORTE = 1.6f;
// A line spans at least 20 fine pixels; a shorter thin mark (8 to 19) is too
// ambiguous to repaint and is kept as neither speck nor line.
constexpr std::uint32_t LADO_LINHA = 20;
// A line's mean width (pixels / length) is at most 5 x 1.5 = 7.5 fine pixels,
// about the fine window: thicker components are patches, not scratches.
constexpr float FINURA_LINHA = 1.5f;
// Share of the grid that one k may mask: above it texture is likelier than that
// much damage, so k is raised; higher would repaint more real detail, lower
// would leave badly scratched photos with a thinner mask or none.
constexpr float PARTE_MAXIMA = 0.025f;
// After the upscale a pixel is kept from 41 of 255 (about a sixth covered): the
// mask errs wide, so that the fill also takes a scratch's soft edges.
constexpr std::uint8_t LIMIAR_AMPLIADA = 40;

inline float limiar_de(float k, float media) { return max_n(k * media, PISO_LIMIAR); }

// Visits the 8-connected components of the non-zero cells in row-major scan
// order. Each is filled from a stack (last pushed, first taken; neighbours by
// row offset, then column offset), which fixes the order of its pixel list.
template <class Fn>
void percorrer_componentes(std::span<const std::uint8_t> mapa, std::uint32_t w, std::uint32_t h, Fn&& fn) {
  std::vector<std::uint8_t> visto(mapa.size(), 0);
  std::vector<std::uint32_t> pilha;
  etapas_riscos::Componente comp;
  const std::size_t total = static_cast<std::size_t>(w) * h;
  for (std::size_t inicio = 0; inicio < total; ++inicio) {
    if (!mapa[inicio] || visto[inicio]) continue;
    visto[inicio] = 1;
    pilha.push_back(static_cast<std::uint32_t>(inicio));
    comp.pixels.clear();
    std::uint32_t x_min = w, x_max = 0, y_min = h, y_max = 0;
    while (!pilha.empty()) {
      const std::uint32_t p = pilha.back();
      pilha.pop_back();
      comp.pixels.push_back(p);
      const std::uint32_t px = p % w, py = p / w;
      x_min = std::min(x_min, px);
      x_max = std::max(x_max, px);
      y_min = std::min(y_min, py);
      y_max = std::max(y_max, py);
      for (int dy = -1; dy <= 1; ++dy) {
        const std::int64_t ny = static_cast<std::int64_t>(py) + dy;
        if (ny < 0 || ny >= h) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = static_cast<std::int64_t>(px) + dx;
          if (nx < 0 || nx >= w) continue;
          const std::size_t j = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
          if (mapa[j] && !visto[j]) {
            visto[j] = 1;
            pilha.push_back(static_cast<std::uint32_t>(j));
          }
        }
      }
    }
    comp.esquerda = x_min;
    comp.topo = y_min;
    comp.largura = x_max - x_min + 1;
    comp.altura = y_max - y_min + 1;
    fn(comp);
  }
}

}  // namespace

std::vector<float> filtro_min_max(std::span<const float> mapa, std::uint32_t largura, std::uint32_t altura,
                                  std::uint32_t raio, Extremo extremo) {
  const std::size_t n = static_cast<std::size_t>(largura) * altura;
  if (mapa.size() != n) nucleo::abortar("restauro::classico: map size does not match its width and height");
  std::vector<float> meio(n), saida(n);
  if (n == 0) return saida;
  if (extremo == Extremo::maximo) {
    filtrar<true>(mapa.data(), meio.data(), saida.data(), largura, altura, raio);
  } else {
    filtrar<false>(mapa.data(), meio.data(), saida.data(), largura, altura, raio);
  }
  return saida;
}

std::vector<float> media_local(std::span<const float> mapa, std::uint32_t largura, std::uint32_t altura,
                               std::uint32_t raio) {
  if (mapa.size() != static_cast<std::size_t>(largura) * altura)
    nucleo::abortar("restauro::classico: map size does not match its width and height");
  return media_de(mapa.data(), largura, altura, raio);
}

namespace etapas_riscos {

Escala preparar_escala(const Imagem& foto, std::uint32_t lado, std::uint32_t raio) {
  Escala e;
  if (foto.vazia()) return e;
  Imagem copia;
  const Imagem& pequena = caber(foto, lado, copia);
  e.largura = pequena.largura;
  e.altura = pequena.altura;
  const std::size_t n = pequena.pixels();
  std::vector<float> y(n);
  nucleo::paralelo(
      n,
      [&](std::size_t ini, std::size_t fim) {
        const float* p = pequena.dados.data() + ini * 3;
        for (std::size_t i = ini; i < fim; ++i, p += 3) y[i] = luma(p[0], p[1], p[2]);
      },
      16384);
  // Four full-grid buffers in all: the luma, the rows' pass, the opening and
  // the closing (the response then takes the rows' buffer).
  const std::uint32_t w = e.largura, h = e.altura;
  std::vector<float> temp(n), abertura(n), fechamento(n);
  filtrar<false>(y.data(), temp.data(), fechamento.data(), w, h, raio);
  filtrar<true>(fechamento.data(), temp.data(), abertura.data(), w, h, raio);
  filtrar<true>(y.data(), temp.data(), fechamento.data(), w, h, raio);
  filtrar<false>(fechamento.data(), temp.data(), fechamento.data(), w, h, raio);
  // Bright features stand above their opening, dark ones below their closing.
  nucleo::paralelo(
      n,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t i = ini; i < fim; ++i)
          temp[i] = max_n(max_n(y[i] - abertura[i], fechamento[i] - y[i]), 0.0f);
      },
      16384);
  e.resp = std::move(temp);
  e.media = media_de(e.resp.data(), w, h, 6 * raio);
  return e;
}

std::vector<Componente> componentes(std::span<const std::uint8_t> mapa, std::uint32_t largura, std::uint32_t altura) {
  if (mapa.size() != static_cast<std::size_t>(largura) * altura)
    nucleo::abortar("restauro::classico: map size does not match its width and height");
  std::vector<Componente> lista;
  percorrer_componentes(mapa, largura, altura, [&](const Componente& c) { lista.push_back(c); });
  return lista;
}

Aceitos aceitar(const Escala& fina, const Escala& grossa, float k, std::span<const Caixa> rostos) {
  const std::uint32_t fw = fina.largura, fh = fina.altura;
  const std::uint32_t cw = grossa.largura, ch = grossa.altura;
  Aceitos r;
  r.mapa.assign(static_cast<std::size_t>(fw) * fh, 0);
  if (fw == 0 || fh == 0 || cw == 0 || ch == 0) return r;

  std::uint32_t margem = std::min(fw, fh) / 80;
  if (margem < 4) margem = 3;

  // The coarse pixel under each fine column and row.
  std::vector<std::uint32_t> gx(fw), gy(fh);
  for (std::uint32_t x = 0; x < fw; ++x)
    gx[x] = static_cast<std::uint32_t>(std::min<std::uint64_t>(cw - 1, static_cast<std::uint64_t>(x) * cw / fw));
  for (std::uint32_t y = 0; y < fh; ++y)
    gy[y] = static_cast<std::uint32_t>(std::min<std::uint64_t>(ch - 1, static_cast<std::uint64_t>(y) * ch / fh));
  auto grossa_em = [&](std::uint32_t i) { return static_cast<std::size_t>(gy[i / fw]) * cw + gx[i % fw]; };

  std::vector<std::uint8_t> candidato(r.mapa.size(), 0);
  nucleo::paralelo(
      fh,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          if (y < margem || y + margem >= fh) continue;
          const std::size_t base_grossa = static_cast<std::size_t>(gy[y]) * cw;
          for (std::uint32_t x = margem; x + margem < fw; ++x) {
            const std::size_t i = y * fw + x;
            const std::size_t j = base_grossa + gx[x];
            if (!(fina.resp[i] > limiar_de(k, fina.media[i])) && !(grossa.resp[j] > limiar_de(k, grossa.media[j])))
              continue;
            bool em_rosto = false;
            for (const Caixa& c : rostos) {
              if (c.x <= x && x < static_cast<std::uint64_t>(c.x) + c.largura && c.y <= y &&
                  y < static_cast<std::uint64_t>(c.y) + c.altura) {
                em_rosto = true;
                break;
              }
            }
            if (!em_rosto) candidato[i] = 1;
          }
        }
      },
      grao_linhas(fw));

  const std::vector<float> densidade = media_de(candidato.data(), fw, fh, RAIO_DENSIDADE);

  percorrer_componentes(candidato, fw, fh, [&](const Componente& c) {
    const std::size_t n = c.pixels.size();
    const std::uint32_t lado = std::max(c.largura, c.altura);
    bool aceito;
    if (lado < LADO_CISCO && n > 1) {
      // A speck counts only in calm surroundings and with one strong pixel.
      aceito = densidade[c.pixels[n / 2]] < DENSIDADE_CISCO &&
               std::any_of(c.pixels.begin(), c.pixels.end(), [&](std::uint32_t i) {
                 if (fina.resp[i] > RESPOSTA_FORTE * limiar_de(k, fina.media[i])) return true;
                 const std::size_t j = grossa_em(i);
                 return grossa.resp[j] > RESPOSTA_FORTE * limiar_de(k, grossa.media[j]);
               });
    } else {
      // Long and thin: a line.
      aceito = lado >= LADO_LINHA && static_cast<float>(lado) * FINURA_LINHA * 5.0f >= static_cast<float>(n);
    }
    if (!aceito) return;
    for (std::uint32_t i : c.pixels) r.mapa[i] = 1;
    r.total += n;
  });
  return r;
}

Mascara finalizar(std::span<const std::uint8_t> aceitos, std::uint32_t largura_fina, std::uint32_t altura_fina,
                  std::uint32_t largura, std::uint32_t altura) {
  const std::uint32_t fw = largura_fina, fh = altura_fina;
  if (aceitos.size() != static_cast<std::size_t>(fw) * fh)
    nucleo::abortar("restauro::classico: map size does not match its width and height");
  Mascara fina(fw, fh);
  // One pixel around every accepted pixel, judged on the map before dilation.
  nucleo::paralelo(
      fh,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min<std::size_t>(fh - 1, y + 1);
          for (std::size_t x = 0; x < fw; ++x) {
            const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min<std::size_t>(fw - 1, x + 1);
            bool marcado = false;
            for (std::size_t yy = y0; yy <= y1 && !marcado; ++yy)
              for (std::size_t xx = x0; xx <= x1; ++xx)
                if (aceitos[yy * fw + xx]) {
                  marcado = true;
                  break;
                }
            fina.dados[y * fw + x] = marcado ? 255 : 0;
          }
        }
      },
      grao_linhas(fw));
  if (fw == largura && fh == altura) return fina;
  Mascara grande = redimensionar(fina, largura, altura, Filtro::triangulo);
  nucleo::paralelo(
      grande.dados.size(),
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t i = ini; i < fim; ++i) grande.dados[i] = grande.dados[i] > LIMIAR_AMPLIADA ? 255 : 0;
      },
      65536);
  return grande;
}

}  // namespace etapas_riscos

AnaliseEscala analisar_escala(const Imagem& foto, std::uint32_t lado, std::uint32_t raio, float k) {
  etapas_riscos::Escala e = etapas_riscos::preparar_escala(foto, lado, raio);
  AnaliseEscala a;
  a.largura = e.largura;
  a.altura = e.altura;
  a.limiar.resize(e.media.size());
  for (std::size_t i = 0; i < e.media.size(); ++i) a.limiar[i] = limiar_de(k, e.media[i]);
  a.resp = std::move(e.resp);
  return a;
}

std::optional<Mascara> mascara_riscos(const Imagem& foto, std::span<const Caixa> rostos) {
  const std::uint32_t w = foto.largura, h = foto.altura;
  if (std::min(w, h) < MENOR_LADO) return std::nullopt;
  // The reductions and filters do not depend on k: only the thresholds change
  // from one attempt to the next, so both scales are analysed once. The full
  // photo is read once: the coarse scale is reduced from the fine one.
  Imagem copia;
  const Imagem& reduzida = caber(foto, LADO_FINO, copia);
  const etapas_riscos::Escala fina = etapas_riscos::preparar_escala(reduzida, LADO_FINO, RAIO_FINO);
  const etapas_riscos::Escala grossa = etapas_riscos::preparar_escala(reduzida, LADO_GROSSO, RAIO_GROSSO);
  const std::uint32_t fw = fina.largura, fh = fina.altura;

  const float s = static_cast<float>(fw) / static_cast<float>(w);
  std::vector<Caixa> caixas;
  caixas.reserve(rostos.size());
  for (const Caixa& c : rostos) {
    caixas.push_back({saturar_u32(static_cast<float>(c.x) * s), saturar_u32(static_cast<float>(c.y) * s),
                      saturar_u32(std::ceil(static_cast<float>(c.largura) * s)),
                      saturar_u32(std::ceil(static_cast<float>(c.altura) * s))});
  }

  float k = K_INICIAL;
  const float limite = PARTE_MAXIMA * static_cast<float>(fw) * static_cast<float>(fh);
  for (int tentativa = 0; tentativa < TENTATIVAS; ++tentativa, k *= K_CRESCIMENTO) {
    etapas_riscos::Aceitos a = etapas_riscos::aceitar(fina, grossa, k, caixas);
    if (a.total == 0) return std::nullopt;
    if (static_cast<float>(a.total) <= limite) return etapas_riscos::finalizar(a.mapa, fw, fh, w, h);
  }
  return std::nullopt;
}

float fracao_mascara(const Mascara& mascara) {
  std::uint64_t marcados = 0;
  for (std::uint8_t v : mascara.dados) marcados += v >= 128;
  const std::uint64_t total =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(mascara.largura) * mascara.altura);
  return static_cast<float>(marcados) / static_cast<float>(total);
}

}  // namespace restauro
