/*
 * Tests for tile placement, tile size and step, and scratch filling through `preencher_riscos`,
 * using fake networks in place of ONNX Runtime. `lama` imitates the inpainting network, and
 * `coordenadas` writes each pixel's position into its colour, so a tile's origin can be read back
 * from the first value the network receives. The scratch tests check which tiles run: only those
 * holding a mask pixel of 128 or more. They also check how the result blends by mask/255, the
 * order of progress reports, cancellation before and between tiles, and the failure text for
 * malformed network output.
 */
#include "restauro/ladrilhos.hpp"
#include "restauro/preencher.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "teste/redes_falsas.hpp"

namespace restauro {
namespace {

using teste::RedeFalsa;
using teste::Relato;
using teste::Saidas;

// One channel plane of a 512 x 512 tensor; in NCHW layout channel c starts at c * PLANO.
constexpr std::size_t PLANO = 512 * 512;

// Behaves like the inpainting test network: keeps the image where the mask is
// 0 and fills grey 0.5 where it is 1, on the 0..255 scale.
Saidas lama(const std::vector<Tensor>& e) {
  // The output is scaled to 0..255 while the inputs are 0..1, so a fill of 0.5 leaves the network
  // as 127.5. The tests still expect 0.5 in the result, so `preencher_riscos` must read the output
  // on that scale.
  Tensor s = teste::tensor({1, 3, 512, 512});
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t k = 0; k < PLANO; ++k) {
      const float m = e[1].dados[k];
      // e[0] is the image and e[1] the 0/1 mask, both 512 x 512, so the same index k addresses one
      // pixel in either.
      s.dados[c * PLANO + k] = 255.0f * (e[0].dados[c * PLANO + k] * (1 - m) + 0.5f * m);
    }
  return teste::uma(std::move(s));
}

// Red encodes the column (x / 2048, exact), green the row, blue a constant.
Imagem coordenadas(std::uint32_t w, std::uint32_t h) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      // Dividing by a power of two keeps integer columns exact in float, so lround(v * 2048)
      // recovers x with no error.
      p[0] = static_cast<float>(x) / 2048.0f;
      p[1] = static_cast<float>(y) / 2048.0f;
      p[2] = 0.25f;
    }
  return img;
}

Imagem constante(std::uint32_t w, std::uint32_t h, float v) {
  Imagem img(w, h);
  std::fill(img.dados.begin(), img.dados.end(), v);
  return img;
}

TEST(OrigensBlocos, ExemplosDosTresPassos) {
  struct Caso {
    std::uint32_t bloco, passo, tamanho;
    std::vector<std::uint32_t> esperado;
  };
  // The last origin is pulled back to size - tile so no tile overruns. For example, 1000/875 over
  // 3000 gives 0, 875, 1750, and then 2000 rather than 2625. A size no larger than the tile gives
  // only 0.
  const Caso casos[] = {
      {1000, 875, 3000, {0, 875, 1750, 2000}},
      {1000, 875, 4000, {0, 875, 1750, 2625, 3000}},
      {1000, 875, 1000, {0}},
      {1000, 875, 999, {0}},
      {1000, 875, 1001, {0, 1}},
      {512, 448, 1024, {0, 448, 512}},
      {512, 448, 1200, {0, 448, 688}},
      // Face search: 960-pixel tiles, step 720.
      {960, 720, 1281, {0, 321}},
      {960, 720, 961, {0, 1}},
      {960, 720, 4000, {0, 720, 1440, 2160, 2880, 3040}},
      {960, 720, 3000, {0, 720, 1440, 2040}},
      // Upscaling: 128-pixel tiles, step 104.
      {128, 104, 300, {0, 104, 172}},
      {128, 104, 200, {0, 72}},
      {128, 104, 128, {0}},
      {128, 104, 232, {0, 104}},
      {128, 104, 233, {0, 104, 105}},
      // A zero step must not loop forever.
      {4, 0, 10, {0, 6}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(origens_blocos(c.bloco, c.passo, c.tamanho), c.esperado)
        << c.bloco << " " << c.passo << " " << c.tamanho;
}

TEST(BlocoRiscos, TamanhoEPasso) {
  struct Caso {
    std::uint32_t w, h, bloco, passo;
  };
  // From these cases, the tile is the larger side up to 512, then a quarter of it (2052 gives
  // 513), capped at 1536 and never below 1. The step is 7/8 of the tile rounded down, so 512 gives
  // 448 and 1 gives 0.
  const Caso casos[] = {
      {400, 300, 400, 350},
      {300, 400, 400, 350},
      {512, 512, 512, 448},
      {513, 100, 512, 448},
      {2051, 100, 512, 448},
      {2052, 100, 513, 448},
      {4000, 3000, 1000, 875},
      {8000, 6000, 1536, 1344},
      {6144, 10, 1536, 1344},
      {100000, 1, 1536, 1344},
      {1, 1, 1, 0},
      {0, 0, 1, 0},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(bloco_riscos(c.w, c.h), c.bloco) << c.w << "x" << c.h;
    EXPECT_EQ(passo_riscos(c.bloco), c.passo) << c.w << "x" << c.h;
  }
}

// A 400 x 300 photo becomes one 400 tile resampled to 512. A mask of 20 reaches the network as 0,
// while 21 and 255 reach it as 1.
TEST(PreencherRiscos, FotoPequenaEhUmBlocoAmpliadoA512EDeVolta) {
  // Three bands: 20 (not asked to be invented), 21 (invented), 255.
  const Imagem foto = constante(400, 300, 0.3f);
  Mascara m(400, 300);
  for (std::uint32_t y = 0; y < 300; ++y)
    for (std::uint32_t x = 0; x < 400; ++x) m.em(x, y) = x < 150 ? 20 : x < 300 ? 21 : 255;
  RedeFalsa rede(lama, true);
  Parar parar{false};
  auto r = preencher_riscos(rede, foto, m, parar, nullptr);
  ASSERT_TRUE(r.has_value()) << testing::PrintToString(r.error());
  ASSERT_EQ(rede.chamadas, 1);
  const auto& e = rede.recebidas[0];
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].forma, (std::vector<std::int64_t>{1, 3, 512, 512}));
  EXPECT_EQ(e[1].forma, (std::vector<std::int64_t>{1, 1, 512, 512}));
  // Column 50 of 512 lies in the band of 20, 280 in 21, 480 in 255.
  const std::size_t linha = 256 * 512;
  EXPECT_EQ(e[1].dados[linha + 50], 0.0f);
  EXPECT_NEAR(e[0].dados[linha + 50], 0.3f, 1e-5f);
  EXPECT_NEAR(e[0].dados[2 * PLANO + linha + 50], 0.3f, 1e-5f);
  for (std::size_t x : {280u, 480u}) {
    EXPECT_EQ(e[1].dados[linha + x], 1.0f) << x;
    // Where the network is asked to paint, the image input is zeroed rather than carrying the
    // photo.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(e[0].dados[c * PLANO + linha + x], 0.0f) << x;
  }
  ASSERT_EQ(r->largura, 400u);
  ASSERT_EQ(r->altura, 300u);
  // Deep inside the 255 band the pixel is entirely the fill.
  EXPECT_NEAR(r->pixel(360, 150)[0], 0.5f, 1e-5f);
  EXPECT_NEAR(r->pixel(50, 150)[1], 0.3f, 1e-5f);
}

TEST(PreencherRiscos, MisturaPelaMascaraDeResolucaoPlena) {
  // A 512 x 512 photo is one tile used as it is: no resampling anywhere.
  const Imagem foto = coordenadas(512, 512);
  Mascara m(512, 512);
  // At full resolution, 0 keeps the photo, 255 takes the fill, and 51 blends one fifth of the
  // fill.
  for (std::uint32_t y = 0; y < 512; ++y)
    for (std::uint32_t x = 0; x < 512; ++x) m.em(x, y) = x < 100 ? 0 : x < 200 ? 51 : x < 300 ? 255 : 0;
  RedeFalsa rede(lama);
  Parar parar{false};
  auto r = preencher_riscos(rede, foto, m, parar, nullptr);
  ASSERT_TRUE(r.has_value()) << testing::PrintToString(r.error());
  EXPECT_EQ(rede.chamadas, 1);
  for (std::uint32_t y : {0u, 255u, 511u}) {
    for (std::uint32_t x : {0u, 99u, 300u, 511u})
      for (int c = 0; c < 3; ++c) EXPECT_EQ(r->pixel(x, y)[c], foto.pixel(x, y)[c]) << x;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r->pixel(250, y)[c], 0.5f);
      // 51 / 255 = one fifth of the fill.
      EXPECT_NEAR(r->pixel(150, y)[c], 0.2f * 0.5f + 0.8f * foto.pixel(150, y)[c], 1e-6f);
    }
  }
}

TEST(PreencherRiscos, MascaraFracaNaoRodaARede) {
  // Masks of 100 and 127 are below 128, so no tile is chosen: there is no network call, no
  // progress report, and the output equals the input.
  for (std::uint8_t v : {std::uint8_t{100}, std::uint8_t{127}}) {
    const Imagem foto = coordenadas(700, 600);
    Mascara m(700, 600);
    std::fill(m.dados.begin(), m.dados.end(), v);
    RedeFalsa rede(lama);
    Parar parar{false};
    Relato relato;
    auto r = preencher_riscos(rede, foto, m, parar, relato.funcao());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(rede.chamadas, 0);
    EXPECT_TRUE(relato.chamadas.empty());
    EXPECT_EQ(r->dados, foto.dados);
  }
}

// With height 512 the tiles run only across columns. A pixel inside an overlap, such as 460 (in
// both 0..511 and 448..959), selects both tiles.
TEST(PreencherRiscos, EscolheSoOsBlocosComPixelForte) {
  // 1200 x 512: tiles at columns 0, 448 and 688, all 512 x 512.
  struct Caso {
    std::uint32_t x, y;
    std::vector<std::uint32_t> origens;
  };
  const Caso casos[] = {
      {300, 10, {0}},
      {460, 10, {0, 448}},
      {700, 500, {448, 688}},
      {1199, 511, {688}},
  };
  for (const auto& c : casos) {
    const Imagem foto = coordenadas(1200, 512);
    Mascara m(1200, 512);
    m.em(c.x, c.y) = 128;
    RedeFalsa rede(lama, true);
    Parar parar{false};
    ASSERT_TRUE(preencher_riscos(rede, foto, m, parar, nullptr).has_value());
    std::vector<std::uint32_t> vistas;
    for (const auto& e : rede.recebidas)
      vistas.push_back(static_cast<std::uint32_t>(std::lround(e[0].dados[0] * 2048.0f)));
    EXPECT_EQ(vistas, c.origens) << c.x;
  }
}

TEST(PreencherRiscos, ProgressoPorBlocoPreenchido) {
  const Imagem foto = coordenadas(1200, 512);
  Mascara m(1200, 512);
  // Column 10 lies only in tile 0, and column 700 lies in tiles 448 and 688. That makes three
  // tiles, reported as 1/3, 2/3 and 1.
  m.em(10, 10) = 255;
  m.em(700, 10) = 255;
  RedeFalsa rede(lama);
  Parar parar{false};
  Relato relato;
  ASSERT_TRUE(preencher_riscos(rede, foto, m, parar, relato.funcao()).has_value());
  ASSERT_EQ(relato.chamadas.size(), 3u);
  const float esperado[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(relato.chamadas[i].first, 3);
    EXPECT_EQ(relato.chamadas[i].second, esperado[i]);
  }
}

TEST(PreencherRiscos, BlocoSeguinteVeOPreenchimentoAnterior) {
  // 1024 x 512: tiles at 0, 448 and 512. Pixel (460, 100) selects the first
  // two; (470, 100) with mask 10 is blended by the first tile but not hidden
  // from the second, which must see the blended value.
  const Imagem foto = coordenadas(1024, 512);
  Mascara m(1024, 512);
  m.em(460, 100) = 255;
  m.em(470, 100) = 10;
  int n = 0;
  // The first call fills with 0.25 and the second with 0.75, both on the 0..255 output scale, so
  // each tile's effect can be told apart.
  RedeFalsa rede(
      [&](const std::vector<Tensor>&) {
        ++n;
        return teste::uma(teste::tensor({1, 3, 512, 512}, n == 1 ? 0.25f * 255.0f : 0.75f * 255.0f));
      },
      true);
  Parar parar{false};
  auto r = preencher_riscos(rede, foto, m, parar, nullptr);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(rede.chamadas, 2);
  const float a = 10.0f / 255.0f;
  const float antes = foto.pixel(470, 100)[0];
  const float depois1 = a * 0.25f + (1 - a) * antes;
  // Row 100, column 470 - 448 = 22 of the second tile's red plane. The second tile receives the
  // first tile's blend, not the original pixel.
  EXPECT_EQ(rede.recebidas[1][0].dados[100 * 512 + 22], depois1);
  EXPECT_EQ(r->pixel(470, 100)[0], a * 0.75f + (1 - a) * depois1);
  // Mask 255 at column 460 ends as the second tile's fill alone, overwriting the first tile's
  // 0.25.
  EXPECT_EQ(r->pixel(460, 100)[0], 0.75f);
}

TEST(PreencherRiscos, Cancelamento) {
  const Imagem foto = coordenadas(1200, 512);
  Mascara m(1200, 512);
  m.em(10, 10) = 255;
  m.em(700, 10) = 255;
  {
    RedeFalsa rede(lama);
    // Already set on entry: the call fails as Cancelado before any tile runs or any progress is
    // reported.
    Parar parar{true};
    Relato relato;
    auto r = preencher_riscos(rede, foto, m, parar, relato.funcao());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErroRede(Cancelado{}));
    EXPECT_EQ(rede.chamadas, 0);
    EXPECT_TRUE(relato.chamadas.empty());
  }
  {
    // Set during the first run: the second tile does not start.
    Parar parar{false};
    // The flag is raised inside the first network run, so exactly one call and one progress report
    // happen before Cancelado is returned.
    RedeFalsa rede([&](const std::vector<Tensor>& e) {
      parar = true;
      return lama(e);
    });
    Relato relato;
    auto r = preencher_riscos(rede, foto, m, parar, relato.funcao());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErroRede(Cancelado{}));
    EXPECT_EQ(rede.chamadas, 1);
    EXPECT_EQ(relato.chamadas.size(), 1u);
  }
}

TEST(PreencherRiscos, FalhasDaRede) {
  struct Caso {
    Saidas saida;
    std::string texto;
  };
  std::vector<Caso> casos;
  casos.push_back({std::unexpected(std::string("falha qualquer")), "falha qualquer"});
  casos.push_back({std::vector<Tensor>{}, "o preenchimento não devolveu nada"});
  casos.push_back(
      {teste::uma(teste::tensor({1, 3, 256, 256})), "saída inesperada do preenchimento: [1, 3, 256, 256]"});
  casos.push_back({teste::uma(teste::tensor({3, 512, 512})), "saída inesperada do preenchimento: [3, 512, 512]"});
  // The shape is right but the data is empty; this still fails, and the text reports the shape.
  casos.push_back({teste::uma(Tensor{{1, 3, 512, 512}, {}}), "saída inesperada do preenchimento: [1, 3, 512, 512]"});
  const Imagem foto = coordenadas(512, 512);
  Mascara m(512, 512);
  m.em(5, 5) = 255;
  for (const auto& c : casos) {
    RedeFalsa rede([&](const std::vector<Tensor>&) { return c.saida; });
    Parar parar{false};
    Relato relato;
    auto r = preencher_riscos(rede, foto, m, parar, relato.funcao());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErroRede(c.texto));
    // A failed tile reports no progress, whatever the kind of failure.
    EXPECT_TRUE(relato.chamadas.empty());
  }
}

// A mask of another size is the caller's fault, reported as a failure value
// before the network runs.
TEST(PreencherRiscos, MascaraDeOutroTamanhoEFalha) {
  const Imagem foto = coordenadas(10, 10);
  // The mask is one row short; the sizes are compared before any network call.
  Mascara m(10, 9);
  RedeFalsa rede(lama);
  Parar parar{false};
  const auto r = preencher_riscos(rede, foto, m, parar, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErroRede("preencher_riscos: imagem 10x10 e máscara 10x9"));
  EXPECT_EQ(rede.chamadas, 0);
}

}  // namespace
}  // namespace restauro
