#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

#include "restauro/imagem.hpp"

using namespace restauro;

namespace {

// Straightforward 2D reference: every output value is the double-precision
// sum over the whole input of the product of the two 1D kernels, each
// normalised over the input that exists. Slow, but independent of the
// separable, chunked and threaded implementation.
double kernel(Filtro f, double x) {
  x = std::abs(x);
  if (f == Filtro::triangulo) return x < 1 ? 1 - x : 0;
  if (x >= 3) return 0;
  auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  return sinc(x) * sinc(x / 3);
}

std::vector<std::vector<double>> pesos_ref(std::uint32_t ent, std::uint32_t sai, Filtro f) {
  const double esc = double(ent) / sai, larg = std::max(1.0, esc);
  std::vector<std::vector<double>> w(sai, std::vector<double>(ent));
  for (std::uint32_t i = 0; i < sai; ++i) {
    const double c = (i + 0.5) * esc;
    double s = 0;
    for (std::uint32_t j = 0; j < ent; ++j) s += w[i][j] = kernel(f, (j + 0.5 - c) / larg);
    for (auto& v : w[i]) v /= s;
  }
  return w;
}

std::vector<float> referencia(const std::vector<float>& d, std::uint32_t w, std::uint32_t h, std::uint32_t c,
                              std::uint32_t nw, std::uint32_t nh, Filtro f) {
  const auto wx = pesos_ref(w, nw, f), wy = pesos_ref(h, nh, f);
  std::vector<float> r(std::size_t(nw) * nh * c);
  for (std::uint32_t y = 0; y < nh; ++y)
    for (std::uint32_t x = 0; x < nw; ++x)
      for (std::uint32_t k = 0; k < c; ++k) {
        double s = 0;
        for (std::uint32_t j = 0; j < h; ++j)
          for (std::uint32_t i = 0; i < w; ++i) s += wy[y][j] * wx[x][i] * d[(std::size_t(j) * w + i) * c + k];
        r[(std::size_t(y) * nw + x) * c + k] = float(std::clamp(s, 0.0, 1.0));
      }
  return r;
}

std::vector<float> aleatorio(std::size_t n, unsigned semente) {
  std::mt19937 g(semente);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = u(g);
  return v;
}

Imagem imagem_const(std::uint32_t w, std::uint32_t h, float v) {
  Imagem im(w, h);
  std::fill(im.dados.begin(), im.dados.end(), v);
  return im;
}

}  // namespace

struct CasoTamanho {
  std::uint32_t w, h, c, nw, nh;
  Filtro f;
};

// Shrinking, enlarging, mixed, 1-pixel sides, and the 1/3/4/other channel paths,
// against the direct reference.
TEST(Redimensionar, ConfereComReferenciaDireta) {
  const CasoTamanho casos[] = {
      {37, 23, 3, 11, 7, Filtro::lanczos3},  {37, 23, 3, 11, 7, Filtro::triangulo},
      {9, 6, 3, 31, 17, Filtro::lanczos3},   {9, 6, 3, 31, 17, Filtro::triangulo},
      {40, 10, 3, 13, 29, Filtro::lanczos3}, {10, 40, 3, 29, 13, Filtro::lanczos3},
      {50, 1, 3, 7, 1, Filtro::lanczos3},    {1, 50, 3, 1, 9, Filtro::lanczos3},
      {1, 1, 3, 4, 3, Filtro::lanczos3},     {17, 13, 1, 5, 20, Filtro::lanczos3},
      {17, 13, 4, 8, 6, Filtro::triangulo},  {17, 13, 5, 8, 6, Filtro::lanczos3},
      {200, 3, 3, 20, 3, Filtro::lanczos3},  {24, 24, 3, 24, 24, Filtro::lanczos3},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << "x" << k.c << " -> " << k.nw << "x" << k.nh
                                    << (k.f == Filtro::lanczos3 ? " lanczos3" : " triangulo"));
    const auto d = aleatorio(std::size_t(k.w) * k.h * k.c, k.w * 131 + k.h);
    const auto r = redimensionar_canais(d.data(), k.w, k.h, k.c, k.nw, k.nh, k.f);
    const auto e = referencia(d, k.w, k.h, k.c, k.nw, k.nh, k.f);
    ASSERT_EQ(r.size(), e.size());
    for (std::size_t i = 0; i < r.size(); ++i) ASSERT_NEAR(r[i], e[i], 2e-5f) << "index " << i;
  }
}

// A flat picture stays flat right to its edges, in both directions and both filters.
TEST(Redimensionar, ImagemUniformeContinuaUniforme) {
  for (Filtro f : {Filtro::lanczos3, Filtro::triangulo})
    for (auto [nw, nh] : {std::pair{7u, 5u}, {300u, 200u}, {1u, 1u}, {64u, 3u}}) {
      const Imagem r = redimensionar(imagem_const(96, 64, 0.3f), nw, nh, f);
      ASSERT_EQ(r.largura, nw);
      ASSERT_EQ(r.altura, nh);
      for (float v : r.dados) ASSERT_NEAR(v, 0.3f, 1e-5f);
    }
}

// Fine detail must blur to its average when shrinking, not alias into stripes.
TEST(Redimensionar, ReduzirNaoProduzAliasing) {
  Imagem im(300, 30);
  for (std::uint32_t y = 0; y < im.altura; ++y)
    for (std::uint32_t x = 0; x < im.largura; ++x)
      for (int c = 0; c < 3; ++c) im.pixel(x, y)[c] = (x % 2) ? 1.0f : 0.0f;
  for (Filtro f : {Filtro::lanczos3, Filtro::triangulo}) {
    const Imagem r = redimensionar(im, 100, 30, f);
    for (std::uint32_t x = 3; x < 97; ++x) EXPECT_NEAR(r.pixel(x, 15)[0], 0.5f, 0.1f) << x;
  }
}

// Lanczos rings around a hard edge; the output must still stay in 0..1, and
// values outside 0..1 on input are clamped too.
TEST(Redimensionar, SaidaLimitadaEntreZeroEUm) {
  Imagem im(40, 40);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 40; ++x)
      for (int c = 0; c < 3; ++c) im.pixel(x, y)[c] = x < 20 ? (c == 0 ? 1.8f : 0.0f) : (c == 2 ? -0.5f : 1.0f);
  for (auto [nw, nh] : {std::pair{13u, 13u}, {97u, 97u}}) {
    const Imagem r = redimensionar(im, nw, nh, Filtro::lanczos3);
    for (float v : r.dados) {
      ASSERT_GE(v, 0.0f);
      ASSERT_LE(v, 1.0f);
    }
  }
}

// A pixel that is infinite or NaN (a float TIFF can hold them) reaches only
// the outputs whose taps cover it; its neighbours summed alongside it stay as
// they would be without it.
TEST(Redimensionar, ValorNaoFinitoSoAtingeAsSaidasQueOAlcancam) {
  for (const float ruim : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    for (std::uint32_t c : {1u, 3u})
      for (auto [nw, f] : {std::pair{16u, Filtro::lanczos3}, {16u, Filtro::triangulo}, {160u, Filtro::lanczos3}}) {
        SCOPED_TRACE(testing::Message() << ruim << " " << c << " canais -> " << nw);
        auto d = aleatorio(std::size_t(64) * 4 * c, 3);
        const auto limpo = redimensionar_canais(d.data(), 64, 4, c, nw, 4, f);
        for (std::uint32_t y = 0; y < 4; ++y) d[(std::size_t(y) * 64 + 30) * c] = ruim;
        const auto r = redimensionar_canais(d.data(), 64, 4, c, nw, 4, f);
        const auto px = pesos_ref(64, nw, f);
        for (std::uint32_t y = 0; y < 4; ++y)
          for (std::uint32_t x = 0; x < nw; ++x)
            for (std::uint32_t k = 0; k < c; ++k) {
              const std::size_t i = (std::size_t(y) * nw + x) * c + k;
              if (px[x][30] == 0.0 || k != 0) {
                EXPECT_EQ(r[i], limpo[i]) << x << "," << y << "," << k;
              }
            }
      }
}

TEST(Redimensionar, LadosZeroDaoImagemVazia) {
  const Imagem im = imagem_const(8, 8, 0.5f);
  EXPECT_TRUE(redimensionar(im, 0, 5, Filtro::lanczos3).dados.empty());
  EXPECT_TRUE(redimensionar(im, 5, 0, Filtro::lanczos3).dados.empty());
  const Imagem vazia;
  const Imagem r = redimensionar(vazia, 3, 2, Filtro::lanczos3);
  EXPECT_EQ(r.dados.size(), 18u);
}

TEST(Redimensionar, MascaraArredondaParaOByteMaisProximo) {
  Mascara m(30, 20);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 30; ++x) m.em(x, y) = x < 15 ? 128 : 255;
  const Mascara r = redimensionar(m, 60, 40, Filtro::triangulo);
  ASSERT_EQ(r.largura, 60u);
  ASSERT_EQ(r.altura, 40u);
  EXPECT_EQ(r.em(3, 10), 128);
  EXPECT_EQ(r.em(57, 30), 255);
  EXPECT_GT(r.em(30, 5), 128);
  EXPECT_LT(r.em(30, 5), 255);
}

// Several callers at once (thumbnails while a batch runs) get the same bits as one alone.
TEST(Redimensionar, ChamadasSimultaneasDaoOMesmoResultado) {
  const auto d = aleatorio(std::size_t(640) * 480 * 3, 7);
  const auto so = redimensionar_canais(d.data(), 640, 480, 3, 211, 157, Filtro::lanczos3);
  std::vector<std::vector<float>> r(4);
  std::vector<std::thread> ts;
  for (auto& x : r)
    ts.emplace_back([&] { x = redimensionar_canais(d.data(), 640, 480, 3, 211, 157, Filtro::lanczos3); });
  for (auto& t : ts) t.join();
  for (const auto& x : r) EXPECT_EQ(x, so);
}

struct CasoReduzir {
  std::uint32_t w, h, lado, ew, eh;
  bool igual;
};

TEST(Reduzir, TamanhosEArredondamento) {
  const CasoReduzir casos[] = {
      {4000, 3000, 1024, 1024, 768, false},
      {800, 600, 1024, 800, 600, true},
      {1024, 500, 1024, 1024, 500, true},
      {3000, 1, 1024, 1024, 1, false},
      {1, 3000, 1024, 1, 1024, false},
      {30, 10, 4, 4, 1, false},  // 10 * 4/30 = 1.33 -> 1
      {20, 10, 5, 5, 3, false},  // 2.5 rounds away from zero
      {1000, 1000, 1, 1, 1, false},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " to " << k.lado);
    Imagem im = imagem_const(k.w, k.h, 0.25f);
    if (k.igual) im.dados[0] = 1.5f;  // an unchanged copy is not even clamped
    const Imagem r = reduzir(im, k.lado);
    EXPECT_EQ(r.largura, k.ew);
    EXPECT_EQ(r.altura, k.eh);
    if (k.igual) {
      EXPECT_EQ(r.dados, im.dados);
    }
  }
}
