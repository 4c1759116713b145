// The colour conversions over many pixels at once against the per-pixel ones,
// over dense sweeps of their inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "restauro/classico.hpp"

using namespace restauro;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct Contagem {
  std::size_t valores = 0, iguais = 0;
};

// Each value within `tolerancia` x its scale of the per-pixel result (NaN
// only where that is NaN); returns how many were equal bit for bit.
Contagem comparar(const std::vector<float>& obtido, const std::vector<float>& esperado, const float escala[3],
                  float tolerancia) {
  Contagem c;
  c.valores = esperado.size();
  for (std::size_t i = 0; i < esperado.size(); ++i) {
    const float a = obtido[i], b = esperado[i];
    if (a == b || (a != a && b != b)) {
      ++c.iguais;
      continue;
    }
    EXPECT_LE(std::fabs(a - b) / escala[i % 3], tolerancia) << "value " << i << ": " << a << " vs " << b;
    if (::testing::Test::HasFailure()) break;
  }
  return c;
}

// Channel values swept densely over 0..1 (every 1/4096), with the points
// around the curves' joints, outside 0..1 and NaN; each paired with a spread
// of values in the other two channels, and then random triples.
std::vector<float> varredura_rgb() {
  std::vector<float> v;
  for (int i = 0; i <= 4096; ++i) v.push_back(float(i) / 4096.0f);
  for (float x : {0.04045f, 0.0031308f, 0.008856f})
    for (int k = -3; k <= 3; ++k) v.push_back(x + float(k) * 1e-7f);
  for (float x : {-1.0f, -1e-30f, 1e-40f, 1.5f, 1e30f, NaN, std::numeric_limits<float>::infinity()}) v.push_back(x);
  std::vector<float> rgb;
  const float outros[] = {0.0f, 0.02f, 0.2f, 0.5f, 0.73f, 1.0f};
  for (float x : v)
    for (float o1 : outros)
      for (float o2 : outros) {
        rgb.insert(rgb.end(), {x, o1, o2});
        rgb.insert(rgb.end(), {o2, x, o1});
        rgb.insert(rgb.end(), {o1, o2, x});
      }
  std::mt19937 g(11);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < 300000 * 3; ++i) rgb.push_back(u(g));
  return rgb;
}

TEST(CoresEmLote, SrgbParaLabComoPixelAPixel) {
  const std::vector<float> rgb = varredura_rgb();
  std::vector<float> lab(rgb.size()), esperado(rgb.size());
  srgb_para_lab(rgb, lab);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const Lab l = srgb_para_lab({rgb[i], rgb[i + 1], rgb[i + 2]});
    for (int c = 0; c < 3; ++c) esperado[i + c] = l[c];
  }
  // L* on 0..100; a* and b* are 500 and 200 times a difference of values on 0..1.
  const float escala[3] = {100, 500, 200};
  const Contagem c = comparar(lab, esperado, escala, 2e-6f);
  EXPECT_GE(double(c.iguais), 0.999 * double(c.valores));
}

TEST(CoresEmLote, ClaridadeComoPixelAPixelEComoOLoteCompleto) {
  const std::vector<float> rgb = varredura_rgb();
  std::vector<float> l(rgb.size() / 3), lab(rgb.size()), esperado(rgb.size() / 3);
  srgb_para_claridade(rgb, l);
  srgb_para_lab(rgb, lab);
  for (std::size_t i = 0; i < l.size(); ++i) {
    esperado[i] = srgb_para_lab({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]})[0];
    // The same arithmetic as the full conversion's L*.
    ASSERT_EQ(l[i], lab[3 * i]) << "pixel " << i;
  }
  std::vector<float> l3, e3;
  for (std::size_t i = 0; i < l.size(); ++i) {
    l3.insert(l3.end(), {l[i], 0, 0});
    e3.insert(e3.end(), {esperado[i], 0, 0});
  }
  const float escala[3] = {100, 1, 1};
  const Contagem c = comparar(l3, e3, escala, 2e-6f);
  EXPECT_GE(double(c.iguais), 0.999 * double(c.valores));
}

TEST(CoresEmLote, LabParaSrgbComoPixelAPixel) {
  std::vector<float> lab;
  for (int l = 0; l <= 400; ++l)
    for (int a = -128; a <= 128; a += 8)
      for (int b = -128; b <= 128; b += 8) lab.insert(lab.end(), {float(l) / 4.0f, float(a), float(b)});
  for (float l : {7.99f, 8.0f, 8.01f, -5.0f, 120.0f, NaN}) lab.insert(lab.end(), {l, 3.0f, -4.0f});
  std::mt19937 g(12);
  std::uniform_real_distribution<float> ul(0, 100), uab(-110, 110);
  for (int i = 0; i < 300000; ++i) lab.insert(lab.end(), {ul(g), uab(g), uab(g)});
  std::vector<float> rgb(lab.size()), esperado(lab.size());
  lab_para_srgb(lab, rgb);
  for (std::size_t i = 0; i < lab.size(); i += 3) {
    const Rgb r = lab_para_srgb({lab[i], lab[i + 1], lab[i + 2]});
    for (int c = 0; c < 3; ++c) esperado[i + c] = r[c];
  }
  const float escala[3] = {1, 1, 1};
  const Contagem c = comparar(rgb, esperado, escala, 2e-6f);
  EXPECT_GE(double(c.iguais), 0.999 * double(c.valores));
  // In place, the same values.
  std::vector<float> no_lugar = lab;
  lab_para_srgb(no_lugar, no_lugar);
  EXPECT_EQ(no_lugar, rgb);
  // In 8 bits, as the program writes them, nothing changes.
  Imagem a(static_cast<std::uint32_t>(rgb.size() / 3), 1), b(a.largura, 1);
  a.dados = rgb;
  b.dados = esperado;
  EXPECT_EQ(para_rgb8(a).dados, para_rgb8(b).dados);
}

TEST(CoresEmLote, PoucosPixelsEVazio) {
  // Counts that leave a partial group of lanes at the end, and none at all.
  for (std::size_t n : {0u, 1u, 3u, 5u, 67u}) {
    std::vector<float> rgb(n * 3), lab(n * 3), volta(n * 3), claridade(n);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = float((i * 37) % 101) / 100.0f;
    srgb_para_lab(rgb, lab);
    lab_para_srgb(lab, volta);
    srgb_para_claridade(rgb, claridade);
    for (std::size_t i = 0; i < n; ++i) {
      const Lab l = srgb_para_lab({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
      const Rgb r = lab_para_srgb({lab[i * 3], lab[i * 3 + 1], lab[i * 3 + 2]});
      EXPECT_NEAR(claridade[i], l[0], 1e-3f) << n << " pixels, pixel " << i;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(lab[i * 3 + c], l[c], 1e-3f) << n << " pixels, pixel " << i;
        EXPECT_NEAR(volta[i * 3 + c], r[c], 2e-6f) << n << " pixels, pixel " << i;
      }
    }
  }
}

}  // namespace
