// Faces: finding them (model "yunet-2023mar") and restoring them (model
// "gfpgan-1.4").
//
// The detector sees 640 x 640 pixels: the photo, or a tile of it, scaled with
// Lanczos3 so that its longer side is 640, in the top-left corner on black,
// as planes blue, green, red on 0..255. Its twelve outputs hold, for strides
// 8, 16 and 32, class scores, objectness, boxes and five landmarks per grid
// cell; a face scores the square root of class times objectness, and only
// scores of 0.6 or more count. The whole photo is searched once; a photo whose
// longer side reaches 1281 pixels is searched again in 960-pixel tiles 720
// apart (the last flush with the edge), so that small faces are seen at a
// useful scale. All candidates are then taken by score, a face kept only when
// it overlaps no kept face by an IoU of 0.3 or more, and faces under 16 pixels
// dropped.
//
// Restoration cuts a 512 x 512 crop per face: the similarity that best fits
// its five landmarks onto a fixed template (least squares), sampled bilinearly
// with the photo's edge pixels repeated outside it. The network takes and
// gives RGB planes on -1..1. The result goes back through the inverse
// transform, sampled bilinearly, weighted from 0 at 24 crop pixels from the
// crop's border up to full at 64 pixels in, times the user's strength; the
// photo outside the crop is not touched.

#include "restauro/rostos.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nucleo/abortar.hpp"
#include "nucleo/paralelo.hpp"
#include "restauro/ladrilhos.hpp"

namespace restauro {
namespace {

constexpr std::uint32_t ENTRADA = 640;
constexpr std::size_t PLANO_DETECTOR = static_cast<std::size_t>(ENTRADA) * ENTRADA;
constexpr std::uint32_t LADO = 512;
constexpr std::size_t PLANO = static_cast<std::size_t>(LADO) * LADO;

// Integer pixel index of a floored coordinate, clamped to one pixel beyond
// each edge (enough for the edge clamp that follows); NaN lands on -1.
inline std::int64_t indice(float v, std::uint32_t n) {
  return static_cast<std::int64_t>(std::fmin(std::fmax(v, -1.0f), static_cast<float>(n)));
}

inline const float* px(const Imagem& img, std::int64_t x, std::int64_t y) {
  const auto cx = std::clamp<std::int64_t>(x, 0, img.largura - 1);
  const auto cy = std::clamp<std::int64_t>(y, 0, img.altura - 1);
  return img.pixel(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy));
}

// Bilinear sample at the continuous position (x, y), pixel centres at half
// integers, edge pixels repeated outside the image.
inline void amostrar(const Imagem& img, float x, float y, float* saida) {
  const float qx = x - 0.5f, qy = y - 0.5f;
  const float bx = std::floor(qx), by = std::floor(qy);
  const float fx = qx - bx, fy = qy - by;
  const std::int64_t x0 = indice(bx, img.largura), y0 = indice(by, img.altura);
  const float* p00 = px(img, x0, y0);
  const float* p10 = px(img, x0 + 1, y0);
  const float* p01 = px(img, x0, y0 + 1);
  const float* p11 = px(img, x0 + 1, y0 + 1);
  for (int c = 0; c < 3; ++c)
    saida[c] = (1 - fy) * ((1 - fx) * p00[c] + fx * p10[c]) + fy * ((1 - fx) * p01[c] + fx * p11[c]);
}

inline float k_inverso(const Transformacao& t) { return std::max(t.a * t.a + t.b * t.b, 1e-12f); }

inline Ponto inverso(const Transformacao& t, float K, float u, float v) {
  return {(t.a * (u - t.tx) + t.b * (v - t.ty)) / K, (t.a * (v - t.ty) - t.b * (u - t.tx)) / K};
}

}  // namespace

namespace {

// Writes one row of pixels into row j of the detector's input: planes blue,
// green, red on 0..255.
inline void empacotar_linha(const float* p, std::size_t n, std::size_t j, Tensor& entrada) {
  float* azul = entrada.dados.data() + j * ENTRADA;
  float* verde = azul + PLANO_DETECTOR;
  float* vermelho = verde + PLANO_DETECTOR;
  for (std::size_t i = 0; i < n; ++i) {
    vermelho[i] = p[3 * i] * 255.0f;
    verde[i] = p[3 * i + 1] * 255.0f;
    azul[i] = p[3 * i + 2] * 255.0f;
  }
}

// A rectangle of the photo searched by one network run: w x h pixels at
// `dados`, whose rows lie `passo` floats apart, at (ox, oy) in the photo.
struct Quadro {
  const float* dados = nullptr;
  std::size_t passo = 0;
  std::uint32_t w = 0, h = 0;
  float ox = 0, oy = 0;
};

// The scale from a frame to the network's input.
inline float escala_quadro(const Quadro& q) {
  return static_cast<float>(ENTRADA) / static_cast<float>(std::max(q.w, q.h));
}

// The network's input for a frame: the rectangle scaled straight into the
// tensor, with no copy of it in between.
Tensor preparar(const Quadro& q) {
  const float G = escala_quadro(q);
  auto escalar = [G](std::uint32_t v) {
    const float r = std::round(static_cast<float>(v) * G);
    return static_cast<std::uint32_t>(std::clamp(r, 1.0f, static_cast<float>(ENTRADA)));
  };
  const std::uint32_t sw = escalar(q.w), sh = escalar(q.h);

  Tensor entrada{{1, 3, ENTRADA, ENTRADA}, std::vector<float>(3 * PLANO_DETECTOR, 0.0f)};
  if (sw != q.w || sh != q.h) {
    redimensionar_linhas(
        q.dados, q.passo, q.w, q.h, 3, sw, sh, Filtro::lanczos3,
        [&](std::uint32_t j, std::span<const float> linha) { empacotar_linha(linha.data(), sw, j, entrada); });
  } else {
    nucleo::paralelo(
        sh,
        [&](std::size_t ini, std::size_t fim) {
          for (std::size_t j = ini; j < fim; ++j) empacotar_linha(q.dados + j * q.passo, sw, j, entrada);
        },
        64);
  }
  return entrada;
}

// One network run on a frame's prepared input, its outputs decoded into
// faces in the photo's coordinates.
std::expected<std::vector<Rosto>, std::string> rodar_quadro(const Rede& rede, const Quadro& q, Tensor entrada) {
  const float G = escala_quadro(q);
  const float ox = q.ox, oy = q.oy;
  std::vector<Tensor> entradas;
  entradas.push_back(std::move(entrada));
  auto saidas = rede.rodar(std::move(entradas));
  if (!saidas) return std::unexpected(std::move(saidas.error()));
  if (saidas->size() != 12)
    return std::unexpected(fmt::format("o detector de rostos devolveu {} saídas, esperava 12", saidas->size()));

  std::vector<Rosto> rostos;
  for (std::size_t t = 0; t < 3; ++t) {
    const float s = static_cast<float>(8u << t);
    const std::size_t colunas = ENTRADA / (8u << t);
    const auto& classe = (*saidas)[t].dados;
    const auto& objeto = (*saidas)[3 + t].dados;
    const auto& caixa = (*saidas)[6 + t].dados;
    const auto& marcos = (*saidas)[9 + t].dados;
    const std::size_t n = classe.size();
    // Each class entry owns one objectness, four box and ten landmark values;
    // a detector that gives fewer is broken.
    const std::pair<std::size_t, const std::vector<float>*> exigidos[] = {
        {3 + t, &objeto}, {6 + t, &caixa}, {9 + t, &marcos}};
    for (std::size_t q = 0; q < 3; ++q) {
      const std::size_t por_entrada = q == 0 ? 1 : q == 1 ? 4 : 10;
      if (exigidos[q].second->size() / por_entrada < n)
        return std::unexpected(
            fmt::format("saída inesperada do detector de rostos: a saída {} tem {} valores, esperava {}",
                        exigidos[q].first + 1, exigidos[q].second->size(), n * por_entrada));
    }
    for (std::size_t k = 0; k < n; ++k) {
      const float nota = std::sqrt(std::clamp(classe[k], 0.0f, 1.0f) * std::clamp(objeto[k], 0.0f, 1.0f));
      // Written so that a NaN score is skipped as well.
      if (!(nota >= 0.6f)) continue;
      const auto linha = static_cast<float>(k / colunas);
      const auto coluna = static_cast<float>(k % colunas);
      const float* b = caixa.data() + 4 * k;
      const float cx = (coluna + b[0]) * s, cy = (linha + b[1]) * s;
      const float bw = std::exp(b[2]) * s, bh = std::exp(b[3]) * s;
      Rosto r;
      r.caixa = {(cx - bw / 2) / G + ox, (cy - bh / 2) / G + oy, bw / G, bh / G};
      const float* m = marcos.data() + 10 * k;
      for (std::size_t j = 0; j < 5; ++j)
        r.pontos[j] = {(coluna + m[2 * j]) * s / G + ox, (linha + m[2 * j + 1]) * s / G + oy};
      r.nota = nota;
      rostos.push_back(r);
    }
  }
  return rostos;
}

}  // namespace

std::expected<std::vector<Rosto>, std::string> detectar_rostos(const Rede& rede, const Imagem& imagem, float ox,
                                                               float oy) {
  if (imagem.vazia()) return std::vector<Rosto>{};
  const Quadro q{
      imagem.dados.data(), static_cast<std::size_t>(imagem.largura) * 3, imagem.largura, imagem.altura, ox, oy};
  return rodar_quadro(rede, q, preparar(q));
}

void ordenar_rostos(std::vector<Rosto>& rostos) {
  std::stable_sort(rostos.begin(), rostos.end(),
                   [](const Rosto& a, const Rosto& b) { return std::is_gt(std::strong_order(a.nota, b.nota)); });
}

float sobreposicao(const Retangulo& a, const Retangulo& b) {
  const float iw = std::min(a.x + a.largura, b.x + b.largura) - std::max(a.x, b.x);
  const float ih = std::min(a.y + a.altura, b.y + b.altura) - std::max(a.y, b.y);
  const float inter = iw > 0 && ih > 0 ? iw * ih : 0.0f;
  const float uniao = a.largura * a.altura + b.largura * b.altura - inter;
  return inter / std::max(uniao, 0.000001f);
}

std::vector<Rosto> escolher_rostos(std::vector<Rosto> candidatos) {
  ordenar_rostos(candidatos);
  std::vector<Rosto> aceitos;
  for (const Rosto& r : candidatos) {
    const bool novo = std::all_of(aceitos.begin(), aceitos.end(),
                                  [&](const Rosto& a) { return sobreposicao(a.caixa, r.caixa) < 0.3f; });
    if (novo) aceitos.push_back(r);
  }
  // Only after the duplicates: a small face may still have removed an
  // overlapping candidate before it goes itself.
  std::erase_if(aceitos, [](const Rosto& r) { return r.caixa.largura < 16.0f || r.caixa.altura < 16.0f; });
  return aceitos;
}

std::expected<std::vector<Rosto>, std::string> procurar_rostos(const Rede& rede, const Imagem& foto) {
  auto inteiro = detectar_rostos(rede, foto, 0.0f, 0.0f);
  if (!inteiro) return inteiro;
  std::vector<Rosto> candidatos = std::move(*inteiro);
  const std::uint32_t w = foto.largura, h = foto.altura;
  if (std::max(w, h) >= 1281) {
    // Each tile is read in place from the photo.
    std::vector<Quadro> blocos;
    const auto colunas = origens_blocos(960, 720, w);
    for (std::uint32_t y : origens_blocos(960, 720, h))
      for (std::uint32_t x : colunas)
        blocos.push_back({foto.pixel(x, y), static_cast<std::size_t>(w) * 3, std::min(960u, w - x),
                          std::min(960u, h - y), static_cast<float>(x), static_cast<float>(y)});
    // A tile is too small a piece of work to share out over every core, so
    // the inputs of several tiles are made at once, one per core (the tiles'
    // own row loops take any cores left over); then the network runs on them
    // in order. Memory holds at most eight inputs (39 MB) at a time.
    const std::size_t lote = std::min<std::size_t>(nucleo::nucleos(), 8);
    std::vector<Tensor> entradas;
    for (std::size_t b0 = 0; b0 < blocos.size(); b0 += lote) {
      const std::size_t n = std::min(lote, blocos.size() - b0);
      entradas.assign(n, Tensor{});
      nucleo::paralelo(n, [&](std::size_t ini, std::size_t fim) {
        for (std::size_t i = ini; i < fim; ++i) entradas[i] = preparar(blocos[b0 + i]);
      });
      for (std::size_t i = 0; i < n; ++i) {
        auto achados = rodar_quadro(rede, blocos[b0 + i], std::move(entradas[i]));
        if (!achados) return achados;
        candidatos.insert(candidatos.end(), achados->begin(), achados->end());
      }
    }
  }
  return escolher_rostos(std::move(candidatos));
}

std::array<float, 3> amostra_bilinear(const Imagem& imagem, std::int64_t x, std::int64_t y) {
  const float* p = px(imagem, x, y);
  return {p[0], p[1], p[2]};
}

RostoAlinhado alinhar_rosto(const Rosto& rosto, const Imagem& foto) {
  float mx = 0, my = 0;
  for (const Ponto& p : rosto.pontos) {
    mx += p.x;
    my += p.y;
  }
  mx /= 5.0f;
  my /= 5.0f;
  float S = 0, sa = 0, sb = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    const float cx = rosto.pontos[k].x - mx, cy = rosto.pontos[k].y - my;
    const float gx = GABARITO_ROSTO.desvios[k].x, gy = GABARITO_ROSTO.desvios[k].y;
    S += cx * cx + cy * cy;
    sa += cx * gx + cy * gy;
    sb += cx * gy - cy * gx;
  }
  S = std::max(S, 0.000001f);
  Transformacao t;
  t.a = sa / S;
  t.b = sb / S;
  t.tx = GABARITO_ROSTO.centro.x - (t.a * mx - t.b * my);
  t.ty = GABARITO_ROSTO.centro.y - (t.b * mx + t.a * my);

  RostoAlinhado r{Imagem(LADO, LADO), t};
  if (foto.vazia()) return r;
  const float K = k_inverso(t);
  nucleo::paralelo(
      LADO,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t j = ini; j < fim; ++j) {
          float* d = r.recorte.linha(static_cast<std::uint32_t>(j));
          const float v = static_cast<float>(j) + 0.5f;
          for (std::size_t i = 0; i < LADO; ++i) {
            const Ponto p = inverso(t, K, static_cast<float>(i) + 0.5f, v);
            amostrar(foto, p.x, p.y, d + 3 * i);
          }
        }
      },
      16);
  return r;
}

std::expected<Imagem, std::string> restaurar_rosto(const Rede& rede, const Imagem& recorte) {
  if (recorte.largura != LADO || recorte.altura != LADO)
    return std::unexpected(
        fmt::format("recorte de rosto de {}x{}, esperava {}x{}", recorte.largura, recorte.altura, LADO, LADO));
  Tensor entrada{{1, 3, LADO, LADO}, std::vector<float>(3 * PLANO)};
  nucleo::paralelo(
      LADO,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t j = ini; j < fim; ++j) {
          const float* p = recorte.linha(static_cast<std::uint32_t>(j));
          float* r = entrada.dados.data() + j * LADO;
          float* g = r + PLANO;
          float* b = g + PLANO;
          for (std::size_t i = 0; i < LADO; ++i) {
            r[i] = 2 * p[3 * i] - 1;
            g[i] = 2 * p[3 * i + 1] - 1;
            b[i] = 2 * p[3 * i + 2] - 1;
          }
        }
      },
      64);
  std::vector<Tensor> entradas;
  entradas.push_back(std::move(entrada));
  auto saidas = rede.rodar(std::move(entradas));
  if (!saidas) return std::unexpected(std::move(saidas.error()));
  if (saidas->empty()) return std::unexpected(std::string("a restauração de rostos não devolveu nada"));
  const Tensor& s = saidas->front();
  if (s.forma != std::vector<std::int64_t>{1, 3, LADO, LADO} || s.dados.size() < 3 * PLANO)
    return std::unexpected("saída inesperada da restauração de rostos: " + texto_forma(s.forma));
  Imagem restaurado(LADO, LADO);
  nucleo::paralelo(
      LADO,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t j = ini; j < fim; ++j) {
          float* d = restaurado.linha(static_cast<std::uint32_t>(j));
          for (std::size_t c = 0; c < 3; ++c) {
            const float* o = s.dados.data() + c * PLANO + j * LADO;
            for (std::size_t i = 0; i < LADO; ++i) d[3 * i + c] = std::clamp((o[i] + 1) / 2, 0.0f, 1.0f);
          }
        }
      },
      64);
  return restaurado;
}

void colar_rosto(Imagem& foto, const Imagem& restaurado, const Transformacao& t, float forca) {
  if (restaurado.largura != LADO || restaurado.altura != LADO)
    nucleo::abortar(
        fmt::format("recorte de rosto de {}x{}, esperava 512x512", restaurado.largura, restaurado.altura));
  const float K = k_inverso(t);
  const float L = static_cast<float>(LADO);
  const Ponto cantos[4] = {inverso(t, K, 0, 0), inverso(t, K, L, 0), inverso(t, K, 0, L), inverso(t, K, L, L)};
  float xmin = cantos[0].x, xmax = cantos[0].x, ymin = cantos[0].y, ymax = cantos[0].y;
  for (const Ponto& c : cantos) {
    xmin = std::fmin(xmin, c.x);
    xmax = std::fmax(xmax, c.x);
    ymin = std::fmin(ymin, c.y);
    ymax = std::fmax(ymax, c.y);
  }
  // Limited in floating point before any conversion, so that a degenerate
  // transform (huge or NaN corners) simply pastes nothing.
  auto limitar = [](float v, std::uint32_t n) {
    return static_cast<std::uint32_t>(std::fmin(std::fmax(v, 0.0f), static_cast<float>(n)));
  };
  const std::uint32_t x0 = limitar(std::floor(xmin), foto.largura);
  const std::uint32_t x1 = limitar(std::ceil(xmax), foto.largura);
  const std::uint32_t y0 = limitar(std::floor(ymin), foto.altura);
  const std::uint32_t y1 = limitar(std::ceil(ymax), foto.altura);
  if (x0 >= x1 || y0 >= y1) return;
  nucleo::paralelo(
      y1 - y0,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t j = ini; j < fim; ++j) {
          const auto y = static_cast<std::uint32_t>(y0 + j);
          const float cy = static_cast<float>(y) + 0.5f;
          float* linha = foto.linha(y);
          for (std::uint32_t x = x0; x < x1; ++x) {
            const float cx = static_cast<float>(x) + 0.5f;
            const float u = t.a * cx - t.b * cy + t.tx;
            const float v = t.b * cx + t.a * cy + t.ty;
            if (!(u >= 0 && u < L && v >= 0 && v < L)) continue;
            const float d = std::min({u, v, L - u, L - v});
            const float peso = std::clamp((d - 24) / 40, 0.0f, 1.0f) * forca;
            if (peso <= 0) continue;
            float s[3];
            amostrar(restaurado, u, v, s);
            float* p = linha + 3 * static_cast<std::size_t>(x);
            for (int c = 0; c < 3; ++c) p[c] = (1 - peso) * p[c] + peso * s[c];
          }
        }
      },
      8);
}

}  // namespace restauro
