// Colour conversions, luma and colourfulness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "restauro/classico.hpp"

using namespace restauro;

namespace {

// Quiet NaN used in the cases below to see how each conversion treats a value that is not a
// number.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Fills every pixel of a w x h image with one colour; `dados` holds three floats per pixel, so
// channel c of pixel i sits at i * 3 + c.
Imagem cheia(std::uint32_t w, std::uint32_t h, const Rgb& cor) {
  Imagem img(w, h);
  for (std::size_t i = 0; i < img.pixels(); ++i)
    for (int c = 0; c < 3; ++c) img.dados[i * 3 + c] = cor[c];
  return img;
}

// Independent double-precision reference of the L*a*b* to sRGB conversion,
// with the branch on L chosen by the caller.
Rgb lab_para_srgb_ref(double l, double a, double b, bool linear) {
  const double fy = (l + 16) / 116;
  // `linear` alone picks the lightness formula, whatever L is, so a test can measure the function
  // under test against both branches at the same L.
  const double y = linear ? l / 903.3 : fy * fy * fy;
  // Inverse of the cube-root curve: the cube above 0.008856, else the straight segment (t -
  // 16/116) / 7.787.
  auto inv = [](double t) { return t * t * t > 0.008856 ? t * t * t : (t - 16.0 / 116) / 7.787; };
  const double x = inv(fy + a / 500) * 0.950456, z = inv(fy - b / 200) * 1.088754;
  const double lin[3] = {3.240479 * x - 1.53715 * y - 0.498535 * z, -0.969256 * x + 1.875992 * y + 0.041556 * z,
                         0.055648 * x - 0.204043 * y + 1.057311 * z};
  Rgb r;
  for (int c = 0; c < 3; ++c) {
    // Linear values are clamped to 0..1 before the sRGB curve, so pow never gets a negative base
    // and every reference channel lands in 0..1.
    const double v = std::clamp(lin[c], 0.0, 1.0);
    // sRGB encoding: a line of slope 12.92 up to 0.0031308, and above it 1.055 * v^(1/2.4) -
    // 0.055.
    r[c] = float(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
  }
  return r;
}

// Sum of the absolute channel differences, kept in double so the gaps of a few 1e-7 between the
// two branch references are not lost to float rounding.
double distancia(const Rgb& a, const Rgb& b) {
  double d = 0;
  for (int c = 0; c < 3; ++c) d += std::abs(double(a[c]) - b[c]);
  return d;
}

TEST(Cor, SrgbParaLabDePontosConhecidos) {
  struct Caso {
    Rgb rgb;
    Lab esperado;
    float tolerancia;
  };
  // White and the primaries get a small tolerance, but black must come out as exactly 0, 0, 0.
  const Caso casos[] = {
      {{1, 1, 1}, {100, 0, 0}, 2e-3f},
      {{0, 0, 0}, {0, 0, 0}, 0},
      {{1, 0, 0}, {53.24f, 80.09f, 67.20f}, 0.05f},
      {{0, 0, 1}, {32.30f, 79.19f, -107.86f}, 0.05f},
  };
  for (const Caso& c : casos) {
    const Lab lab = srgb_para_lab(c.rgb);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(lab[i], c.esperado[i], c.tolerancia) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
  }
}

TEST(Cor, SrgbParaLabLimitaAntesDeConverter) {
  struct Caso {
    Rgb fora, dentro;
  };
  // Each out-of-range pixel must convert exactly like its clamped twin: values above 1 become 1,
  // negatives and -0 become 0, and the second case shows NaN counted as 0.
  const Caso casos[] = {
      {{2, -1, 0.5f}, {1, 0, 0.5f}},
      {{NaN, 0.3f, 7}, {0, 0.3f, 1}},
      {{-0.0f, -5, 1.0001f}, {0, 0, 1}},
  };
  for (const Caso& c : casos) EXPECT_EQ(srgb_para_lab(c.fora), srgb_para_lab(c.dentro));
}

TEST(Cor, LabParaSrgbSempreDentroDeZeroAUm) {
  const Lab casos[] = {{50, 200, -200}, {50, -200, 200}, {-20, 0, 0}, {150, 0, 0},
                       {100, 127, 127}, {0, -128, -128}, {NaN, 0, 0}, {50, NaN, NaN}};
  for (const Lab& lab : casos) {
    const Rgb rgb = lab_para_srgb(lab);
    for (float v : rgb) {
      EXPECT_GE(v, 0.0f) << lab[0] << "," << lab[1] << "," << lab[2];
      EXPECT_LE(v, 1.0f) << lab[0] << "," << lab[1] << "," << lab[2];
    }
  }
}

// At L = 8 the lightness comes from the linear branch (L / 903.3); just above,
// from the cube. The two differ by a few 1e-7, well above float error here.
TEST(Cor, RamoDeLabParaSrgbDecididoPorL) {
  struct Caso {
    float l;
    bool linear;
  };
  // nextafter(8, 9) is the smallest float above 8, so L = 8 itself must take the linear branch and
  // the very next value the cube. A case passes when the result lies closer to the reference of
  // its own branch than to the other one.
  const Caso casos[] = {{8.0f, true}, {7.5f, true}, {std::nextafter(8.0f, 9.0f), false}, {8.5f, false}};
  for (const Caso& c : casos) {
    const Rgb r = lab_para_srgb({c.l, 0, 0});
    const double certo = distancia(r, lab_para_srgb_ref(c.l, 0, 0, c.linear));
    const double outro = distancia(r, lab_para_srgb_ref(c.l, 0, 0, !c.linear));
    EXPECT_LT(certo, outro) << "L=" << c.l;
  }
}

TEST(Cor, IdaEVoltaDevolveOPixel) {
  std::mt19937 gerador(7);
  std::uniform_real_distribution<float> u(0, 1);
  // A fixed seed makes the 20000 pixels repeatable, and ASSERT stops at the first miss instead of
  // flooding the log.
  for (int i = 0; i < 20000; ++i) {
    const Rgb p{u(gerador), u(gerador), u(gerador)};
    const Rgb q = lab_para_srgb(srgb_para_lab(p));
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(q[c], p[c], 2e-4f) << p[0] << "," << p[1] << "," << p[2];
  }
  // An out-of-range pixel comes back as its clamped form 1, 0, 0.5, because srgb_para_lab limits
  // the pixel before converting it.
  const Rgb q = lab_para_srgb(srgb_para_lab({2, -1, 0.5f}));
  EXPECT_NEAR(q[0], 1, 2e-4f);
  EXPECT_NEAR(q[1], 0, 2e-4f);
  EXPECT_NEAR(q[2], 0.5f, 2e-4f);
}

TEST(Cor, Luma) {
  EXPECT_EQ(luma(1, 0, 0), 0.299f);
  EXPECT_EQ(luma(0, 1, 0), 0.587f);
  EXPECT_EQ(luma(0, 0, 1), 0.114f);
  // The three weights add up to 1 only within float rounding, so white gets a tolerance while each
  // primary must equal its weight exactly.
  EXPECT_NEAR(luma(1, 1, 1), 1.0f, 1e-6f);
}

TEST(Colorido, LimiarDeMonocromatica) {
  struct Caso {
    float c;
    bool mono;
  };
  // The threshold is at 3.5: values below it are monochrome, 3.5 itself is not, and neither NaN
  // nor infinity counts as monochrome.
  const Caso casos[] = {{0, true},   {3.4999f, true}, {3.5f, false},
                        {40, false}, {NaN, false},    {std::numeric_limits<float>::infinity(), false}};
  for (const Caso& c : casos) EXPECT_EQ(eh_monocromatica(c.c), c.mono) << c.c;
}

TEST(Colorido, CinzaESepiaSaoMonocromaticos) {
  // Pure grey, all levels.
  Imagem cinza(64, 64);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      float* p = cinza.pixel(x, y);
      // x + 64 * y runs over 0..4095, so each of the 4096 pixels gets its own grey level between 0
      // and 1.
      p[0] = p[1] = p[2] = float(x + 64 * y) / 4095.0f;
    }
  const float c_cinza = medir_colorido(cinza);
  EXPECT_LT(c_cinza, 0.1f);
  EXPECT_TRUE(eh_monocromatica(c_cinza));

  // A strong sepia tone: every pixel with the same a*/b* ratio. Larger than
  // 256, so it is measured on a reduced copy.
  Imagem sepia(600, 400);
  for (std::uint32_t y = 0; y < sepia.altura; ++y)
    for (std::uint32_t x = 0; x < sepia.largura; ++x) {
      // L* runs from 20 to 80 across the width and the tone from 0.5 to 1 down the height, with a*
      // : b* held at 1 : 3 everywhere.
      const float l = 20.0f + 60.0f * float(x) / 599.0f;
      const float tom = 0.5f + 0.5f * float(y) / 399.0f;
      const Rgb rgb = lab_para_srgb({l, 8.0f * tom, 24.0f * tom});
      std::copy(rgb.begin(), rgb.end(), sepia.pixel(x, y));
    }
  const float c_sepia = medir_colorido(sepia);
  EXPECT_LT(c_sepia, 1.0f);
  EXPECT_TRUE(eh_monocromatica(c_sepia));
}

TEST(Colorido, DuasDirecoesDeCorDaoValorAlto) {
  Imagem img(300, 200);
  for (std::uint32_t y = 0; y < img.altura; ++y)
    for (std::uint32_t x = 0; x < img.largura; ++x) {
      float* p = img.pixel(x, y);
      // Left half pure red, right half pure blue: two hues far apart.
      p[0] = x < 150 ? 1.0f : 0.0f;
      p[1] = 0;
      p[2] = x < 150 ? 0.0f : 1.0f;
    }
  const float c = medir_colorido(img);
  EXPECT_GT(c, 30.0f);
  EXPECT_FALSE(eh_monocromatica(c));
}

TEST(Colorido, ImagensMinimas) {
  // A single pixel is measured on itself: one direction only, so c is ~0.
  const float um = medir_colorido(cheia(1, 1, {1, 0, 0}));
  EXPECT_TRUE(std::isfinite(um));
  EXPECT_LT(um, 0.5f);
  // Two pixels of different hue already span two directions.
  Imagem dois(2, 1);
  // Two pixels, red then blue, laid out as R, G, B per pixel.
  dois.dados = {1, 0, 0, 0, 0, 1};
  EXPECT_GT(medir_colorido(dois), 30.0f);
  // An empty image and a 0 x 5 image have no pixels, and both must measure exactly 0.
  EXPECT_EQ(medir_colorido(Imagem()), 0.0f);
  EXPECT_EQ(medir_colorido(Imagem(0, 5)), 0.0f);
}

}  // namespace
