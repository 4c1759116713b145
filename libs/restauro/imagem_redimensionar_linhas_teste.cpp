// Resampling a rectangle of a larger buffer, row by row, against the whole-buffer
// resampler on a copy of the rectangle: the same values, bit for bit.
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <vector>

#include "restauro/imagem.hpp"

using namespace restauro;

namespace {

// One case: a w x h rectangle at (x, y) inside the 90 x 70 buffer, with c channels, resampled to
// nw x nh with filter f.
struct Caso {
  std::uint32_t x, y, w, h, c, nw, nh;
  Filtro f;
};

TEST(RedimensionarLinhas, RetanguloDeUmaImagemMaiorComoUmaCopiaDele) {
  constexpr std::uint32_t W = 90, H = 70;
  // Shrinking (rows first) and enlarging (columns first) in each filter, mixed
  // directions, the 1/2/3/other channel paths, the whole buffer and one pixel.
  const Caso casos[] = {
      {5, 7, 61, 50, 3, 40, 33, Filtro::lanczos3},  {5, 7, 61, 50, 3, 40, 33, Filtro::triangulo},
      {0, 0, 20, 15, 2, 77, 64, Filtro::triangulo}, {3, 2, 20, 15, 3, 77, 64, Filtro::lanczos3},
      {30, 1, 50, 9, 3, 17, 40, Filtro::lanczos3},  {11, 0, 9, 70, 1, 31, 20, Filtro::lanczos3},
      {0, 0, 90, 70, 3, 45, 35, Filtro::lanczos3},  {89, 69, 1, 1, 3, 4, 3, Filtro::lanczos3},
      {8, 8, 16, 16, 5, 7, 9, Filtro::triangulo},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << "x" << k.c << " at " << k.x << "," << k.y << " -> "
                                    << k.nw << "x" << k.nh);
    std::vector<float> grande(std::size_t(W) * H * k.c);
    // Seeded from the rectangle's size, so each case gets the same data on every run.
    std::mt19937 g(k.w * 7 + k.h);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    for (auto& v : grande) v = u(g);
    // Row stride in floats of the whole buffer; for the first case (c = 3) it is 270, and inicio
    // sits 7 * 270 + 5 * 3 = 1905 floats in.
    const std::size_t passo = std::size_t(W) * k.c;
    const float* inicio = grande.data() + k.y * passo + std::size_t(k.x) * k.c;
    std::vector<float> copia;
    // Packs the rectangle's h rows of w * c floats end to end, so the whole-buffer resampler sees
    // the same samples without a stride.
    for (std::uint32_t j = 0; j < k.h; ++j)
      copia.insert(copia.end(), inicio + j * passo, inicio + j * passo + k.w * k.c);
    const auto esperado = redimensionar_canais(copia.data(), k.w, k.h, k.c, k.nw, k.nh, k.f);

    const std::size_t linha = std::size_t(k.nw) * k.c;
    // Prefilled with -1 so that a row the callback never writes makes the final comparison fail.
    std::vector<float> obtido(esperado.size(), -1.0f);
    std::vector<int> vezes(k.nh);
    // The callback may run on several threads at once, so this lock guards both vezes and obtido.
    std::mutex m;
    redimensionar_linhas(inicio, passo, k.w, k.h, k.c, k.nw, k.nh, k.f,
                         [&](std::uint32_t y, std::span<const float> l) {
                           const std::lock_guard trava(m);
                           ASSERT_LT(y, k.nh);
                           ASSERT_EQ(l.size(), linha);
                           ++vezes[y];
                           std::copy(l.begin(), l.end(), obtido.begin() + y * linha);
                         });
    // Each output row must arrive exactly once, neither skipped nor repeated.
    EXPECT_EQ(vezes, std::vector<int>(k.nh, 1));
    EXPECT_EQ(obtido, esperado);
  }
}

TEST(RedimensionarLinhas, SemPixelsDaLinhasDeZeros) {
  struct Vazio {
    std::uint32_t w, h, nw, nh;
    int linhas;
  };
  // A zero input side still yields nh rows of zeros ({0, 5} to 3 x 2 gives 2 rows of 9 zeros); a
  // zero output side yields no rows at all.
  for (const auto& v : {Vazio{0, 5, 3, 2, 2}, Vazio{4, 0, 3, 2, 2}, Vazio{4, 5, 0, 2, 0}, Vazio{4, 5, 3, 0, 0}}) {
    // 60 floats hold 4 x 5 pixels of 3 channels, and stride 12 is 4 * 3.
    const std::vector<float> d(60, 0.5f);
    int linhas = 0;
    redimensionar_linhas(d.data(), 12, v.w, v.h, 3, v.nw, v.nh, Filtro::lanczos3,
                         [&](std::uint32_t, std::span<const float> l) {
                           ++linhas;
                           EXPECT_EQ(l.size(), std::size_t(v.nw) * 3);
                           for (float x : l) EXPECT_EQ(x, 0.0f);
                         });
    EXPECT_EQ(linhas, v.linhas) << v.w << "x" << v.h << " -> " << v.nw << "x" << v.nh;
  }
}

}  // namespace
