// Border trim: line statistics and the trim decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "restauro/classico.hpp"

using namespace restauro;

namespace {

// A busy picture: independent uniform noise in every channel.
Imagem ruido(std::uint32_t w, std::uint32_t h, unsigned semente = 1) {
  Imagem img(w, h);
  std::mt19937 g(semente);
  std::uniform_real_distribution<float> u(0, 1);
  for (float& v : img.dados) v = u(g);
  return img;
}

Imagem cheia(std::uint32_t w, std::uint32_t h, float v) {
  Imagem img(w, h);
  std::fill(img.dados.begin(), img.dados.end(), v);
  return img;
}

// Paints the rectangle [x0, x1) x [y0, y1) grey v.
void pintar(Imagem& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, float v) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      float* p = img.pixel(x, y);
      p[0] = p[1] = p[2] = v;
    }
}

// A band of `fundo` pixels on each side (0 for none).
Imagem com_faixas(std::uint32_t w, std::uint32_t h, std::uint32_t topo, std::uint32_t base, std::uint32_t esq,
                  std::uint32_t dir, float v) {
  Imagem img = ruido(w, h);
  pintar(img, 0, 0, w, topo, v);
  pintar(img, 0, h - base, w, h, v);
  pintar(img, 0, 0, esq, h, v);
  pintar(img, w - dir, 0, w, h, v);
  return img;
}

// A near-grey colour whose luma is exactly `alvo` in f32.
Rgb cor_de_luma(float alvo) {
  float r = alvo;
  for (int i = 0; i < 64; ++i, r = std::nextafter(r, 1.0f)) {
    float b = std::nextafter(alvo, 0.0f);
    for (int j = 0; j < 128; ++j, b = std::nextafter(b, 1.0f))
      if (luma(r, alvo, b) == alvo) return {r, alvo, b};
  }
  ADD_FAILURE() << "no colour with luma " << alvo;
  return {alvo, alvo, alvo};
}

TEST(EstatisticasLinha, MediaEDesvioDeLinhaEColuna) {
  // Greys 0.2 and 0.4 alternating along row 1 and down column 2.
  Imagem img = cheia(6, 5, 0.7f);
  for (std::uint32_t x = 0; x < 6; ++x) pintar(img, x, 1, x + 1, 2, x % 2 ? 0.4f : 0.2f);
  for (std::uint32_t y = 0; y < 5; ++y) pintar(img, 2, y, 3, y + 1, y % 2 ? 0.2f : 0.4f);
  // Column 2 holds 0.4 0.2 0.4 0.2 0.4 (it crosses row 1 at a 0.2).
  const EstatisticasLinha linha = estatisticas_linha(6, img, 1);
  EXPECT_NEAR(linha.media, 0.3f, 1e-6f);
  EXPECT_NEAR(linha.desvio, 0.1f, 1e-6f);
  const EstatisticasLinha coluna = estatisticas_coluna(5, img, 2);
  EXPECT_NEAR(coluna.media, 0.32f, 1e-6f);
  EXPECT_NEAR(coluna.desvio, std::sqrt(0.0096f), 1e-6f);
  const EstatisticasLinha uniforme = estatisticas_linha(6, cheia(6, 2, 0.7f), 1);
  EXPECT_NEAR(uniforme.media, 0.7f, 1e-6f);
  EXPECT_EQ(uniforme.desvio, 0.0f);
}

TEST(EstatisticasLinha, ComprimentoZeroDaZero) {
  const Imagem img = cheia(4, 4, 0.5f);
  const EstatisticasLinha a = estatisticas_linha(0, img, 0);
  const EstatisticasLinha b = estatisticas_coluna(0, img, 3);
  EXPECT_EQ(a.media, 0.0f);
  EXPECT_EQ(a.desvio, 0.0f);
  EXPECT_EQ(b.media, 0.0f);
  EXPECT_EQ(b.desvio, 0.0f);
}

TEST(Borda, ExemploDeFaixaPretaNosQuatroLados) {
  // Counts 10 each; t = 8; cuts 10 + 8 at top and bottom, 10 + 10 at the sides.
  const auto r = medir_borda(com_faixas(1000, 800, 10, 10, 10, 10, 0.0f));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Recorte{20, 18, 960, 764}));
}

TEST(Borda, FolhaBrancaParaNoTeto) {
  struct Caso {
    std::uint32_t w, h;
    Recorte esperado;
  };
  const Caso casos[] = {
      // Every edge counts up to the cap 25; cuts min(25, 25 + 1).
      {100, 100, {25, 25, 50, 50}},
      // Caps stay 25 on a 101-high sheet; 51 rows remain.
      {100, 101, {25, 25, 50, 51}},
      // Wide enough that the column walk runs past one run of measured columns.
      {400, 300, {100, 75, 200, 150}},
  };
  for (const Caso& c : casos) {
    const auto r = medir_borda(cheia(c.w, c.h, 1.0f));
    ASSERT_TRUE(r.has_value()) << c.w << "x" << c.h;
    EXPECT_EQ(*r, c.esperado) << c.w << "x" << c.h;
  }
}

TEST(Borda, FaixasDiferentesEmCadaLado) {
  // Top 12, bottom none, left 5, right 30 on 1000 x 800: t = 8.
  const auto r = medir_borda(com_faixas(1000, 800, 12, 0, 5, 30, 0.02f));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Recorte{15, 20, 945, 780}));
}

TEST(Borda, NadaARecortar) {
  struct Caso {
    const char* nome;
    Imagem img;
  };
  Imagem textura = ruido(200, 200);
  {
    // A dark band whose edge line is visibly textured (spread above 0.05).
    std::mt19937 g(3);
    std::uniform_real_distribution<float> u(0, 0.22f);
    for (std::uint32_t y = 0; y < 200; ++y)
      for (std::uint32_t x = 0; x < 200; ++x)
        if (x < 10 || y < 10 || x >= 190 || y >= 190) pintar(textura, x, y, x + 1, y + 1, u(g));
  }
  Caso casos[] = {
      {"mid-grey band", com_faixas(200, 200, 10, 10, 10, 10, 0.5f)},
      {"textured dark band", textura},
      {"band of 2 below t = 3", com_faixas(100, 100, 0, 0, 2, 0, 0.0f)},
      {"busy picture", ruido(300, 200)},
      {"narrower than 64", cheia(63, 800, 1.0f)},
      {"lower than 64", cheia(800, 63, 0.0f)},
  };
  for (const Caso& c : casos) EXPECT_FALSE(medir_borda(c.img).has_value()) << c.nome;
}

TEST(Borda, FaixaNoLimiteDeT) {
  // A band of 3 on one side of 100 x 100 reaches t = 3: cut 3 + 1.
  const auto r = medir_borda(com_faixas(100, 100, 0, 0, 3, 0, 0.0f));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (Recorte{4, 0, 96, 100}));
}

TEST(Borda, EscuraEClaraSaoComparacoesEstritas) {
  struct Caso {
    float luma;
    bool recorta;
  };
  const Caso casos[] = {
      {0.12f, false},
      {std::nextafter(0.12f, 0.0f), true},
      {0.82f, false},
      {std::nextafter(0.82f, 1.0f), true},
  };
  for (const Caso& c : casos) {
    Imagem img = ruido(100, 100);
    const Rgb cor = cor_de_luma(c.luma);
    for (std::uint32_t y = 0; y < 5; ++y)
      for (std::uint32_t x = 0; x < 100; ++x) std::copy(cor.begin(), cor.end(), img.pixel(x, y));
    const auto r = medir_borda(img);
    EXPECT_EQ(r.has_value(), c.recorta) << c.luma;
    if (r) {
      EXPECT_EQ(*r, (Recorte{0, 6, 100, 94})) << c.luma;
    }
  }
}

TEST(Borda, CaminhadaParaNaPrimeiraLinhaDiferente) {
  // Left band: 5 columns at 0.02, then 5 more of another kind, then the picture.
  struct Caso {
    const char* nome;
    float segunda;  // grey of the next 5 columns; negative: textured
    std::uint32_t corte;
  };
  const Caso casos[] = {
      {"mean 0.06 away goes on", 0.08f, 11},
      {"mean exactly near the limit goes on", 0.099f, 11},
      {"mean 0.13 away stops", 0.15f, 6},
      {"textured stops", -1, 6},
  };
  for (const Caso& c : casos) {
    Imagem img = ruido(100, 100, 5);
    pintar(img, 0, 0, 5, 100, 0.02f);
    if (c.segunda >= 0) {
      pintar(img, 5, 0, 10, 100, c.segunda);
    } else {
      for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 5; x < 10; ++x) pintar(img, x, y, x + 1, y + 1, (y % 2) ? 0.0f : 0.15f);
    }
    const auto r = medir_borda(img);
    ASSERT_TRUE(r.has_value()) << c.nome;
    EXPECT_EQ(*r, (Recorte{c.corte, 0, 100 - c.corte, 100})) << c.nome;
  }
}

}  // namespace
