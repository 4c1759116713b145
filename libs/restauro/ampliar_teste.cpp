/*
 * Checks ampliar_foto against test networks whose output each test computes from the tile it
 * receives, so tile placement, kept middles, padding, clamping, resampling, cancellation and bad
 * outputs can be compared exactly. vizinho gives a nearest-neighbour output of any scale, and
 * coordenadas writes each pixel's x and y into red and green, so a tile's first values reveal
 * where it was cut.
 */
#include "restauro/ampliar.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "teste/redes_falsas.hpp"

namespace restauro {
namespace {

using teste::ampliada_por_vizinho;
using teste::RedeFalsa;
using teste::Relato;
using teste::Saidas;

// Nearest-neighbour enlargement of a [1,3,128,128] tile by s.
Tensor vizinho(const Tensor& e, std::int64_t s) {
  // Output row i, column j of channel c reads source row i / s, column j / s: at s = 4, output (5,
  // 9) reads source (1, 2).
  const std::int64_t m = 128 * s;
  Tensor t = teste::tensor({1, 3, m, m});
  for (std::int64_t c = 0; c < 3; ++c)
    for (std::int64_t i = 0; i < m; ++i)
      for (std::int64_t j = 0; j < m; ++j) t.dados[(c * m + i) * m + j] = e.dados[(c * 128 + i / s) * 128 + j / s];
  return t;
}

Imagem coordenadas(std::uint32_t w, std::uint32_t h) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      // Dividing by a power of two keeps x / 2048 and y / 2048 exact, so lround of the value times
      // 2048 gives back the coordinate.
      p[0] = static_cast<float>(x) / 2048.0f;
      p[1] = static_cast<float>(y) / 2048.0f;
      p[2] = static_cast<float>((x * 7 + y * 13) % 97) / 97.0f;
    }
  return img;
}

TEST(AmpliarFoto, VizinhoMaisProximoSemEmenda) {
  const Imagem foto = coordenadas(300, 200);
  RedeFalsa rede([](const std::vector<Tensor>& e) { return teste::uma(vizinho(e[0], 4)); }, true);
  Parar parar{false};
  Relato relato;
  auto r = ampliar_foto(foto, 4, rede, parar, relato.funcao());
  ASSERT_TRUE(r.has_value()) << testing::PrintToString(r.error());
  EXPECT_EQ(r->dados, ampliada_por_vizinho(foto, 4).dados);

  // Six tiles: columns 0, 104, 172 and rows 0, 72, row by row.
  const std::pair<std::uint32_t, std::uint32_t> origens[] = {{0, 0},  {104, 0},  {172, 0},
                                                             {0, 72}, {104, 72}, {172, 72}};
  // The last column starts at 172 = 300 - 128 and the last row at 72 = 200 - 128, flush with the
  // edges, since origins 208 and 104 would overrun.
  ASSERT_EQ(rede.recebidas.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& t = rede.recebidas[i][0];
    EXPECT_EQ(t.forma, (std::vector<std::int64_t>{1, 3, 128, 128}));
    // A tile's first red value carries its x origin and the first value of its green plane, 128 x
    // 128 values on, its y origin.
    EXPECT_EQ(std::lround(t.dados[0] * 2048), origens[i].first) << i;
    EXPECT_EQ(std::lround(t.dados[128 * 128] * 2048), origens[i].second) << i;
  }
  ASSERT_EQ(relato.chamadas.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(relato.chamadas[i].first, 6);
    // Each tile reports once: tile i + 1 of 6 gives (i + 1) / 6.
    EXPECT_EQ(relato.chamadas[i].second, static_cast<float>(i + 1) / 6.0f);
  }
}

TEST(AmpliarFoto, CadaBlocoGuardaSeuMeioEOUltimoSobrescreve) {
  // Each run stamps its number into blue, so the result tells which tile
  // wrote every pixel.
  const Imagem foto = coordenadas(300, 200);
  int n = 0;
  RedeFalsa rede([&](const std::vector<Tensor>& e) {
    Tensor t = vizinho(e[0], 4);
    ++n;
    // 2 x 512 x 512 is where the blue plane starts; n / 8 stays under 1, so clamping leaves it
    // exact.
    std::fill(t.dados.begin() + 2 * 512 * 512, t.dados.end(), static_cast<float>(n) / 8.0f);
    return teste::uma(std::move(t));
  });
  Parar parar{false};
  auto r = ampliar_foto(foto, 4, rede, parar, nullptr);
  ASSERT_TRUE(r.has_value());
  // Source columns 0-115 from the first tile of a row, 116-183 from the
  // second, 184-299 from the third, which overwrote 184-219; rows 0-83 from
  // the first row of tiles, 84-199 from the second.
  for (std::uint32_t Y = 0; Y < 800; ++Y)
    for (std::uint32_t X = 0; X < 1200; ++X) {
      const std::uint32_t x = X / 4, y = Y / 4;
      // An inner side drops 12 source pixels and a tile keeps up to 116 from its origin, so the
      // second column keeps 116..219 and the third 184..299.
      const int coluna = x < 116 ? 0 : x < 184 ? 1 : 2;
      const int linha = y < 84 ? 0 : 1;
      // The tile number is row x 3 + column + 1: source (125, 100) is tile 5 and must read 0.625.
      const float esperado = static_cast<float>(linha * 3 + coluna + 1) / 8.0f;
      ASSERT_EQ(r->pixel(X, Y)[2], esperado) << X << "," << Y;
    }
}

TEST(AmpliarFoto, UmBlocoDe128EhASaidaDaRede) {
  const Imagem foto = coordenadas(128, 128);
  Tensor saida = teste::tensor({1, 3, 512, 512});
  for (std::size_t k = 0; k < saida.dados.size(); ++k)
    saida.dados[k] = static_cast<float>(k % 1001) / 500.0f - 0.5f;  // -0.5 .. 1.5
  RedeFalsa rede([&](const std::vector<Tensor>&) { return teste::uma(saida); });
  Parar parar{false};
  // One unpadded tile at the network's own scale: the result is its output interleaved and
  // clamped, with nothing resampled.
  auto r = ampliar_foto(foto, 4, rede, parar, nullptr);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->largura, 512u);
  ASSERT_EQ(r->altura, 512u);
  EXPECT_EQ(rede.chamadas, 1);
  const std::size_t P = 512 * 512;
  for (std::size_t k = 0; k < P; ++k)
    for (std::size_t c = 0; c < 3; ++c)
      ASSERT_EQ(r->dados[3 * k + c], std::clamp(saida.dados[c * P + k], 0.0f, 1.0f)) << k;
}

TEST(AmpliarFoto, FotoPequenaEhAcolchoadaECortada) {
  const Imagem foto = coordenadas(100, 60);
  RedeFalsa rede([](const std::vector<Tensor>& e) { return teste::uma(vizinho(e[0], 4)); }, true);
  Parar parar{false};
  auto r = ampliar_foto(foto, 4, rede, parar, nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->dados, ampliada_por_vizinho(foto, 4).dados);
  ASSERT_EQ(rede.recebidas.size(), 1u);
  // The last column and row are repeated to 128.
  const auto& t = rede.recebidas[0][0].dados;
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(t[c * 128 * 128 + 10 * 128 + 127], foto.pixel(99, 10)[c]);
    EXPECT_EQ(t[c * 128 * 128 + 127 * 128 + 20], foto.pixel(20, 59)[c]);
    EXPECT_EQ(t[c * 128 * 128 + 127 * 128 + 127], foto.pixel(99, 59)[c]);
  }
  // Factor 2: the 400 x 240 cut is resampled to 200 x 120.
  auto r2 = ampliar_foto(foto, 2, rede, parar, nullptr);
  ASSERT_TRUE(r2.has_value());
  EXPECT_EQ(r2->largura, 200u);
  EXPECT_EQ(r2->altura, 120u);
  // A padded photo never takes the band-by-band path: the whole 4x image is cut first and then
  // resampled.
  EXPECT_EQ(r2->dados, redimensionar(ampliada_por_vizinho(foto, 4), 200, 120, Filtro::lanczos3).dados);
}

TEST(AmpliarFoto, RedeDeEscala2ComFator4) {
  const Imagem foto = coordenadas(300, 200);
  RedeFalsa rede([](const std::vector<Tensor>& e) { return teste::uma(vizinho(e[0], 2)); });
  Parar parar{false};
  auto r = ampliar_foto(foto, 4, rede, parar, nullptr);
  ASSERT_TRUE(r.has_value()) << testing::PrintToString(r.error());
  ASSERT_EQ(r->largura, 1200u);
  ASSERT_EQ(r->altura, 800u);
  EXPECT_EQ(r->dados, redimensionar(ampliada_por_vizinho(foto, 2), 1200, 800, Filtro::lanczos3).dados);
}

TEST(AmpliarFoto, Cancelamento) {
  const Imagem foto = coordenadas(300, 200);
  {
    Parar parar{true};
    RedeFalsa rede([](const std::vector<Tensor>& e) { return teste::uma(vizinho(e[0], 4)); });
    Relato relato;
    // With the flag already set, the check before the first tile fails: no network run and no
    // progress report.
    auto r = ampliar_foto(foto, 4, rede, parar, relato.funcao());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErroRede(Cancelado{}));
    EXPECT_EQ(rede.chamadas, 0);
    EXPECT_TRUE(relato.chamadas.empty());
  }
  {
    Parar parar{false};
    RedeFalsa rede([&](const std::vector<Tensor>& e) {
      // The flag rises during the first run; that tile still completes and reports, and the check
      // before the second tile stops the loop.
      parar = true;
      return teste::uma(vizinho(e[0], 4));
    });
    Relato relato;
    auto r = ampliar_foto(foto, 4, rede, parar, relato.funcao());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErroRede(Cancelado{}));
    EXPECT_EQ(rede.chamadas, 1);
    EXPECT_EQ(relato.chamadas.size(), 1u);
  }
}

TEST(AmpliarFoto, SaidasErradas) {
  struct Caso {
    std::function<Saidas(const Tensor&)> saida;
    std::string texto;
  };
  auto forma = [](std::vector<std::int64_t> f) {
    return [f](const Tensor&) { return teste::uma(teste::tensor(f)); };
  };
  const std::string pre = "saída inesperada do modelo de ampliação: ";
  // In order: a network error passed through unchanged, an empty output list, non-square, four
  // channels, a side not a multiple of 128, three dimensions, side zero, and the right shape
  // holding only 100 values.
  const Caso casos[] = {
      {[](const Tensor&) { return Saidas(std::unexpected(std::string("falhou"))); }, "falhou"},
      {[](const Tensor&) { return Saidas(std::vector<Tensor>{}); }, "o modelo de ampliação não devolveu nada"},
      {forma({1, 3, 512, 256}), pre + "[1, 3, 512, 256]"},
      {forma({1, 4, 512, 512}), pre + "[1, 4, 512, 512]"},
      {forma({1, 3, 500, 500}), pre + "[1, 3, 500, 500]"},
      {forma({3, 512, 512}), pre + "[3, 512, 512]"},
      {forma({1, 3, 0, 0}), pre + "[1, 3, 0, 0]"},
      {[](const Tensor&) {
         // 100 values fall short of 3 x 512 x 512, so escala rejects it before any read, and the
         // message still shows the declared shape.
         return teste::uma(Tensor{{1, 3, 512, 512}, std::vector<float>(100)});
       },
       pre + "[1, 3, 512, 512]"},
  };
  const Imagem foto = coordenadas(300, 200);
  for (const auto& c : casos) {
    RedeFalsa rede([&](const std::vector<Tensor>& e) { return c.saida(e[0]); });
    Parar parar{false};
    auto r = ampliar_foto(foto, 4, rede, parar, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErroRede(c.texto));
  }
  // A network whose scale changes between tiles.
  int n = 0;
  RedeFalsa rede([&](const std::vector<Tensor>& e) { return teste::uma(vizinho(e[0], ++n == 1 ? 4 : 2)); });
  Parar parar{false};
  auto r = ampliar_foto(foto, 4, rede, parar, nullptr);
  ASSERT_FALSE(r.has_value());
  // The first tile fixes the scale at 4; the second's 256 x 256 output fails the mismatch check.
  EXPECT_EQ(r.error(), ErroRede(pre + "[1, 3, 256, 256]"));
}

// A 4x network asked for 2x: the result is resampled band by band as the tile
// rows come, never held whole at 4x, and must be the one resample of the
// whole 4x image would give. The network marks each tile with its own
// offset, so a row finished before a later tile overwrites it shows.
TEST(AmpliarFoto, FatorMenorQueARedeIgualAReduzirOResultadoInteiro) {
  const auto marcada = [] {
    return RedeFalsa([n = 0](const std::vector<Tensor>& e) mutable -> Saidas {
      constexpr std::size_t LADO = 128, PLANO = LADO * LADO;
      Tensor t = teste::tensor({1, 3, 4 * LADO, 4 * LADO});
      // The mark differs between consecutive tiles and 0.002 x (y % 5) varies rows inside a tile,
      // so a row resampled from the wrong tile or offset changes the result.
      const float marca = 0.01f * static_cast<float>(n++ % 7);
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t y = 0; y < 4 * LADO; ++y)
          for (std::size_t x = 0; x < 4 * LADO; ++x)
            t.dados[(c * 4 * LADO + y) * 4 * LADO + x] = e[0].dados[c * PLANO + y / 4 * LADO + x / 4] + marca +
                                                         0.002f * static_cast<float>(y % 5);
      return teste::uma(std::move(t));
    });
  };
  // One tile row; several whose last one, flush with the edge, reaches back
  // over rows of the one before; tall and narrow.
  for (const auto& [w, h] : {std::pair{200u, 128u}, std::pair{300u, 500u}, std::pair{130u, 1000u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    // For 300 x 500 the row origins are 0, 104, 208, 312 and the flush 372, whose rows reach back
    // over 312's; 130 x 1000 has columns 0 and 2.
    const Imagem foto = coordenadas(w, h);
    Parar parar{false};
    // Separate networks so each counter starts at 0 and both runs mark tiles alike; none of these
    // photos is padded, so the 2x run takes the band path.
    const auto rede4 = marcada(), rede2 = marcada();
    auto inteira = ampliar_foto(foto, 4, rede4, parar, nullptr);
    auto metade = ampliar_foto(foto, 2, rede2, parar, nullptr);
    ASSERT_TRUE(inteira && metade);
    const Imagem esperado = redimensionar(*inteira, 2 * w, 2 * h, Filtro::lanczos3);
    ASSERT_EQ(metade->largura, esperado.largura);
    ASSERT_EQ(metade->altura, esperado.altura);
    EXPECT_EQ(metade->dados, esperado.dados);
  }
}

}  // namespace
}  // namespace restauro
