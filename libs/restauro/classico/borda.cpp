// Border trim: uniform dark or light bands along the edges.
#include <algorithm>
#include <cmath>
#include <vector>

#include "nucleo/abortar.hpp"
#include "nucleo/paralelo.hpp"
#include "restauro/classico.hpp"

namespace restauro {

namespace {

EstatisticasLinha fechar(double soma, double quadrados, double contagem) {
  const double c = std::max(contagem, 1.0);
  const double media = soma / c;
  const double variancia = quadrados / c - media * media;
  return {static_cast<float>(media), static_cast<float>(std::sqrt(std::max(variancia, 0.0)))};
}

// Statistics of the columns [c0, c1), whole height, read row by row so that a
// run of neighbouring columns costs one pass over the rows instead of one
// cache miss per pixel. Each column is summed top to bottom, exactly as
// estatisticas_coluna does.
void estatisticas_colunas(const Imagem& imagem, std::uint32_t c0, std::uint32_t c1, EstatisticasLinha* saida) {
  const std::uint32_t n = c1 - c0;
  std::vector<double> soma(n, 0.0), quad(n, 0.0);
  for (std::uint32_t y = 0; y < imagem.altura; ++y) {
    const float* p = imagem.pixel(c0, y);
    for (std::uint32_t i = 0; i < n; ++i, p += 3) {
      const double l = luma(p[0], p[1], p[2]);
      soma[i] += l;
      quad[i] += l * l;
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) saida[i] = fechar(soma[i], quad[i], imagem.altura);
}

enum class Borda : std::uint8_t { topo, base, esquerda, direita };

// Number of border lines along one edge (0 when the edge is not a border).
std::uint32_t contar_borda(const Imagem& imagem, Borda borda) {
  const std::uint32_t w = imagem.largura, h = imagem.altura;
  const bool horizontal = borda == Borda::topo || borda == Borda::base;
  const std::uint32_t teto = horizontal ? h / 4 : w / 4;

  // Columns are measured in runs, fetched as the walk needs them.
  constexpr std::uint32_t BLOCO = 64;
  std::vector<EstatisticasLinha> colunas;
  auto linha = [&](std::uint32_t k) -> EstatisticasLinha {
    switch (borda) {
      case Borda::topo: return estatisticas_linha(w, imagem, k);
      case Borda::base: return estatisticas_linha(w, imagem, h - 1 - k);
      default: break;
    }
    if (k >= colunas.size()) {
      const std::uint32_t ini = static_cast<std::uint32_t>(colunas.size());
      const std::uint32_t fim = std::min(w, ini + BLOCO);
      std::vector<EstatisticasLinha> bloco(fim - ini);
      if (borda == Borda::esquerda) {
        estatisticas_colunas(imagem, ini, fim, bloco.data());
      } else {
        // Columns w-1-ini down to w-fim, kept in walking order.
        estatisticas_colunas(imagem, w - fim, w - ini, bloco.data());
        std::reverse(bloco.begin(), bloco.end());
      }
      colunas.insert(colunas.end(), bloco.begin(), bloco.end());
    }
    return colunas[k];
  };

  const EstatisticasLinha borda0 = linha(0);
  const bool uniforme = borda0.desvio <= 0.05f;
  const bool escura_ou_clara = borda0.media < 0.12f || borda0.media > 0.82f;
  if (!(uniforme && escura_ou_clara)) return 0;
  std::uint32_t conta = 0;
  while (conta < teto) {
    const EstatisticasLinha e = linha(conta);
    if (e.desvio > 0.06f || std::fabs(e.media - borda0.media) > 0.08f) break;
    ++conta;
  }
  return conta;
}

}  // namespace

EstatisticasLinha estatisticas_linha(std::uint32_t comprimento, const Imagem& imagem, std::uint32_t linha) {
  if (comprimento == 0) return {};
  if (linha >= imagem.altura || comprimento > imagem.largura)
    nucleo::abortar("restauro::classico: row outside the image");
  double soma = 0, quad = 0;
  const float* p = imagem.linha(linha);
  for (std::uint32_t i = 0; i < comprimento; ++i, p += 3) {
    const double l = luma(p[0], p[1], p[2]);
    soma += l;
    quad += l * l;
  }
  return fechar(soma, quad, comprimento);
}

EstatisticasLinha estatisticas_coluna(std::uint32_t comprimento, const Imagem& imagem, std::uint32_t coluna) {
  if (comprimento == 0) return {};
  if (coluna >= imagem.largura || comprimento > imagem.altura)
    nucleo::abortar("restauro::classico: column outside the image");
  double soma = 0, quad = 0;
  for (std::uint32_t y = 0; y < comprimento; ++y) {
    const float* p = imagem.pixel(coluna, y);
    const double l = luma(p[0], p[1], p[2]);
    soma += l;
    quad += l * l;
  }
  return fechar(soma, quad, comprimento);
}

std::optional<Recorte> medir_borda(const Imagem& imagem) {
  const std::uint32_t w = imagem.largura, h = imagem.altura;
  if (w < 64 || h < 64) return std::nullopt;
  // The four edges are independent walks.
  std::uint32_t conta[4] = {};
  nucleo::paralelo(4, [&](std::size_t ini, std::size_t fim) {
    for (std::size_t i = ini; i < fim; ++i) conta[i] = contar_borda(imagem, static_cast<Borda>(i));
  });
  const std::uint32_t topo = conta[0], base = conta[1], esq = conta[2], dir = conta[3];
  const std::uint32_t t = std::max<std::uint32_t>(3, std::min(w, h) / 100);
  if (std::max({topo, base, esq, dir}) < t) return std::nullopt;
  auto corte = [](std::uint32_t c, std::uint32_t lado) -> std::uint32_t {
    return c == 0 ? 0 : std::min(lado / 4, c + lado / 100);
  };
  const std::uint32_t ct = corte(topo, h), cb = corte(base, h);
  const std::uint32_t ce = corte(esq, w), cd = corte(dir, w);
  return Recorte{ce, ct, w - ce - cd, h - ct - cb};
}

}  // namespace restauro
