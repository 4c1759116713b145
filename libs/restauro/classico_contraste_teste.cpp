// Contrast, faded colour and tint removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "restauro/classico.hpp"

using namespace restauro;

namespace {

// Quiet NaN fed to several tables to check that each function maps it to a fixed result (bin 0,
// percentile target 0, gamma 1) rather than passing it on.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Counts are added with +=, so a bin listed twice sums, and unlisted bins stay zero from the
// value-initialised Histograma{}.
Histograma histograma_de(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> caixas) {
  Histograma h{};
  for (auto [j, n] : caixas) h[j] += n;
  return h;
}

// A histogram with `por_caixa` pixels in every bin from a to b.
Histograma faixa_de_caixas(std::uint32_t a, std::uint32_t b, std::uint32_t por_caixa) {
  Histograma h{};
  // The range is inclusive: a = 409, b = 460 fills 52 bins.
  for (std::uint32_t j = a; j <= b; ++j) h[j] = por_caixa;
  return h;
}

// Grey photo whose L* runs from l0 to l1 along x.
Imagem cinza_em_l(std::uint32_t w, std::uint32_t h, float l0, float l1) {
  Imagem img(w, h);
  for (std::uint32_t x = 0; x < w; ++x) {
    // L* is interpolated so column 0 gets l0 and column w-1 gets l1; w must be at least 2 or the
    // divisor is zero. For w = 200, l0 = 40, l1 = 45, column 100 gets about 42.51. a* and b* are
    // 0, so the colour is neutral grey.
    const Rgb rgb = lab_para_srgb({l0 + (l1 - l0) * float(x) / float(w - 1), 0, 0});
    // Each row of a column receives the same sRGB triple, so the photo varies only along x.
    for (std::uint32_t y = 0; y < h; ++y) std::copy(rgb.begin(), rgb.end(), img.pixel(x, y));
  }
  return img;
}

// Fills channel c of every interleaved pixel (index i * 3 + c) uniformly between lo[c] and hi[c];
// the fixed seed makes each test see the same photo.
Imagem aleatoria(std::uint32_t w, std::uint32_t h, const Rgb& lo, const Rgb& hi, unsigned semente) {
  Imagem img(w, h);
  std::mt19937 g(semente);
  std::uniform_real_distribution<float> u(0, 1);
  for (std::size_t i = 0; i < img.pixels(); ++i)
    for (int c = 0; c < 3; ++c) img.dados[i * 3 + c] = lo[c] + (hi[c] - lo[c]) * u(g);
  return img;
}

TEST(Histograma, CaixaDeUmValor) {
  struct Caso {
    float v;
    std::uint32_t caixa;
  };
  // The expected bins follow floor(v * 1023) clamped to 0..1023: 0.5 gives 511.5, kept as 511; the
  // float just below 1 gives 1022.9999, kept as 1022; -0.5 and NaN land in bin 0, and 2 lands in
  // 1023.
  const Caso casos[] = {{0, 0},    {1, 1023}, {std::nextafter(1.0f, 0.0f), 1022}, {0.5f, 511}, {-0.5f, 0},
                        {2, 1023}, {NaN, 0}};
  for (const Caso& c : casos) EXPECT_EQ(caixa_histograma(c.v), c.caixa) << c.v;
}

TEST(Histograma, Percentil) {
  // With 262,144 pixels the targets are 1048 (0.4 %) and 261,095 (99.6 %).
  constexpr float N = 262144;
  struct Caso {
    const char* nome;
    Histograma h;
    float n, p, esperado;
  };
  // The expected values follow one rule: the result is b / 1023 for the first bin b whose running
  // count exceeds n * p, and 1 when no bin does. In the top-bin case 3 pixels against a target of
  // 1.5 give 1023 / 1023 = 1.
  const Caso casos[] = {
      {"black point: 1048 do not exceed the target", histograma_de({{0, 1048}, {700, 261096}}), N, 0.004f,
       700.0f / 1023},
      {"black point: 1049 exceed it", histograma_de({{0, 1049}, {700, 261095}}), N, 0.004f, 0},
      {"white point: 261,095 do not exceed", histograma_de({{100, 261095}, {900, 1049}}), N, 0.996f, 900.0f / 1023},
      {"white point: 261,096 exceed", histograma_de({{100, 261096}, {900, 1048}}), N, 0.996f, 100.0f / 1023},
      {"empty histogram", Histograma{}, 0, 0.004f, 1},
      {"empty histogram, any n", Histograma{}, N, 0.5f, 1},
      {"negative target is 0", histograma_de({{5, 1}, {9, 1}}), 2, -3, 5.0f / 1023},
      {"NaN target is 0", histograma_de({{5, 1}, {9, 1}}), NaN, 0.5f, 5.0f / 1023},
      {"saturated target is never exceeded", histograma_de({{5, 10}}), 1e30f, 1, 1},
      {"top bin", histograma_de({{1023, 3}}), 3, 0.5f, 1},
  };
  for (const Caso& c : casos) EXPECT_EQ(percentil_histograma(c.h, c.n, c.p), c.esperado) << c.nome;
}

TEST(Niveis, ExemplosDeFaixa) {
  struct Caso {
    const char* nome;
    Histograma h;
    float lo, faixa, lo_usado;
  };
  const Caso casos[] = {
      // L*/100 from 0.40 to 0.45: the range is raised to 0.25 and the black
      // point kept, so 0.40..0.65 is stretched to 0..1.
      {"flat grey", faixa_de_caixas(409, 460, 100), 409.0f / 1023, 0.25f, 409.0f / 1023},
      // L*/100 from 0.85 to 0.95: range 0.25 and the black point moved down to
      // 0.75, so 0.75..1 is stretched to 0..1.
      {"bright faded", faixa_de_caixas(869, 971, 100), 869.0f / 1023, 0.25f, 0.75f},
      // Already the whole scale.
      {"whole scale", histograma_de({{0, 1000}, {500, 100000}, {1023, 1000}}), 0, 1, 0},
      {"empty", Histograma{}, 1, 0.25f, 0.75f},
  };
  // n is the histogram's own pixel total, so the percentile targets inside niveis match the data.
  // In the empty case the black point is 1, which is why lo_usado drops to 0.75.
  for (const Caso& c : casos) {
    const float n = float(std::accumulate(c.h.begin(), c.h.end(), 0u));
    const Niveis nv = niveis(c.h, n);
    EXPECT_EQ(nv.lo, c.lo) << c.nome;
    EXPECT_EQ(nv.faixa, c.faixa) << c.nome;
    EXPECT_EQ(nv.lo_usado, c.lo_usado) << c.nome;
    // In the bright and empty cases the black point is lowered to 0.75 rather than the range
    // shrunk, keeping the stretched window inside 0..1.
    EXPECT_LE(nv.lo_usado + nv.faixa, 1.0f) << c.nome;
  }
  // The checks below match clamp((v - lo_usado) / faixa, 0, 1). Here 0.40 lies about 0.0002 above
  // 409 / 1023, giving roughly 0.0008, hence the tolerance. 0.65 gives about 1.0008, which is
  // clamped to 1.
  const Niveis cinza{409.0f / 1023, 0.25f, 409.0f / 1023};
  EXPECT_NEAR(normalizar(0.40f, cinza), 0.0f, 1e-3f);
  EXPECT_EQ(normalizar(0.65f, cinza), 1.0f);
  EXPECT_EQ(normalizar(0.1f, cinza), 0.0f);
  // (0.875 - 0.75) / 0.25 = 0.5 exactly.
  const Niveis claro{869.0f / 1023, 0.25f, 0.75f};
  EXPECT_EQ(normalizar(0.75f, claro), 0.0f);
  EXPECT_EQ(normalizar(1.0f, claro), 1.0f);
  EXPECT_EQ(normalizar(0.875f, claro), 0.5f);
}

TEST(Gama, LimitesEFaixaDaMedia) {
  struct Caso {
    float m, gama, tolerancia;
  };
  // The expected gammas equal ln 0.46 / ln m, so m raised to the gamma reaches 0.46. For example,
  // 0.5 gives -0.7765 / -0.6931 = 1.1203. Results are clamped to 0.8..1.25, and means at or beyond
  // 0.02 or 0.98, NaN or negative give 1.
  const Caso casos[] = {
      {0.2f, 0.8f, 0},   // raw ~0.48, limited
      {0.8f, 1.25f, 0},  // raw ~3.48, limited
      {0.02f, 1, 0},
      {0.98f, 1, 0},
      {0.01f, 1, 0},
      {0.99f, 1, 0},
      {0, 1, 0},
      {1, 1, 0},
      {NaN, 1, 0},
      {-1, 1, 0},
      {0.46f, 1, 1e-6f},  // already at the target
      {0.5f, 1.1202942f, 1e-5f},
      {0.4f, 0.8474776f, 1e-5f},
  };
  for (const Caso& c : casos) EXPECT_NEAR(gama_da_media(c.m), c.gama, c.tolerancia) << c.m;
}

TEST(CorrigirContraste, CinzaChapadoEsticado) {
  // L* from 40 to 45: levels 0.40 .. 0.65; the mean of the normalised values
  // is about 0.1, so the gamma is held at 0.8.
  const Imagem foto = cinza_em_l(200, 20, 40, 45);
  // Strength 1 returns the full correction, with no blend toward the original.
  const Imagem r = corrigir_contraste(foto, 1);
  ASSERT_EQ(r.largura, foto.largura);
  ASSERT_EQ(r.altura, foto.altura);
  const float lo = 409.0f / 1023;
  for (std::uint32_t x : {0u, 100u, 199u}) {
    const Lab antes = srgb_para_lab({foto.pixel(x, 0)[0], foto.pixel(x, 0)[1], foto.pixel(x, 0)[2]});
    const Lab depois = srgb_para_lab({r.pixel(x, 5)[0], r.pixel(x, 5)[1], r.pixel(x, 5)[2]});
    // Recomputes the normalisation with black point 409 / 1023 and range 0.25. The corrected L*
    // should be 100 * t^0.8, while a* and b* stay 0 because only lightness is changed.
    const float t = std::clamp((antes[0] / 100 - lo) / 0.25f, 0.0f, 1.0f);
    EXPECT_NEAR(depois[0], 100 * std::pow(t, 0.8f), 0.05f) << x;
    EXPECT_NEAR(depois[1], 0, 0.05f);
    EXPECT_NEAR(depois[2], 0, 0.05f);
  }
  // Column 0 has L* 40, which sits at the black point: t is about 0.0008, so the corrected L* is
  // about 0.34.
  EXPECT_LT(srgb_para_lab({r.dados[0], r.dados[1], r.dados[2]})[0], 1.0f);
}

TEST(CorrigirContraste, EscalaInteiraComMediaNoAlvoFicaIgual) {
  // L*/100 spans 0..1 and averages 0.46: levels 0..1 and gamma 1.
  Imagem foto(100, 1);
  std::vector<float> ls;
  ls.push_back(0);
  ls.push_back(100);
  for (int i = 0; i < 98; ++i) ls.push_back(float(i % 2 ? 30 : 61.8367f));
  for (std::uint32_t x = 0; x < 100; ++x) {
    const Rgb rgb = lab_para_srgb({ls[x], 0, 0});
    std::copy(rgb.begin(), rgb.end(), foto.pixel(x, 0));
  }
  const Imagem r = corrigir_contraste(foto, 1);
  // The tolerance absorbs the sRGB to Lab round trip; levels 0..1 and gamma 1 otherwise leave each
  // value as it was.
  for (std::size_t i = 0; i < foto.dados.size(); ++i) EXPECT_NEAR(r.dados[i], foto.dados[i], 2e-3f) << i;
}

// The three channels span different ranges (0.2..0.6, 0.3..0.7, 0.1..0.5). After correction each
// reaches almost 0 and almost 1, showing each has its own black and white points.
TEST(CorrigirCor, CadaCanalEsticadoSozinho) {
  const Imagem foto = aleatoria(300, 200, {0.2f, 0.3f, 0.1f}, {0.6f, 0.7f, 0.5f}, 11);
  const Imagem r = corrigir_cor(foto, 1);
  ASSERT_EQ(r.largura, foto.largura);
  ASSERT_EQ(r.altura, foto.altura);
  for (int c = 0; c < 3; ++c) {
    float mn = 1, mx = 0;
    for (std::size_t i = 0; i < r.pixels(); ++i) {
      mn = std::min(mn, r.dados[i * 3 + c]);
      mx = std::max(mx, r.dados[i * 3 + c]);
    }
    EXPECT_LT(mn, 0.01f) << c;
    EXPECT_GT(mx, 0.99f) << c;
  }
}

// Strength s blends linearly: result = p + s * (full - p), and s = 0 must return the original bit
// for bit.
TEST(Correcoes, ForcaMisturaComOOriginal) {
  struct Caso {
    const char* nome;
    Imagem (*corrigir)(Imagem, float);
    Imagem foto;
  };
  const Caso casos[] = {
      {"contrast", corrigir_contraste, cinza_em_l(64, 8, 30, 50)},
      {"colour", corrigir_cor, aleatoria(64, 8, {0.2f, 0.1f, 0.3f}, {0.5f, 0.6f, 0.4f}, 2)},
  };
  for (const Caso& c : casos) {
    const Imagem inteira = c.corrigir(c.foto, 1);
    const Imagem meia = c.corrigir(c.foto, 0.5f);
    const Imagem nada = c.corrigir(c.foto, 0);
    for (std::size_t i = 0; i < c.foto.dados.size(); ++i) {
      const float p = c.foto.dados[i];
      ASSERT_NEAR(meia.dados[i], p + 0.5f * (inteira.dados[i] - p), 1e-6f) << c.nome << " " << i;
      ASSERT_EQ(nada.dados[i], p) << c.nome << " " << i;
    }
  }
}

TEST(Correcoes, FotoVaziaDaFotoVazia) {
  // Zero-area shapes of every kind: 0 x 0, 0 x 7 and 7 x 0. Each correction must keep the
  // dimensions and produce no data.
  for (const Imagem& foto : {Imagem(), Imagem(0, 7), Imagem(7, 0)}) {
    for (const Imagem& r : {corrigir_contraste(foto, 1), corrigir_cor(foto, 1), remover_tom(foto)}) {
      EXPECT_EQ(r.largura, foto.largura);
      EXPECT_EQ(r.altura, foto.altura);
      EXPECT_TRUE(r.dados.empty());
    }
  }
}

TEST(RemoverTom, CadaPixelViraSuaLuma) {
  struct Caso {
    Rgb p;
    float y, tolerancia;
  };
  // The luma weights are applied without clamping: red 2 gives 0.598 and -1 gives -0.299. The
  // pixel (0.2, 0.4, 0.6) gives 0.0598 + 0.2348 + 0.0684 = 0.363.
  const Caso casos[] = {
      {{1, 0, 0}, 0.299f, 0}, {{0, 1, 0}, 0.587f, 0},   {{1, 1, 1}, 1, 1e-6f},
      {{2, 0, 0}, 0.598f, 0}, {{-1, 0, 0}, -0.299f, 0}, {{0.2f, 0.4f, 0.6f}, 0.363f, 1e-6f},
  };
  Imagem foto(3, 2);
  for (const Caso& c : casos) {
    std::fill(foto.dados.begin(), foto.dados.end(), 0.5f);
    std::copy(c.p.begin(), c.p.end(), foto.pixel(1, 1));
    const Imagem r = remover_tom(foto);
    ASSERT_EQ(r.largura, 3u);
    ASSERT_EQ(r.altura, 2u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.pixel(1, 1)[k], c.y, c.tolerancia);
    EXPECT_NEAR(r.pixel(0, 0)[0], 0.5f, 1e-6f);
  }
}

// Compares a correction with the plain per-pixel loop: bit for bit when
// `exato`; otherwise every value within
// 2e-6 (the row kernels round their powers once, where powf is off by one
// unit now and then), nearly all bit for bit, and the 8-bit picture the
// program writes identical.
void comparar_com_laco(const Imagem& r, const std::vector<float>& esperado, const char* nome, bool exato) {
  ASSERT_EQ(r.dados.size(), esperado.size()) << nome;
  if (exato) {
    EXPECT_EQ(r.dados, esperado) << nome;
  }
  std::size_t iguais = 0;
  float maior = 0;
  for (std::size_t i = 0; i < esperado.size(); ++i) {
    const float a = r.dados[i], b = esperado[i];
    // a != a is true only for NaN. Two NaNs count as equal because the ramp photo carries one.
    if (a == b || (a != a && b != b)) {
      ++iguais;
      continue;
    }
    maior = std::max(maior, std::fabs(a - b));
    ASSERT_LE(std::fabs(a - b), 2e-6f) << nome << " value " << i << ": " << a << " vs " << b;
  }
  // At least 99.9 % of values must match exactly. The largest difference is printed to help when
  // this fails.
  EXPECT_GE(double(iguais), 0.999 * double(esperado.size())) << nome << ", largest difference " << maior;
  Imagem e(r.largura, r.altura);
  e.dados = esperado;
  // Both results must round to the same 8-bit picture.
  EXPECT_EQ(para_rgb8(r).dados, para_rgb8(e).dados) << nome;
}

// Photos for the comparison: random colour with a ramp, a sepia scan stored
// in 8 bits (as decoded from a JPEG), and a ramp with values outside 0..1 and
// a NaN.
std::vector<std::pair<const char*, Imagem>> fotos_de_comparacao() {
  std::vector<std::pair<const char*, Imagem>> fotos;
  Imagem cor = aleatoria(1300, 900, {0.1f, 0.15f, 0.05f}, {0.7f, 0.8f, 0.6f}, 4);
  for (std::uint32_t y = 0; y < cor.altura; ++y)
    for (std::uint32_t x = 0; x < cor.largura; ++x) cor.pixel(x, y)[1] *= float(x) / 1300.0f;
  fotos.emplace_back("random colour", std::move(cor));
  Imagem sepia(800, 600);
  std::mt19937 g(9);
  std::uniform_int_distribution<int> grao(-6, 6);
  for (std::uint32_t y = 0; y < sepia.altura; ++y)
    for (std::uint32_t x = 0; x < sepia.largura; ++x) {
      const int v = 90 + int(50 * std::sin(x * 0.01f) * std::cos(y * 0.013f)) + grao(g);
      // v stays within about 34..146. Red is v * 108 / 100 capped at 255 and blue is 82 %, and
      // every value is k / 255 as the comment describes.
      const int c[3] = {std::min(255, v * 108 / 100), v, v * 82 / 100};
      for (int k = 0; k < 3; ++k) sepia.pixel(x, y)[k] = float(c[k]) / 255.0f;
    }
  fotos.emplace_back("8-bit sepia scan", std::move(sepia));
  Imagem rampa(600, 40);
  for (std::uint32_t y = 0; y < rampa.altura; ++y)
    for (std::uint32_t x = 0; x < rampa.largura; ++x) {
      // t runs from -0.1 to 1.1, so red and blue leave 0..1 at both ends.
      const float t = -0.1f + 1.2f * float(x) / 599.0f;
      float* p = rampa.pixel(x, y);
      p[0] = t;
      p[1] = t * (0.3f + 0.02f * float(y));
      p[2] = 1.0f - t;
    }
  rampa.pixel(7, 3)[1] = NaN;
  fotos.emplace_back("ramp beyond 0..1", std::move(rampa));
  return fotos;
}

// The full-size passes run on every core and on the vector unit; their result
// must be the one a plain single-threaded loop over the per-pixel functions
// gives.
TEST(Correcoes, IguaisAUmLacoSimplesNumaFotoGrande) {
  const float s = 0.8f;
  for (const auto& [nome, foto] : fotos_de_comparacao()) {
    // Levels and gamma are measured on a copy whose longer side is at most 512, then applied to
    // the full-size photo.
    const Imagem pequena = std::max(foto.largura, foto.altura) > 512 ? reduzir(foto, 512) : foto;
    const float n = float(pequena.pixels());
    {  // colour
      Niveis nv[3];
      for (int c = 0; c < 3; ++c) {
        Histograma h{};
        for (std::size_t i = 0; i < pequena.pixels(); ++i) ++h[caixa_histograma(pequena.dados[i * 3 + c])];
        nv[c] = niveis(h, n);
      }
      float soma = 0;
      for (std::size_t i = 0; i < pequena.pixels(); ++i) {
        const float* p = &pequena.dados[i * 3];
        // A luma-weighted mean of the three normalised channels yields one gamma, shared by all
        // channels.
        soma += 0.299f * normalizar(p[0], nv[0]) + 0.587f * normalizar(p[1], nv[1]) +
                0.114f * normalizar(p[2], nv[2]);
      }
      const float g = gama_da_media(soma / n);
      std::vector<float> esperado(foto.dados.size());
      for (std::size_t i = 0; i < foto.dados.size(); ++i) {
        const float x = foto.dados[i];
        // i % 3 picks the levels of the value's own channel in the interleaved data.
        esperado[i] = x + s * (std::pow(normalizar(x, nv[i % 3]), g) - x);
      }
      // Values k / 255 go through a table built with the per-pixel functions.
      comparar_com_laco(corrigir_cor(foto, s), esperado, nome, std::string_view(nome).starts_with("8-bit"));
    }
    {  // contrast
      Histograma h{};
      std::vector<float> ls;
      for (std::size_t i = 0; i < pequena.pixels(); ++i) {
        const float* p = &pequena.dados[i * 3];
        ls.push_back(srgb_para_lab({p[0], p[1], p[2]})[0] / 100);
        ++h[caixa_histograma(ls.back())];
      }
      const Niveis nv = niveis(h, n);
      float soma = 0;
      for (float l : ls) soma += normalizar(l, nv);
      const float g = gama_da_media(soma / n);
      std::vector<float> esperado(foto.dados.size());
      for (std::size_t i = 0; i < foto.pixels(); ++i) {
        const float* p = &foto.dados[i * 3];
        const Lab lab = srgb_para_lab({p[0], p[1], p[2]});
        // Only L* is normalised and raised to the gamma; a* and b* are carried through unchanged.
        const Rgb q = lab_para_srgb({100 * std::pow(normalizar(lab[0] / 100, nv), g), lab[1], lab[2]});
        for (int c = 0; c < 3; ++c) esperado[i * 3 + c] = p[c] + s * (q[c] - p[c]);
      }
      // Contrast is never compared bit for bit, since it always goes through the per-pixel powers.
      comparar_com_laco(corrigir_contraste(foto, s), esperado, nome, false);
    }
  }
}

}  // namespace
