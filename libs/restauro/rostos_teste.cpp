/*
 * Unit tests for the face functions declared in rostos.hpp, run against RedeFalsa networks that
 * either return hand-built tensors or record the inputs they were given. saidas_detector lays out
 * the twelve detector outputs (class, objectness, box and landmarks for strides 8, 16 and 32), and
 * Entrada plants values in single cells, so decoding, thresholds, scaling and error texts can be
 * checked exactly. detector_de_mancha turns whatever bright region reaches the network into one
 * detection, which lets the tiling tests follow one square through the whole photo and every tile.
 * The alignment, sampling, restoration and pasting tests use rampa, whose colour encodes position,
 * so each read pixel shows where it was sampled.
 */
#include "restauro/rostos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "teste/redes_falsas.hpp"

namespace restauro {
namespace {

using teste::RedeFalsa;
using teste::Saidas;

// One detector entry: stride index t (0, 1, 2 for 8, 16, 32), grid index k and
// its values.
struct Entrada {
  // Index into the stride's square grid, row-major: row r and column c of stride 8 give k = r * 80
  // + c.
  int t = 0;
  std::size_t k = 0;
  // Both default to 1, so the decoded score follows the class value alone: a class value of 0.81
  // yields a score of 0.9.
  float classe = 1, objeto = 1;
  std::array<float, 4> caixa{};
  std::array<float, 10> marcos{};
};

// Output order is class 0..2, objectness 3..5, box 6..8, landmarks 9..11, each group in stride
// order; cells not named in `entradas` stay zero and so fall below the score threshold.
Saidas saidas_detector(const std::vector<Entrada>& entradas) {
  std::vector<Tensor> s(12);
  for (int t = 0; t < 3; ++t) {
    // Cells per side of the 640 frame: 80, 40 and 20 for strides 8, 16 and 32.
    const std::int64_t c = 640 / (8 << t);
    s[t] = teste::tensor({1, c * c, 1});
    s[3 + t] = teste::tensor({1, c * c, 1});
    s[6 + t] = teste::tensor({1, c * c, 4});
    s[9 + t] = teste::tensor({1, c * c, 10});
  }
  for (const auto& e : entradas) {
    s[e.t].dados[e.k] = e.classe;
    s[3 + e.t].dados[e.k] = e.objeto;
    // Boxes take 4 floats and landmarks 10 per cell, so cell k starts at 4k and at 10k.
    std::copy(e.caixa.begin(), e.caixa.end(), s[6 + e.t].dados.begin() + 4 * e.k);
    std::copy(e.marcos.begin(), e.marcos.end(), s[9 + e.t].dados.begin() + 10 * e.k);
  }
  return s;
}

// Fills the interleaved RGB data pixel by pixel: pixel k owns floats 3k, 3k + 1 and 3k + 2.
Imagem constante(std::uint32_t w, std::uint32_t h, float r, float g, float b) {
  Imagem img(w, h);
  for (std::size_t k = 0; k < img.pixels(); ++k) {
    img.dados[3 * k] = r;
    img.dados[3 * k + 1] = g;
    img.dados[3 * k + 2] = b;
  }
  return img;
}

// Red and green follow the column and the row: a bilinear sample at (x, y)
// reads exactly ((x - 0.5) / 1024, (y - 0.5) / 1024) inside the image.
Imagem rampa(std::uint32_t w, std::uint32_t h) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      p[0] = static_cast<float>(x) / 1024.0f;
      p[1] = static_cast<float>(y) / 1024.0f;
      p[2] = 0.5f;
    }
  return img;
}

// A face with only a box and a score; its landmarks stay at zero.
Rosto caixa(float x, float y, float l, float a, float nota) {
  Rosto r;
  r.caixa = {x, y, l, a};
  r.nota = nota;
  return r;
}

// Decoding, traced for e[0]: centre ((20 + 0.5) * 8, (10 + 0.25) * 8) = (164, 82), width exp(0) *
// 8 = 8, height exp(log 2) * 8 = 16; each landmark pair is (column + dx, row + dy) * 8.
TEST(DetectarRostos, DecodificaCaixasEMarcos) {
  const Imagem foto = constante(640, 640, 0.1f, 0.2f, 0.3f);
  std::vector<Entrada> e(4);
  // Stride 8, row 10, column 20.
  e[0].k = 10 * 80 + 20;
  e[0].classe = 0.81f;
  e[0].caixa = {0.5f, 0.25f, 0.0f, std::log(2.0f)};
  e[0].marcos = {0, 0, 1, 0, 0.5f, 0.5f, 0, 1, 1, 1};
  // Stride 32 at the corner: the box reaches outside the photo.
  e[1].t = 2;
  e[1].k = 0;
  e[1].classe = 2.0f;  // clamped to 1
  // Below 0.6 and NaN: skipped.
  e[2].t = 1;
  e[2].k = 7;
  // The product 0.3481 gives a score of 0.59, just below the 0.6 cut.
  e[2].classe = 0.59f * 0.59f;
  e[3].t = 1;
  e[3].k = 8;
  e[3].classe = std::numeric_limits<float>::quiet_NaN();
  RedeFalsa rede([&](const std::vector<Tensor>&) { return saidas_detector(e); });
  auto r = detectar_rostos(rede, foto, 0, 0);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  const Rosto& a = (*r)[0];
  // The faces come back in grid order (stride 8 before stride 32) with no sorting here, so a is
  // the first entry.
  EXPECT_NEAR(a.nota, 0.9f, 1e-6f);
  EXPECT_FLOAT_EQ(a.caixa.x, 164 - 4);
  EXPECT_FLOAT_EQ(a.caixa.y, 82 - 8);
  EXPECT_FLOAT_EQ(a.caixa.largura, 8);
  EXPECT_NEAR(a.caixa.altura, 16, 1e-4f);
  const float pontos[5][2] = {{160, 80}, {168, 80}, {164, 84}, {160, 88}, {168, 88}};
  for (int j = 0; j < 5; ++j) {
    EXPECT_FLOAT_EQ(a.pontos[j].x, pontos[j][0]) << j;
    EXPECT_FLOAT_EQ(a.pontos[j].y, pontos[j][1]) << j;
  }
  const Rosto& b = (*r)[1];
  EXPECT_EQ(b.nota, 1.0f);
  // Zero offsets and sizes put the box's centre on cell (0, 0)'s corner, giving side 32 and a
  // top-left corner at -16.
  EXPECT_FLOAT_EQ(b.caixa.x, -16);
  EXPECT_FLOAT_EQ(b.caixa.y, -16);
  EXPECT_FLOAT_EQ(b.caixa.largura, 32);
}

// A photo smaller than the frame is enlarged, then the decoded box is divided by the same factor
// and shifted by the tile offset passed in.
TEST(DetectarRostos, ImagemPequenaAmpliadaEDeslocada) {
  // 100 x 50 becomes 640 x 320 (G = 6.4) in the top-left corner, BGR x 255.
  const Imagem foto = constante(100, 50, 0.2f, 0.4f, 0.6f);
  std::vector<Entrada> e(1);
  e[0].t = 1;
  e[0].k = 3 * 40 + 5;
  RedeFalsa rede([&](const std::vector<Tensor>&) { return saidas_detector(e); }, true);
  auto r = detectar_rostos(rede, foto, 1000, 2000);
  ASSERT_TRUE(r.has_value());
  // The `true` passed to RedeFalsa makes it keep its inputs, read here as the single tensor of the
  // single run.
  ASSERT_EQ(rede.recebidas.size(), 1u);
  const Tensor& t = rede.recebidas[0][0];
  EXPECT_EQ(t.forma, (std::vector<std::int64_t>{1, 3, 640, 640}));
  const std::size_t P = 640 * 640;
  for (std::size_t pos : {std::size_t{0}, std::size_t{319 * 640 + 639}}) {
    // The tensor is planar and in BGR order: plane 0 holds blue (0.6), plane 2 holds red (0.2),
    // all times 255.
    EXPECT_NEAR(t.dados[pos], 0.6f * 255, 1e-3f);
    EXPECT_NEAR(t.dados[P + pos], 0.4f * 255, 1e-3f);
    EXPECT_NEAR(t.dados[2 * P + pos], 0.2f * 255, 1e-3f);
  }
  // Row 320 lies just below the enlarged 640 x 320 image, so the padding there is zero.
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(t.dados[c * P + 320 * 640], 0.0f);
  ASSERT_EQ(r->size(), 1u);
  // Centre (80, 48), 16 wide in the 640 frame.
  EXPECT_NEAR((*r)[0].caixa.x, 1000 + 72 / 6.4f, 1e-3f);
  EXPECT_NEAR((*r)[0].caixa.y, 2000 + 40 / 6.4f, 1e-3f);
  EXPECT_NEAR((*r)[0].caixa.largura, 2.5f, 1e-5f);
}

// Measures the scaled size by counting the non-zero values along the tensor's first row and first
// column, which works because a white photo gives 255 there and the padding gives 0.
TEST(DetectarRostos, TamanhoReduzido) {
  struct Caso {
    std::uint32_t w, h, sw, sh;
  };
  // Longer side scaled to 640 in every case; the shorter side keeps at least one row (3000 x 1
  // stays 1 high) and 1 x 1 fills the frame.
  const Caso casos[] = {
      {1280, 960, 640, 480}, {100, 50, 640, 320},  {640, 480, 640, 480},
      {3000, 1, 640, 1},     {641, 641, 640, 640}, {1, 1, 640, 640},
  };
  for (const auto& c : casos) {
    const Imagem foto = constante(c.w, c.h, 1, 1, 1);
    RedeFalsa rede([](const std::vector<Tensor>&) { return saidas_detector({}); }, true);
    ASSERT_TRUE(detectar_rostos(rede, foto, 0, 0).has_value());
    const auto& d = rede.recebidas[0][0].dados;
    std::uint32_t sw = 0, sh = 0;
    while (sw < 640 && d[sw] > 0) ++sw;
    while (sh < 640 && d[sh * 640] > 0) ++sh;
    EXPECT_EQ(sw, c.sw) << c.w << "x" << c.h;
    EXPECT_EQ(sh, c.sh) << c.w << "x" << c.h;
  }
}

// Session errors pass through unchanged; count and size checks report outputs numbered from 1 and
// values as counts.
TEST(DetectarRostos, SaidasErradas) {
  const Imagem foto = constante(64, 64, 0, 0, 0);
  struct Caso {
    std::function<Saidas()> saida;
    std::string texto;
  };
  const Caso casos[] = {
      {[] { return Saidas(std::unexpected(std::string("sem memória"))); }, "sem memória"},
      {[] { return Saidas(std::vector<Tensor>(11)); }, "o detector de rostos devolveu 11 saídas, esperava 12"},
      {[] { return Saidas(std::vector<Tensor>{}); }, "o detector de rostos devolveu 0 saídas, esperava 12"},
      {[] {
         auto s = saidas_detector({});
         s->push_back(Tensor{});
         return s;
       },
       "o detector de rostos devolveu 13 saídas, esperava 12"},
      // Objectness of stride 16 one value short.
      {[] {
         // Output index 4 is objectness for stride 16, 40 * 40 = 1600 cells, reported as output 5.
         auto s = saidas_detector({});
         (*s)[4].dados.pop_back();
         return s;
       },
       "saída inesperada do detector de rostos: a saída 5 tem 1599 valores, esperava 1600"},
      {[] {
         // Landmarks for stride 32: 400 cells of 10 values each, cut to 3999.
         auto s = saidas_detector({});
         (*s)[11].dados.resize(399 * 10 + 9);
         return s;
       },
       "saída inesperada do detector de rostos: a saída 12 tem 3999 valores, esperava 4000"},
  };
  for (const auto& c : casos) {
    RedeFalsa rede([&](const std::vector<Tensor>&) { return c.saida(); });
    auto r = detectar_rostos(rede, foto, 0, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.texto);
  }
}

// IoU traced: 100 x 29 inside 100 x 100 gives 2900 / 10000 = 0.29, which is kept; 100 x 30 gives
// exactly 0.3, and only IoU below 0.3 survives.
TEST(EscolherRostos, OrdemSobreposicaoEPiso) {
  // IoU 0.29 is kept, exactly 0.3 is dropped.
  auto r = escolher_rostos({caixa(0, 0, 100, 29, 0.7f), caixa(0, 0, 100, 100, 0.9f)});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].nota, 0.9f);
  r = escolher_rostos({caixa(0, 0, 100, 30, 0.7f), caixa(0, 0, 100, 100, 0.9f)});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].nota, 0.9f);

  // 15.9 pixels wide goes even with the best score, but only after it has
  // removed the candidate it overlaps.
  r = escolher_rostos({caixa(0, 0, 15.9f, 40, 0.99f), caixa(1, 0, 16, 40, 0.8f), caixa(500, 500, 16, 16, 0.7f)});
  // The left boxes overlap by 14.9 * 40 = 596 over a union of 680, about 0.88, so the 0.8 box goes
  // first, then the 15.9-wide winner fails the size floor.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].caixa.x, 500);

  // Equal scores keep their order: the earlier of two duplicates wins.
  r = escolher_rostos({caixa(0, 0, 50, 50, 0.8f), caixa(2, 0, 50, 50, 0.8f)});
  // IoU here is 2400 / 2600, so only one of the two equal-score boxes survives.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].caixa.x, 0);
}

TEST(EscolherRostos, OrdenarEhEstavel) {
  std::vector<Rosto> v{caixa(1, 0, 1, 1, 0.7f), caixa(2, 0, 1, 1, 0.9f), caixa(3, 0, 1, 1, 0.7f),
                       caixa(4, 0, 1, 1, 1.0f)};
  // Scores 0.7, 0.9, 0.7, 1.0 must give x order 4, 2, 1, 3: the two 0.7 faces keep their input
  // order.
  ordenar_rostos(v);
  const float xs[] = {4, 2, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].caixa.x, xs[i]);
}

TEST(EscolherRostos, Sobreposicao) {
  const Retangulo a{0, 0, 10, 10};
  EXPECT_EQ(sobreposicao(a, a), 1.0f);
  EXPECT_EQ(sobreposicao(a, {10, 0, 10, 10}), 0.0f);
  EXPECT_EQ(sobreposicao(a, {20, 20, 5, 5}), 0.0f);
  EXPECT_FLOAT_EQ(sobreposicao(a, {5, 0, 10, 10}), 50.0f / 150.0f);
  // Two empty boxes have zero intersection over the 1e-6 floor, so 0 rather than NaN.
  EXPECT_EQ(sobreposicao({0, 0, 0, 0}, {0, 0, 0, 0}), 0.0f);
}

// Finds the box of the bright pixels (red plane above half) in the input
// tensor and reports it as one stride-8 entry, so that every run sees the
// same face wherever and however large it appears.
Saidas detector_de_mancha(const std::vector<Tensor>& e, float nota) {
  // Plane 2 of the BGR input is red, and 127.5 is half of 255.
  const auto& d = e[0].dados;
  const std::size_t P = 640 * 640;
  // x1 and y1 are exclusive ends; x1 staying at -1 means no bright pixel was found.
  int x0 = 640, y0 = 640, x1 = -1, y1 = -1;
  for (int y = 0; y < 640; ++y)
    for (int x = 0; x < 640; ++x)
      if (d[2 * P + static_cast<std::size_t>(y) * 640 + x] > 127.5f) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
  if (x1 < 0) return saidas_detector({});
  // Centre in stride-8 cell units; its integer part picks the cell and its fraction becomes the
  // box offset.
  const float cx = (x0 + x1) / 2.0f / 8, cy = (y0 + y1) / 2.0f / 8;
  Entrada en;
  en.k = static_cast<std::size_t>(cy) * 80 + static_cast<std::size_t>(cx);
  // With objectness left at 1, a class value of nota squared decodes to a score of nota.
  en.classe = nota * nota;
  // Sizes are logs of cells, so decoding exp(log((x1 - x0) / 8)) * 8 restores the bright region's
  // width and height.
  en.caixa = {cx - std::floor(cx), cy - std::floor(cy), std::log((x1 - x0) / 8.0f), std::log((y1 - y0) / 8.0f)};
  return saidas_detector({en});
}

TEST(ProcurarRostos, BlocosDe960) {
  struct Caso {
    std::uint32_t w, h;
    int execucoes;
  };
  // The last: twelve tiles, more than the inputs made at one time.
  const Caso casos[] = {{1280, 960, 1}, {960, 1280, 1}, {1281, 960, 3}, {1281, 961, 5}, {2881, 1681, 13}};
  // Runs counted: one for the whole photo plus one per tile; 1281 x 961 needs two tile columns (0,
  // 321) and two rows (0, 1), giving 5.
  for (const auto& c : casos) {
    const Imagem foto = constante(c.w, c.h, 0, 0, 0);
    RedeFalsa rede([](const std::vector<Tensor>&) { return saidas_detector({}); });
    auto r = procurar_rostos(rede, foto);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(rede.chamadas, c.execucoes) << c.w << "x" << c.h;
  }
}

TEST(ProcurarRostos, RostoNaFotoInteiraENoBlocoEhUmSo) {
  // 1281 x 961: the whole photo, then tiles at (0,0), (321,0), (0,1), (321,1).
  // The square lies in the whole photo and in the tiles at x = 0.
  Imagem foto = constante(1281, 961, 0, 0, 0);
  for (std::uint32_t y = 100; y < 200; ++y)
    for (std::uint32_t x = 100; x < 200; ++x) foto.pixel(x, y)[0] = 1;
  int n = 0;
  // Each run raises the reported score by 0.05 whether or not it sees the square, so the winner's
  // score shows which run produced it.
  RedeFalsa rede([&](const std::vector<Tensor>& e) { return detector_de_mancha(e, 0.7f + 0.05f * n++); });
  auto r = procurar_rostos(rede, foto);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(rede.chamadas, 5);
  ASSERT_EQ(r->size(), 1u);
  // The best score came from the tile at (0, 1), the fourth run.
  EXPECT_NEAR((*r)[0].nota, 0.85f, 1e-5f);
  // The whole-photo run sees the square shrunk by 640 / 1281, so mapped back it is only close to
  // 100.
  EXPECT_NEAR((*r)[0].caixa.x, 100, 2);
  EXPECT_NEAR((*r)[0].caixa.y, 100, 2);
  EXPECT_NEAR((*r)[0].caixa.largura, 100, 2);
}

TEST(ProcurarRostos, CadaBlocoComAsSuasCoordenadas) {
  // 2881 x 1681: the whole photo and twelve tiles, rows [0, 720, 721] and
  // columns [0, 720, 1440, 1921]. The square lies in the whole photo and in
  // the tiles at (1921, 720), the eighth, and (1921, 721), the last: every
  // run must map what it saw back to the same place.
  Imagem foto = constante(2881, 1681, 0, 0, 0);
  for (std::uint32_t y = 1500; y < 1600; ++y)
    for (std::uint32_t x = 2600; x < 2700; ++x) foto.pixel(x, y)[0] = 1;
  // The three detections overlap enough for the final pass to keep one.
  RedeFalsa rede([&](const std::vector<Tensor>& e) { return detector_de_mancha(e, 0.9f); });
  auto r = procurar_rostos(rede, foto);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(rede.chamadas, 13);
  ASSERT_EQ(r->size(), 1u);
  // Wider tolerance: in the whole-photo run one frame pixel spans about 4.5 photo pixels.
  EXPECT_NEAR((*r)[0].caixa.x, 2600, 6);
  EXPECT_NEAR((*r)[0].caixa.y, 1500, 6);
  EXPECT_NEAR((*r)[0].caixa.largura, 100, 10);
}

TEST(ProcurarRostos, PrimeiroErroEncerra) {
  // Failing runs among the first tiles, and past the inputs made at one time.
  const struct {
    std::uint32_t w, h;
    int falha;
  } casos[] = {{1281, 961, 3}, {2881, 1681, 11}};
  for (const auto& c : casos) {
    const Imagem foto = constante(c.w, c.h, 0, 0, 0);
    int n = 0;
    RedeFalsa rede([&](const std::vector<Tensor>&) -> Saidas {
      // Fails the n-th run; the call count below shows no run follows a failure.
      if (++n == c.falha) return std::unexpected(std::string("falhou no bloco"));
      return saidas_detector({});
    });
    auto r = procurar_rostos(rede, foto);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "falhou no bloco");
    EXPECT_EQ(rede.chamadas, c.falha) << c.w << "x" << c.h;
  }
}

// Landmarks on the template scaled by `escala` about its centre, then shifted by (ox, oy),
// optionally turned a quarter.
Rosto no_gabarito(float escala, float ox, float oy, bool girado = false) {
  Rosto r;
  for (int k = 0; k < 5; ++k) {
    float dx = GABARITO_ROSTO.desvios[k].x * escala, dy = GABARITO_ROSTO.desvios[k].y * escala;
    if (girado) std::swap(dx, dy), dx = -dx;  // a quarter turn: (x, y) -> (-y, x)
    r.pontos[k] = {GABARITO_ROSTO.centro.x + dx + ox, GABARITO_ROSTO.centro.y + dy + oy};
  }
  r.nota = 0.9f;
  return r;
}

TEST(AlinharRosto, MarcosNoGabaritoDaoAIdentidade) {
  const Imagem foto = rampa(600, 550);
  const auto al = alinhar_rosto(no_gabarito(1, 0, 0), foto);
  // Landmarks already on the template need no scale, turn or shift.
  EXPECT_NEAR(al.transformacao.a, 1, 1e-5f);
  EXPECT_NEAR(al.transformacao.b, 0, 1e-5f);
  EXPECT_NEAR(al.transformacao.tx, 0, 1e-3f);
  EXPECT_NEAR(al.transformacao.ty, 0, 1e-3f);
  ASSERT_EQ(al.recorte.largura, 512u);
  ASSERT_EQ(al.recorte.altura, 512u);
  // With the identity transform, crop pixel (i, j) must equal photo pixel (i, j).
  for (std::uint32_t j = 0; j < 512; j += 37)
    for (std::uint32_t i = 0; i < 512; i += 41)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(al.recorte.pixel(i, j)[c], foto.pixel(i, j)[c], 1e-5f) << i << "," << j;
}

TEST(AlinharRosto, FotoMenorRepeteAsBordas) {
  const Imagem foto = rampa(300, 200);
  const auto al = alinhar_rosto(no_gabarito(1, 0, 0), foto);
  // Each row: crop x, crop y, then the photo pixel expected there, clamped into 300 x 200.
  const std::uint32_t pontos[][4] = {
      {10, 10, 10, 10}, {400, 100, 299, 100}, {100, 300, 100, 199}, {511, 511, 299, 199}};
  for (const auto& p : pontos)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(al.recorte.pixel(p[0], p[1])[c], foto.pixel(p[2], p[3])[c], 1e-5f);
}

TEST(AlinharRosto, EscalaEGiro) {
  const Imagem foto = rampa(1400, 1400);
  struct Caso {
    float escala;
    bool girado;
    float a, b;
  };
  // Landmarks twice the template's size give a = 0.5; a quarter turn gives b = -1, and at half
  // size the turn scales it to -2.
  const Caso casos[] = {{2, false, 0.5f, 0}, {1, true, 0, -1}, {0.5f, true, 0, -2}};
  for (const auto& c : casos) {
    const auto al = alinhar_rosto(no_gabarito(c.escala, 400, 400, c.girado), foto);
    const Transformacao& t = al.transformacao;
    EXPECT_NEAR(t.a, c.a, 1e-5f);
    EXPECT_NEAR(t.b, c.b, 1e-5f);
    // Each crop pixel centre maps back into the photo, where the ramp is read
    // half a pixel before the position.
    const float K = t.a * t.a + t.b * t.b;
    for (std::uint32_t j = 0; j < 512; j += 51)
      for (std::uint32_t i = 0; i < 512; i += 47) {
        const float u = i + 0.5f, v = j + 0.5f;
        // Inverts u = a·x − b·y + tx, v = b·x + a·y + ty, K being a² + b².
        const float x = (t.a * (u - t.tx) + t.b * (v - t.ty)) / K;
        const float y = (t.a * (v - t.ty) - t.b * (u - t.tx)) / K;
        EXPECT_NEAR(al.recorte.pixel(i, j)[0], (x - 0.5f) / 1024, 1e-4f) << i << "," << j;
        EXPECT_NEAR(al.recorte.pixel(i, j)[1], (y - 0.5f) / 1024, 1e-4f) << i << "," << j;
      }
  }
}

TEST(AlinharRosto, MarcosDegeneradosNaoFalham) {
  Rosto r;
  for (auto& p : r.pontos) p = {50, 50};
  const auto al = alinhar_rosto(r, rampa(100, 100));
  // Coincident landmarks leave no spread to fit, so scale and turn come out zero; the NaN case
  // below only has to return.
  EXPECT_EQ(al.transformacao.a, 0);
  EXPECT_EQ(al.transformacao.b, 0);
  Rosto nan;
  for (auto& p : nan.pontos) p = {std::numeric_limits<float>::quiet_NaN(), 1};
  (void)alinhar_rosto(nan, rampa(100, 100));
}

TEST(AmostraBilinear, PrendeNasBordas) {
  const Imagem foto = rampa(4, 3);
  struct Caso {
    std::int64_t x, y;
    std::uint32_t ex, ey;
  };
  // Each row: requested x, y, then the pixel that clamping must return in the 4 x 3 image.
  const Caso casos[] = {{0, 0, 0, 0}, {3, 2, 3, 2}, {-5, 1, 0, 1}, {9, -9, 3, 0}, {2, 100, 2, 2}};
  for (const auto& c : casos) {
    const auto p = amostra_bilinear(foto, c.x, c.y);
    EXPECT_EQ(p[0], foto.pixel(c.ex, c.ey)[0]);
    EXPECT_EQ(p[1], foto.pixel(c.ex, c.ey)[1]);
  }
}

TEST(RestaurarRosto, EscalaDeEntradaESaida) {
  Imagem recorte = rampa(512, 512);
  // Echo network: returns its input tensor as its single output, so the round trip checks that the
  // output scaling inverts the input scaling.
  RedeFalsa eco([](const std::vector<Tensor>& e) { return teste::uma(e[0]); }, true);
  auto r = restaurar_rosto(eco, recorte);
  ASSERT_TRUE(r.has_value());
  const auto& t = eco.recebidas[0][0];
  EXPECT_EQ(t.forma, (std::vector<std::int64_t>{1, 3, 512, 512}));
  // Input values are 2v − 1 in planar RGB order: red at x = 0 is 0 and becomes -1.
  EXPECT_EQ(t.dados[0], -1.0f);
  EXPECT_EQ(t.dados[512 * 512 * 2], 0.0f);  // blue 0.5
  EXPECT_FLOAT_EQ(t.dados[511], 2 * 511 / 1024.0f - 1);
  for (std::uint32_t j = 0; j < 512; j += 31)
    for (std::uint32_t i = 0; i < 512; i += 29)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(r->pixel(i, j)[c], recorte.pixel(i, j)[c], 1e-6f);

  struct Caso {
    float v, esperado;
  };
  // Output values v become (v + 1) / 2, clamped to [0, 1]: -3 gives 0, 2 gives 1, 0 gives 0.5.
  for (const Caso c : {Caso{-1, 0}, Caso{1, 1}, Caso{-3, 0}, Caso{2, 1}, Caso{0, 0.5f}}) {
    RedeFalsa rede([&](const std::vector<Tensor>&) { return teste::uma(teste::tensor({1, 3, 512, 512}, c.v)); });
    auto s = restaurar_rosto(rede, recorte);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->pixel(100, 100)[1], c.esperado) << c.v;
  }
}

TEST(RestaurarRosto, Falhas) {
  struct Caso {
    Saidas saida;
    std::string texto;
  };
  std::vector<Caso> casos;
  casos.push_back({std::unexpected(std::string("erro da sessão")), "erro da sessão"});
  // A shape of the right size with no data is refused too, showing the shape in the message.
  casos.push_back({std::vector<Tensor>{}, "a restauração de rostos não devolveu nada"});
  casos.push_back(
      {teste::uma(teste::tensor({1, 3, 256, 256})), "saída inesperada da restauração de rostos: [1, 3, 256, 256]"});
  casos.push_back(
      {teste::uma(Tensor{{1, 3, 512, 512}, {}}), "saída inesperada da restauração de rostos: [1, 3, 512, 512]"});
  const Imagem recorte = rampa(512, 512);
  for (const auto& c : casos) {
    RedeFalsa rede([&](const std::vector<Tensor>&) { return c.saida; });
    auto r = restaurar_rosto(rede, recorte);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.texto);
  }
}

// A crop of another size is refused as a value, before the network runs.
TEST(RestaurarRosto, RecorteDeOutroTamanho) {
  RedeFalsa rede([](const std::vector<Tensor>& e) { return teste::uma(e[0]); });
  const auto r = restaurar_rosto(rede, rampa(500, 512));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "recorte de rosto de 500x512, esperava 512x512");
  EXPECT_EQ(rede.chamadas, 0);
}

TEST(ColarRosto, BordaEsmaecidaEForca) {
  // a = 0.5 maps the crop onto a 1024 x 1024 area from (100, 50).
  const Transformacao t{0.5f, 0, -50, -25};
  const Imagem branco = constante(512, 512, 1, 1, 1);
  struct Caso {
    float forca;
    std::uint32_t x;
    float esperado;
  };
  // Row 562 is the crop's middle row (v = 256.25).
  const Caso casos[] = {
      {1, 147, 0},         // u = 23.75: inside the outer 24 pixels
      {1, 148, 0.00625f},  // u = 24.25
      {1, 227, 0.99375f},  // u = 63.75
      {1, 228, 1},         // u = 64.25: full weight
      {1, 600, 1},        {0.5f, 600, 0.5f}, {0.5f, 148, 0.003125f},
      {0, 600, 0},        {1.5f, 600, 1.5f},  // not capped above 1
  };
  // On a black photo under a white crop, each pixel reads weight × strength, the weight rising
  // linearly from 0 at 24 pixels inside the crop's border to 1 at 64: (24.25 − 24) / 40 = 0.00625.
  for (const auto& c : casos) {
    Imagem foto = constante(1400, 1200, 0, 0, 0);
    colar_rosto(foto, branco, t, c.forca);
    EXPECT_NEAR(foto.pixel(c.x, 562)[0], c.esperado, 1e-5f) << c.forca << " " << c.x;
  }
  // Strength 0 changes nothing at all; strength 1 stays inside the footprint.
  Imagem foto = rampa(1400, 1200);
  const Imagem original = foto;
  colar_rosto(foto, branco, t, 0);
  // Compared bit for bit, so strength 0 must leave every float untouched.
  EXPECT_EQ(foto.dados, original.dados);
  colar_rosto(foto, branco, t, 1);
  // x 99 and 1124 and y 49 and 1074 are the first pixels whose centres fall outside crop
  // coordinates 0..512.
  for (std::uint32_t x : {99u, 1124u}) EXPECT_EQ(foto.pixel(x, 562)[0], original.pixel(x, 562)[0]);
  for (std::uint32_t y : {49u, 1074u}) EXPECT_EQ(foto.pixel(600, y)[1], original.pixel(600, y)[1]);
}

TEST(ColarRosto, RostoNaBordaDaFoto) {
  // Face partly beyond the top-left corner: only pixels inside change.
  Imagem foto = constante(300, 200, 0, 0, 0);
  // The alignment maps photo (x, y) to crop (x + 200, y + 250).
  const Rosto r = no_gabarito(1, -200, -250);
  const auto al = alinhar_rosto(r, foto);
  colar_rosto(foto, constante(512, 512, 1, 1, 1), al.transformacao, 1);
  // Pixel (100, 50) sits at crop (300.5, 300.5), deep inside, with full weight.
  EXPECT_EQ(foto.pixel(100, 50)[0], 1.0f);
  // Pixel (299, 199) sits at crop (499.5, 449.5), only 12.5 from the right border, so its weight
  // is zero.
  EXPECT_EQ(foto.pixel(299, 199)[0], 0.0f);
  // Degenerate transforms paste nothing and do not fail.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A zero scale, NaN and a huge shift with a tiny scale; the test passes when pasting returns
  // without failing.
  for (const Transformacao t :
       {Transformacao{0, 0, 0, 0}, Transformacao{nan, 0, 0, 0}, Transformacao{1e-30f, 0, 1e30f, 0}}) {
    Imagem f = constante(50, 50, 0.5f, 0.5f, 0.5f);
    colar_rosto(f, constante(512, 512, 1, 1, 1), t, 1);
  }
}

}  // namespace
}  // namespace restauro
