#include "restauro/colorir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "restauro/classico.hpp"
#include "teste/redes_falsas.hpp"

namespace restauro {
namespace {

using teste::RedeFalsa;
using teste::Saidas;

// Pixels in one 256 x 256 plane: the output tensor holds a* in the first P values and b* in the
// next P.
constexpr std::size_t P = 256 * 256;

// Behaves like the colorizing test network: a* = 40·x0 − 20, b* = 10.
Saidas ddcolor(const std::vector<Tensor>& e) {
  // Fixed output shape; a* depends on the red input plane, so the test can tell what grey the
  // network saw at each pixel.
  Tensor t = teste::tensor({1, 2, 256, 256});
  for (std::size_t k = 0; k < P; ++k) {
    t.dados[k] = 40 * e[0].dados[k] - 20;
    t.dados[P + k] = 10;
  }
  return teste::uma(std::move(t));
}

Saidas constante_ab(float a, float b) {
  Tensor t = teste::tensor({1, 2, 256, 256});
  // First plane all a, second all b: every pixel gets the same colour whatever the input.
  std::fill(t.dados.begin(), t.dados.begin() + P, a);
  std::fill(t.dados.begin() + P, t.dados.end(), b);
  return teste::uma(std::move(t));
}

// A coloured photo with lightness varying across it.
Imagem colorida(std::uint32_t w, std::uint32_t h) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      p[0] = 0.2f + 0.6f * static_cast<float>(x) / static_cast<float>(w);
      p[1] = 0.3f + 0.4f * static_cast<float>(y) / static_cast<float>(h);
      // Red grows across x and green down y, while blue steps through five levels with (x + y) %
      // 5, so neighbouring pixels differ in hue as well as lightness.
      p[2] = 0.1f + 0.2f * static_cast<float>((x + y) % 5);
    }
  return img;
}

Rgb em(const Imagem& img, std::uint32_t x, std::uint32_t y) {
  const float* p = img.pixel(x, y);
  return {p[0], p[1], p[2]};
}

TEST(ColorirFoto, Foto256MantemLuminosidadeETrocaACor) {
  const Imagem foto = colorida(256, 256);
  RedeFalsa rede(ddcolor, true);
  auto r = colorir_foto(foto, rede, 1);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->largura, 256u);
  ASSERT_EQ(r->altura, 256u);
  const Tensor& e = rede.recebidas[0][0];
  EXPECT_EQ(e.forma, (std::vector<std::int64_t>{1, 3, 256, 256}));
  for (std::uint32_t y = 0; y < 256; y += 17)
    for (std::uint32_t x = 0; x < 256; x += 13) {
      const std::size_t k = y * 256 + x;
      // The network sees the photo's own pixels (no resampling), as grey.
      const Lab lab = srgb_para_lab(em(foto, x, y));
      const Rgb cinza = lab_para_srgb({lab[0], 0, 0});
      // Exact equality holds only because a 256 x 256 photo goes to the network without
      // resampling, so its input is the per-pixel conversion bit for bit.
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(e.dados[c * P + k], cinza[c]);
      // With intensity 1 the result's colour is the fake network's a* = 40 * grey - 20 and b* =
      // 10, on the photo's own L*.
      const Rgb esperado = lab_para_srgb({lab[0], 40 * cinza[0] - 20, 10});
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(r->pixel(x, y)[c], esperado[c], 1e-5f);
    }
}

TEST(ColorirFoto, Intensidade) {
  const Imagem foto = colorida(256, 256);
  struct Caso {
    float intensidade, k;
  };
  // Intensity is clamped to 0..1 before use: 3 acts as 1 and -2 as 0.
  const Caso casos[] = {{0, 0}, {0.5f, 0.5f}, {1, 1}, {3, 1}, {-2, 0}};
  for (const auto& c : casos) {
    RedeFalsa rede([](const std::vector<Tensor>&) { return constante_ab(40, -30); });
    auto r = colorir_foto(foto, rede, c.intensidade);
    ASSERT_TRUE(r.has_value());
    for (std::uint32_t y = 0; y < 256; y += 51)
      for (std::uint32_t x = 0; x < 256; x += 51) {
        const Lab lab = srgb_para_lab(em(foto, x, y));
        // At intensity 0.5 this means a* = 20 and b* = -15; at 0 both are 0.
        const Rgb esperado = lab_para_srgb({lab[0], 40 * c.k, -30 * c.k});
        for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(r->pixel(x, y)[ch], esperado[ch], 1e-5f) << c.intensidade;
        // With no colour left, R, G and B must match: a neutral grey at the photo's lightness.
        if (c.k == 0) {
          // Neutral grey with the photo's own lightness.
          EXPECT_NEAR(r->pixel(x, y)[0], r->pixel(x, y)[1], 1e-5f);
          EXPECT_NEAR(r->pixel(x, y)[1], r->pixel(x, y)[2], 1e-5f);
        }
      }
  }
  // A NaN intensity is not turned into a number.
  RedeFalsa rede([](const std::vector<Tensor>&) { return constante_ab(40, -30); });
  auto r = colorir_foto(foto, rede, std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(r.has_value());
  const Lab lab = srgb_para_lab(em(foto, 10, 10));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rgb esperado = lab_para_srgb({lab[0], nan, nan});
  for (std::size_t ch = 0; ch < 3; ++ch) {
    const float v = r->pixel(10, 10)[ch];
    // Accepts either both NaN or equal values, since NaN never compares equal to itself.
    EXPECT_TRUE((std::isnan(v) && std::isnan(esperado[ch])) || v == esperado[ch]);
  }
}

TEST(ColorirFoto, FotoGrandeEspremidaParaARedeEComSuaLuminosidade) {
  // 4000 x 1000 is squeezed to 256 x 256 whatever its shape. A constant colour survives that and
  // the enlargement back, because the resampling weights sum to 1.
  const Imagem foto = colorida(4000, 1000);
  RedeFalsa rede([](const std::vector<Tensor>&) { return constante_ab(20, 10); }, true);
  auto r = colorir_foto(foto, rede, 1);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->largura, 4000u);
  ASSERT_EQ(r->altura, 1000u);
  EXPECT_EQ(rede.recebidas[0][0].forma, (std::vector<std::int64_t>{1, 3, 256, 256}));
  for (std::uint32_t y = 0; y < 1000; y += 97)
    for (std::uint32_t x = 0; x < 4000; x += 331) {
      const Lab lab = srgb_para_lab(em(foto, x, y));
      const Rgb esperado = lab_para_srgb({lab[0], 20, 10});
      for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(r->pixel(x, y)[ch], esperado[ch], 1e-5f);
      // The result's L* must stay within 0.05 of the photo's: the detail comes from the photo and
      // not from the network's size.
      EXPECT_NEAR(srgb_para_lab(em(*r, x, y))[0], lab[0], 0.05f);
    }
}

TEST(ColorirFoto, CorAlemDe128) {
  // Limited to ±128 by the resampler's clamp; a 256 x 256 photo is not
  // resampled and keeps the network's values.
  struct Caso {
    std::uint32_t lado;
    float a, b;
  };
  // At side 300 the colour is resampled as (v + 128) / 256 and clamped to 0..1, so 300 becomes 128
  // and -300 becomes -128, halved to 64 and -64. At side 256 there is no resampling, and 300 * 0.5
  // = 150 gets through.
  const Caso casos[] = {{300, 128, -128}, {256, 300, -300}};
  for (const auto& c : casos) {
    const Imagem foto = colorida(c.lado, c.lado);
    RedeFalsa rede([](const std::vector<Tensor>&) { return constante_ab(300, -300); });
    auto r = colorir_foto(foto, rede, 0.5f);
    ASSERT_TRUE(r.has_value());
    const Lab lab = srgb_para_lab(em(foto, 100, 100));
    const Rgb esperado = lab_para_srgb({lab[0], c.a * 0.5f, c.b * 0.5f});
    for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(r->pixel(100, 100)[ch], esperado[ch], 1e-5f);
  }
}

// In the photo's own memory: the same bits as into a new image, for a photo
// that is resampled for the network and one that is not.
TEST(ColorirFoto, NaPropriaFotoComoNumaNova) {
  // 256 x 256 skips resampling, while 301 x 203 and 1000 x 40 go through it, the last one growing
  // in width and shrinking in height.
  for (auto [w, h] : {std::pair{256u, 256u}, {301u, 203u}, {1000u, 40u}}) {
    const Imagem foto = colorida(w, h);
    RedeFalsa rede(ddcolor);
    auto nova = colorir_foto(foto, rede, 0.7f);
    Imagem copia = foto;
    auto propria = colorir_foto(std::move(copia), rede, 0.7f);
    ASSERT_TRUE(nova.has_value() && propria.has_value());
    EXPECT_EQ(propria->largura, w);
    EXPECT_EQ(propria->altura, h);
    // Bit-for-bit equality: the in-place path must read each row's L* before it writes that row.
    EXPECT_EQ(propria->dados, nova->dados) << w << "x" << h;
  }
}

TEST(ColorirFoto, Falhas) {
  struct Caso {
    Saidas saida;
    std::string texto;
  };
  std::vector<Caso> casos;
  // A session error is passed through with its own text.
  casos.push_back({std::unexpected(std::string("a sessão caiu")), "a sessão caiu"});
  casos.push_back({std::vector<Tensor>{}, "a colorização não devolveu nada"});
  // Wrong size and wrong channel count are both refused with the shape in the message.
  casos.push_back({teste::uma(teste::tensor({1, 2, 512, 512})), "saída inesperada da colorização: [1, 2, 512, 512]"});
  casos.push_back({teste::uma(teste::tensor({1, 3, 256, 256})), "saída inesperada da colorização: [1, 3, 256, 256]"});
  // The right shape with no data fails the size check and still names the shape.
  casos.push_back({teste::uma(Tensor{{1, 2, 256, 256}, {}}), "saída inesperada da colorização: [1, 2, 256, 256]"});
  const Imagem foto = colorida(100, 80);
  for (const auto& c : casos) {
    RedeFalsa rede([&](const std::vector<Tensor>&) { return c.saida; });
    auto r = colorir_foto(foto, rede, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.texto);
    // Handed over to be coloured in place, the photo comes through a failure untouched.
    Imagem copia = foto;
    auto p = colorir_foto(std::move(copia), rede, 1);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), c.texto);
    // The failure comes from cor_da_rede, before compor writes anything, so the moved-in photo
    // keeps its pixels.
    EXPECT_EQ(copia.dados, foto.dados);  // NOLINT(bugprone-use-after-move): not moved from on failure
  }
}

}  // namespace
}  // namespace restauro
