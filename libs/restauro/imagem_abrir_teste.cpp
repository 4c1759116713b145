/*
 * Checks abrir_foto end to end: sample pictures written by the amostras encoders (PNG, TIFF, JPEG,
 * WebP, BMP and hand-built files) must open to the engine image within a tolerance, with grey
 * spread to three channels and alpha flattened onto white. Further groups cover EXIF orientation,
 * the EXIF capture date and its tag priority, damaged, truncated and oversized input, and
 * extension recognition by eh_foto. Failures are told apart by message id through eh_mensagem:
 * "erro-formato" for files refused from their header, "erro-nao-abre" for pixels that fail to
 * decode. Memory-bound TIFF tests run the decoder in a child process under an address-space limit.
 * The last test opens the same files on several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "teste/imagem_amostras.hpp"
#include "teste/isolado.hpp"
#include "restauro/imagem.hpp"
#include "restauro/imagem/interno.hpp"

using namespace restauro;
using namespace amostras;

namespace {

// A view over the bytes without copying them; the Bytes must outlive every use of the span.
std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

// Opens a file that the test expects to open. On failure it records the error and hands back an
// empty FotoAberta, so the caller's size checks fail instead of anything crashing.
FotoAberta abrir_ok(const Bytes& b) {
  auto r = abrir_foto(sp(b));
  // ADD_FAILURE rather than an ASSERT, because gtest's fatal assertions only compile in functions
  // returning void.
  if (!r) ADD_FAILURE() << "did not open: " << r.error();
  return r ? std::move(*r) : FotoAberta{};
}

// What the engine image must hold for a test picture: grey spread to RGB,
// alpha flattened onto white.
std::array<double, 3> esperado(const Quadro& q, std::uint32_t x, std::uint32_t y, bool associado = false) {
  // One or two channels are grey; two and four channels carry alpha as their last channel.
  const bool cinza = q.canais <= 2;
  const bool alfa = q.canais == 2 || q.canais == 4;
  std::array<double, 3> c{};
  // Grey reads channel 0 for all three outputs.
  for (int k = 0; k < 3; ++k) c[k] = q.em(x, y, cinza ? 0 : std::uint32_t(k));
  if (alfa) {
    const double a = q.em(x, y, q.canais - 1);
    // Straight alpha blends as v·a + (1 − a); associated alpha already holds v·a, so only 1 − a is
    // added. For v = 0.2 and a = 0.5: straight gives 0.1 + 0.5 = 0.6, associated gives 0.2 + 0.5 =
    // 0.7.
    for (auto& v : c) v = associado ? v + 1 - a : v * a + 1 - a;
  }
  return c;
}

// Sizes are asserted first so the pixel loop never reads past the image. The first pixel out of
// tolerance returns from this helper, with its position and channel.
void conferir(const Imagem& im, const Quadro& q, double tol, bool associado = false) {
  ASSERT_EQ(im.largura, q.largura);
  ASSERT_EQ(im.altura, q.altura);
  for (std::uint32_t y = 0; y < q.altura; ++y)
    for (std::uint32_t x = 0; x < q.largura; ++x) {
      const auto e = esperado(q, x, y, associado);
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(im.pixel(x, y)[k], e[k], tol) << "pixel " << x << "," << y << " channel " << k;
    }
}

// A smooth picture, for lossy JPEG.
Quadro quadro_suave(std::uint32_t w, std::uint32_t h, std::uint32_t canais) {
  // Values are pushed row by row, with the channels of a pixel next to each other: the layout q.em
  // reads.
  Quadro q{w, h, canais, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < canais; ++c)
        q.v.push_back(std::round((0.2 + 0.6 * (x + y * (c + 1)) / double(w + h * 3)) * 255) / 255);
  return q;
}

}  // namespace

// --- Every decoder, every sample type and channel layout --------------------

struct CasoIdaEVolta {
  // Case name, shown through SCOPED_TRACE.
  const char* nome;
  // Encoder for the case; the channel count comes from the Quadro passed in.
  std::function<Bytes(const Quadro&)> gravar;
  std::uint32_t canais;
  int niveis;  // 255 or 65535
  // Largest allowed difference per channel in 0..1.
  double tolerancia;
  // The file stores premultiplied (associated) alpha, and esperado must blend it that way.
  bool associado = false;
};

// Every lossless encoder and layout must come back exactly: bit depths, byte orders, tiles,
// separate planes, float and both kinds of alpha.
TEST(AbrirFoto, IdaEVoltaEmTodosOsFormatos) {
  using O = OpcoesTiff;
  // Float cases draw their random values at 65535 levels. TIFF grey+alpha and RGB share the same
  // writer call, and the Quadro's channel count picks the layout.
  const CasoIdaEVolta casos[] = {
      {"png cinza 8", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_GRAY, 8); }, 1, 255, 1e-6},
      {"png cinza 16", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_GRAY, 16); }, 1, 65535, 1e-6},
      {"png cinza+alfa 8", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_GRAY_ALPHA, 8); }, 2, 255, 1e-6},
      {"png cinza+alfa 16", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_GRAY_ALPHA, 16); }, 2, 65535, 1e-6},
      {"png rgb 8", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_RGB, 8); }, 3, 255, 1e-6},
      {"png rgb 16", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_RGB, 16); }, 3, 65535, 1e-6},
      {"png rgba 8", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_RGB_ALPHA, 8); }, 4, 255, 1e-6},
      {"png rgba 16", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_RGB_ALPHA, 16); }, 4, 65535, 1e-6},
      {"png entrelacado", [](const Quadro& q) { return em_png(q, PNG_COLOR_TYPE_RGB, 8, true); }, 3, 255, 1e-6},
      {"tiff cinza 8", [](const Quadro& q) { return em_tiff(q); }, 1, 255, 1e-6},
      {"tiff cinza 16", [](const Quadro& q) { return em_tiff(q, O{.bits = 16}); }, 1, 65535, 1e-6},
      {"tiff cinza+alfa 8", [](const Quadro& q) { return em_tiff(q); }, 2, 255, 1e-6},
      {"tiff cinza+alfa 16", [](const Quadro& q) { return em_tiff(q, O{.bits = 16}); }, 2, 65535, 1e-6},
      {"tiff rgb 8", [](const Quadro& q) { return em_tiff(q); }, 3, 255, 1e-6},
      {"tiff rgb 16", [](const Quadro& q) { return em_tiff(q, O{.bits = 16}); }, 3, 65535, 1e-6},
      {"tiff rgb 16 big-endian", [](const Quadro& q) { return em_tiff(q, O{.bits = 16, .big_endian = true}); }, 3,
       65535, 1e-6},
      {"tiff rgba 16", [](const Quadro& q) { return em_tiff(q, O{.bits = 16}); }, 4, 65535, 1e-6},
      {"tiff rgba associado", [](const Quadro& q) { return em_tiff(q, O{.extra = EXTRASAMPLE_ASSOCALPHA}); }, 4, 255,
       1e-6, true},
      {"tiff rgb float", [](const Quadro& q) { return em_tiff(q, O{.bits = 32}); }, 3, 65535, 1e-6},
      {"tiff cinza float", [](const Quadro& q) { return em_tiff(q, O{.bits = 32, .big_endian = true}); }, 1, 65535,
       1e-6},
      {"tiff ladrilhos 16", [](const Quadro& q) { return em_tiff(q, O{.bits = 16, .tiles = true}); }, 3, 65535, 1e-6},
      {"tiff rgb 8 planos", [](const Quadro& q) { return em_tiff(q, O{.separado = true}); }, 3, 255, 1e-6},
      {"tiff rgb 16 planos", [](const Quadro& q) { return em_tiff(q, O{.bits = 16, .separado = true}); }, 3, 65535,
       1e-6},
      {"tiff rgba 16 planos ladrilhos",
       [](const Quadro& q) { return em_tiff(q, O{.bits = 16, .tiles = true, .separado = true}); }, 4, 65535, 1e-6},
      {"tiff cinza+alfa float planos",
       [](const Quadro& q) { return em_tiff(q, O{.bits = 32, .big_endian = true, .separado = true}); }, 2, 65535,
       1e-6},
      {"webp rgb", [](const Quadro& q) { return em_webp(q); }, 3, 255, 1e-6},
      {"webp rgba", [](const Quadro& q) { return em_webp(q); }, 4, 255, 1e-6},
      {"bmp rgb", [](const Quadro& q) { return em_bmp(q); }, 3, 255, 1e-6},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    // Seed 11 for every case. The 37 × 21 size is odd on both sides, so rows need padding and
    // tiles are partly filled.
    const Quadro q = quadro_aleatorio(37, 21, k.canais, 11, k.niveis);  // odd sizes: row padding, partial tiles
    conferir(abrir_ok(k.gravar(q)).imagem, q, k.tolerancia, k.associado);
  }
}

// JPEG is lossy, hence the smooth picture and the looser 0.03 tolerance.
TEST(AbrirFoto, JpegCinzaECor) {
  for (std::uint32_t canais : {1u, 3u}) {
    const Quadro q = quadro_suave(48, 32, canais);
    conferir(abrir_ok(em_jpeg(q)).imagem, q, 0.03);
  }
}

// Float samples pass unchanged, even outside 0..1.
TEST(AbrirFoto, TiffFloatNaoELimitado) {
  // Two RGB pixels with samples below 0 and above 1.
  Quadro q{2, 1, 3, {-0.25, 0.5, 1.75, 0.0, 1.0, 3.0}};
  const Imagem im = abrir_ok(em_tiff(q, OpcoesTiff{.bits = 32})).imagem;
  // Exact equality: each value is representable in a 32-bit float, so any clamping or rescaling
  // shows.
  EXPECT_EQ(im.dados, (std::vector<float>{-0.25f, 0.5f, 1.75f, 0.0f, 1.0f, 3.0f}));
}

// Alpha is flattened onto white at opening.
TEST(AbrirFoto, TransparenciaViraBranco) {
  // Fully transparent colour, half-transparent black, opaque colour.
  Quadro q{3, 1, 4, {0.2, 0.4, 0.6, 0.0, /**/ 0, 0, 0, 128 / 255.0, /**/ 0.2, 0.4, 0.6, 1.0}};
  // An 8-bit PNG, so the half-transparent pixel's alpha is 128/255.
  const Imagem im = abrir_ok(em_png(q, PNG_COLOR_TYPE_RGB_ALPHA, 8)).imagem;
  for (int k = 0; k < 3; ++k) {
    // Alpha 0 gives exactly white, whatever colour is stored under it.
    EXPECT_FLOAT_EQ(im.pixel(0, 0)[k], 1.0f);
    // 0·a + 1 − a with a = 128/255 gives 127/255 ≈ 0.498, within 0.003 of 0.5.
    EXPECT_NEAR(im.pixel(1, 0)[k], 0.5f, 0.003f);
  }
  // Opaque pixels keep their colour; channels 0 and 2 are checked.
  EXPECT_NEAR(im.pixel(2, 0)[0], 0.2f, 1e-6f);
  EXPECT_NEAR(im.pixel(2, 0)[2], 0.6f, 1e-6f);
}

// 16-bit samples are scaled by 1/65535. Dividing by 65536 would turn 32768 into 0.5 instead of
// about 0.500008, which EXPECT_FLOAT_EQ's few-ulp margin catches.
TEST(AbrirFoto, PngCinza16DivideePor65535) {
  Quadro q{3, 1, 1, {1 / 65535.0, 32768 / 65535.0, 65534 / 65535.0}};
  const Imagem im = abrir_ok(em_png(q, PNG_COLOR_TYPE_GRAY, 16)).imagem;
  const float e[] = {1 / 65535.0f, 32768 / 65535.0f, 65534 / 65535.0f};
  for (std::uint32_t x = 0; x < 3; ++x)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(im.pixel(x, 0)[k], e[x]);
}

// Grey stored with 0 as white comes out the right way round.
TEST(AbrirFoto, TiffBrancoEZero) {
  // The stored values are written as they are; with min-is-white, 0.2 should read as 0.8.
  Quadro q{3, 1, 1, {0.0, 0.2, 1.0}};
  const Imagem im = abrir_ok(em_tiff(q, OpcoesTiff{.foto = PHOTOMETRIC_MINISWHITE})).imagem;
  const float e[] = {1.0f, 0.8f, 0.0f};
  // Channel 1 alone is checked for the inversion.
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_NEAR(im.pixel(x, 0)[1], e[x], 1e-6f);
}

// CMYK JPEGs (as Adobe writes them, inverted) open as RGB.
TEST(AbrirFoto, JpegCmyk) {
  // Rows come from a callback, four bytes a pixel. In inverted CMYK, 255 means no ink, so the
  // written bytes are no cyan, full magenta, no yellow and no black, which is RGB (1, 0, 1).
  const Bytes arq = jpeg_por_linhas(16, 16, 4, OpcoesJpeg{.qualidade = 95, .cor = JCS_CMYK},
                                    [](std::uint32_t, std::uint8_t* linha) {
                                      // Inverted: no cyan or yellow, full magenta, no black.
                                      for (int x = 0; x < 16; ++x)
                                        for (std::uint8_t v : {255, 0, 255, 255}) *linha++ = v;
                                    });
  // The centre pixel is read, away from the block edges of the lossy coding, with a 0.02 margin.
  const Imagem im = abrir_ok(arq).imagem;
  ASSERT_EQ(im.largura, 16u);
  EXPECT_NEAR(im.pixel(8, 8)[0], 1.0f, 0.02f);
  EXPECT_NEAR(im.pixel(8, 8)[1], 0.0f, 0.02f);
  EXPECT_NEAR(im.pixel(8, 8)[2], 1.0f, 0.02f);
}

// A palette TIFF goes through libtiff's general reader.
TEST(AbrirFoto, TiffComPaleta) {
  // libtiff writes to a temporary path; the bytes are read back and the file is removed before
  // decoding.
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  // The colour map has 256 entries of 16 bits per channel: index 1 is full red, index 2 full blue,
  // and the rest black.
  std::vector<std::uint16_t> r(256, 0), g(256, 0), b(256, 0);
  r[1] = 65535;
  b[2] = 65535;
  TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  // Row 0 holds indices 1 and 2; row 1 holds 0 and 1.
  std::uint8_t l0[] = {1, 2}, l1[] = {0, 1};
  TIFFWriteScanline(t, l0, 0, 0);
  TIFFWriteScanline(t, l1, 1, 0);
  TIFFClose(t);
  const Bytes arq = ler_arquivo(p);
  std::filesystem::remove(p);
  const Imagem im = abrir_ok(arq).imagem;
  ASSERT_EQ(im.largura, 2u);
  ASSERT_EQ(im.altura, 2u);
  // Exact equality: a map value of 65535 must come out as exactly 1.
  EXPECT_EQ(std::vector<float>(im.pixel(0, 0), im.pixel(0, 0) + 3), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(std::vector<float>(im.pixel(1, 0), im.pixel(1, 0) + 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(std::vector<float>(im.pixel(0, 1), im.pixel(0, 1) + 3), (std::vector<float>{0, 0, 0}));
}

namespace {

// Each file fails with its message.
void falham_com(std::span<const std::tuple<const char*, Bytes, const char*>> casos) {
  // Each case is a name, a file and the message id it must fail with. ASSERT_FALSE stops the
  // helper at the first file that opens.
  for (const auto& [nome, arq, id] : casos) {
    SCOPED_TRACE(nome);
    const auto r = abrir_foto(sp(arq));
    ASSERT_FALSE(r);
    EXPECT_TRUE(eh_mensagem(r.error(), id)) << r.error();
  }
}

}  // namespace

// Run-length coded BMP: runs, end of row, end of picture, moves, literal runs
// with their padding, RLE4's alternating nibbles, bottom-up and top-down
// rows. Expected rows are palette indices, top row first; unreached pixels
// take index 0.
TEST(AbrirFoto, BmpRle) {
  // Codes are the RLE bytes after the BMP headers; a negative height stores rows top-down, as in
  // BMP.
  struct Caso {
    const char* nome;
    std::int32_t w, h;
    int bits;
    Bytes codigos;
    std::vector<std::string> linhas;
  };
  // clang-format off
  const Caso casos[] = {
      {"rle8", 4, 3, 8,
       {3, 5, 0, 0, /* literal of 3, padded: */ 0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 2, 7, 0, 1},
       {"7700", "1234", "5550"}},
      {"rle4 com deslocamento", 5, 2, 4, {5, 0x12, 0, 0, 0, 2, 1, 0, 0, 3, 0x34, 0x50, 0, 1}, {"03450", "12121"}},
      {"rle4 de cima, corte na borda", 3, -3, 4,
       {0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 0, 0, 2, 1, 1, 1, 0xF0, 0, 1},
       {"abc", "000", "0f0"}},
      {"rle8 sem marca de fim", 2, 1, 8, {2, 9}, {"99"}},
      {"rle8 fim antecipado", 3, 2, 8, {3, 4, 0, 1}, {"000", "444"}},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Rows bottom-up by default. In "rle8", a run of three 5s ends the first stored row, then a
    // literal 1 2 3 padded to an even count and a single 4, then two 7s and the end mark. Read top
    // first, that is "7700", "1234", "5550", with unreached pixels at index 0.
    const Imagem im = abrir_ok(em_bmp_rle(c.w, c.h, c.bits, c.codigos)).imagem;
    ASSERT_EQ(im.largura, std::uint32_t(c.w));
    ASSERT_EQ(im.altura, c.linhas.size());
    for (std::uint32_t y = 0; y < im.altura; ++y)
      for (std::uint32_t x = 0; x < im.largura; ++x) {
        // Each character is one hex digit naming a palette index; cor_rle gives that index's
        // colour in 0..255.
        const auto cor = cor_rle(unsigned(std::stoi(std::string(1, c.linhas[y][x]), nullptr, 16)));
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(im.pixel(x, y)[k], cor[k] / 255.0, 1e-6) << x << "," << y << " channel " << k;
      }
  }

  // A file that ends early fails instead of opening half blank; a header
  // that does not add up, or claims too much, is refused.
  Bytes rle4_de_8_bits = em_bmp_rle(2, 1, 8, {2, 1, 0, 1});
  // Byte 30 is the compression field of a BMP with a BITMAPINFOHEADER. Setting it to 2 declares
  // RLE4 on an 8-bit picture, a contradiction the header check must refuse.
  rle4_de_8_bits[30] = 2;
  // Data cut inside a run, a literal or a move gives "erro-nao-abre"; a header that contradicts
  // itself or exceeds the budget gives "erro-formato".
  const std::tuple<const char*, Bytes, const char*> falhas[] = {
      {"corte entre linhas", em_bmp_rle(4, 3, 8, {4, 1, 0, 0, 4, 2}), "erro-nao-abre"},
      {"corte no literal", em_bmp_rle(4, 1, 8, {0, 4, 1, 2}), "erro-nao-abre"},
      {"corte no deslocamento", em_bmp_rle(4, 2, 8, {0, 2, 1}), "erro-nao-abre"},
      {"rle4 com 8 bits", rle4_de_8_bits, "erro-formato"},
      {"gigante", em_bmp_rle(100000, 100000, 8, {0, 1}), "erro-formato"},
  };
  falham_com(falhas);
}

namespace {

// The picture written for a case, and the engine image expected from it.
std::pair<Bytes, Quadro> bmp_e_esperado(const CasoBmp& c, std::uint32_t w, std::uint32_t h, unsigned semente) {
  // Builds the expected RGB from the options a case was written with, not by reading the file.
  const OpcoesBmp& o = c.o;
  const Quadro q = quadro_bmp(c, w, h, semente);
  Quadro e{w, h, 3, {}};
  const Bytes arq = em_bmp_de(q, o);
  const auto m = mascaras_bmp(o);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::array<double, 3> cor{};
      if (o.bits <= 8) {
        // Paletted cases store the index in channel 0 as i/255.
        const auto i = std::size_t(std::lround(q.em(x, y, 0) * 255));
        for (int k = 0; k < 3; ++k)
          cor[k] = i < o.paleta.size() ? o.paleta[i][k] / 255.0 : 0.0;  // black past the end
      } else {
        // 24-bit files have no alpha. Other depths read colour and alpha through their masks with
        // valor_bmp, and alpha is then flattened onto white as esperado does.
        const double a = c.canais == 4 ? (o.bits == 24 ? 1 : valor_bmp(q.em(x, y, 3), m[3])) : 1;
        for (std::uint32_t k = 0; k < 3; ++k) {
          const double v = o.bits == 24 ? q.em(x, y, k) : valor_bmp(q.em(x, y, k), m[k]);
          cor[k] = v * a + 1 - a;
        }
      }
      e.v.insert(e.v.end(), cor.begin(), cor.end());
    }
  return {arq, e};
}

}  // namespace

// Every header and layout from casos_bmp, at three sizes: odd, 2 × 2, and one pixel wide.
TEST(AbrirFoto, BmpTodosOsCabecalhosECamadas) {
  for (const CasoBmp& c : casos_bmp()) {
    SCOPED_TRACE(c.nome);
    for (const auto& [w, h] : {std::pair{37u, 21u}, std::pair{2u, 2u}, std::pair{1u, 3u}}) {
      // The seed changes with the size, so each size gets different noise.
      const auto [arq, e] = bmp_e_esperado(c, w, h, w * 7 + h);
      conferir(abrir_ok(arq).imagem, e, 0.5 / 65535 + 1e-6);  // masks wider or narrower than 8 bits: in 16
    }
  }
}

// Headers that do not add up are refused; pixels cut short do not open.
TEST(AbrirFoto, BmpDanificado) {
  // A small 5 × 4 RGB picture; each case patches a little-endian field of its headers.
  const Quadro q = quadro_aleatorio(5, 4, 3, 1);
  // Writes the low n bytes of v, little-endian, at offset em of a fresh file.
  auto com = [&](std::size_t em, std::uint32_t v, int n = 4) {
    Bytes b = em_bmp(q);
    for (int k = 0; k < n; ++k) b[em + std::size_t(k)] = std::uint8_t(v >> (8 * k));
    return b;
  };
  // "cortado" loses its last 20 bytes, so the header is intact while the pixels run short.
  const Bytes inteiro = em_bmp(q);
  const Bytes cortado(inteiro.begin(), inteiro.end() - 20);
  // Offsets follow the BMP layout: header size at 14, width at 18, height at 22, bits at 28,
  // compression at 30, pixel offset at 10. Height 0x80000000 is the most negative 32-bit value,
  // whose negation overflows.
  const std::tuple<const char*, Bytes, const char*> casos[] = {
      {"cabecalho de 20 bytes", com(14, 20), "erro-formato"},
      {"2 bits", com(28, 2, 2), "erro-formato"},
      {"altura minima", com(22, 0x80000000u), "erro-formato"},
      {"largura negativa", com(18, std::uint32_t(-5)), "erro-formato"},
      {"pixels dentro do cabecalho", com(10, 30), "erro-formato"},
      {"compressao 4", com(30, 4), "erro-formato"},
      {"mascaras partidas",
       em_bmp_de(quadro_aleatorio(5, 4, 3, 1), {.bits = 32, .mascaras = {0xF0F, 0xF0, 0xF000, 0}}), "erro-formato"},
      {"pixels depois do fim", com(10, 100000), "erro-nao-abre"},
      {"cortado", cortado, "erro-nao-abre"},
  };
  falham_com(casos);
}

namespace {

// Runs `corpo` in a child process whose address space may grow by at most
// `folga` bytes (without a limit under AddressSanitizer, which reserves
// terabytes of shadow memory up front); it returns what went wrong, or "".
void com_limite_de_memoria(std::uint64_t folga, const std::function<std::string()>& corpo) {
  // The body's return value is the child's verdict: empty when it passed, otherwise the reason.
  teste::em_processo_novo([&]() -> std::string {
    // The limit is applied only when LIMITE_DE_ESPACO_VALE is set; if setting it fails, that
    // message becomes the child's result.
    if (nucleo::teste::LIMITE_DE_ESPACO_VALE)
      if (auto erro = nucleo::teste::limitar_espaco(folga); !erro.empty()) return erro;
    return corpo();
  });
}


// n seeded random samples, each below 2^bits, one a byte.
std::vector<std::uint8_t> valores(std::uint32_t n, int bits, unsigned semente) {
  std::mt19937 g(semente);
  std::vector<std::uint8_t> v(n);
  for (auto& x : v) x = std::uint8_t(g() % (1u << bits));
  return v;
}

}  // namespace

// Grey of 1, 2 and 4 bits and palettes of 1 to 8 bits are read as the file
// holds them, not through libtiff's four-byte RGBA expansion.
TEST(AbrirFoto, TiffCinzaDePoucosBitsEPaleta) {
  // Grey of 1, 2 and 4 bits, both photometric senses, in strips and in tiles.
  const std::uint32_t w = 37, h = 21;
  for (int bits : {1, 2, 4})
    for (std::uint16_t foto : {std::uint16_t(PHOTOMETRIC_MINISBLACK), std::uint16_t(PHOTOMETRIC_MINISWHITE)})
      for (bool tiles : {false, true}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, photometric " << foto << (tiles ? ", tiles" : ""));
        // The seed is the bit depth, so each depth gets its own samples.
        const TiffCompacto c{w, h, bits, foto, valores(w * h, bits, unsigned(bits)), tiles};
        const Imagem im = abrir_ok(em_tiff_compacto(c)).imagem;
        ASSERT_EQ(im.largura, w);
        ASSERT_EQ(im.altura, h);
        for (std::uint32_t i = 0; i < w * h; ++i) {
          // A sample s of b bits maps to s / (2^b − 1); with min-is-white it is then inverted, so
          // a 1-bit 0 becomes 1.
          double e = c.v[i] / double((1 << bits) - 1);
          if (foto == PHOTOMETRIC_MINISWHITE) e = 1 - e;
          ASSERT_NEAR(im.dados[i * 3], e, 1e-6) << "pixel " << i;
          // Grey is spread to three channels, so channel 2 must equal channel 0.
          ASSERT_EQ(im.dados[i * 3], im.dados[i * 3 + 2]);
        }
      }
  // Palettes: a 16-bit map keeps its precision (1000 stays 1000/65535); one
  // of multiples of 257 and an old-style map of 8-bit values give bytes.
  for (int bits : {1, 4, 8})
    for (int tipo : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, map " << tipo);
      const std::size_t n = std::size_t(1) << bits;
      std::vector<std::uint16_t> mapa(3 * n);
      for (std::size_t i = 0; i < mapa.size(); ++i)
        mapa[i] = tipo == 0   ? std::uint16_t(1000 + i * 7)
                  : tipo == 1 ? std::uint16_t((i * 37 % 256) * 257)
                              : std::uint16_t(i * 37 % 256);
      // Tiles for 4 bits only, Deflate compression, and the map just built.
      const TiffCompacto c{
          w, h, bits, PHOTOMETRIC_PALETTE, valores(w * h, bits, 7), bits == 4, COMPRESSION_ADOBE_DEFLATE, mapa};
      const Imagem im = abrir_ok(em_tiff_compacto(c)).imagem;
      ASSERT_EQ(im.largura, w);
      // Multiples of 257 over 65535 equal bytes over 255, so types 0 and 1 share one scale.
      const double escala = tipo == 2 ? 255.0 : 65535.0;
      for (std::uint32_t i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(im.dados[i * 3 + k], mapa[k * n + c.v[i]] / escala, 1e-7) << "pixel " << i << " channel " << k;
    }
}

// A bilevel scan of 16384 x 16384 is 268 MB as one byte a pixel: within the
// budget, and decoded within the budget and a small constant (shown under an
// address-space limit in a child process), where its RGBA expansion would
// need 1 GiB.
TEST(AbrirFoto, TiffBilevelGrandeCabeNoOrcamento) {
  // 16384² pixels: 268,435,456 bytes at one byte a pixel.
  const std::uint32_t lado = 16384;
  TiffCompacto c{lado,
                 lado,
                 1,
                 PHOTOMETRIC_MINISWHITE,
                 std::vector<std::uint8_t>(std::size_t(lado) * lado, 0),
                 false,
                 COMPRESSION_CCITTFAX4};
  for (std::uint32_t y = 0; y < lado; y += 1000)
    for (std::uint32_t x = 0; x < lado; ++x) c.v[std::size_t(y) * lado + x] = 1;  // a black line every 1000 rows
  const Bytes arq = em_tiff_compacto(c);
  // Drops the 268 MB of source samples before the limited child runs.
  c.v = {};
  // 576 MiB of headroom: room for the 256 MiB grey picture, but not for the 1 GiB an RGBA
  // expansion would need.
  com_limite_de_memoria((512ull << 20) + (64ull << 20), [&]() -> std::string {
    // The decoder is called directly, so its raw output (channel count, inversion flag, bytes) can
    // be checked.
    auto d = restauro::interno::decodificar_tiff(sp(arq));
    if (!d) return d.error().razao;
    const std::uint8_t* v = d->dados.get();
    // Bytes hold samples before inversion: a stored 1 (black under min-is-white) comes out as 255,
    // with inverter set. Row 0 is a black line, row 1 is white, row 1000 black and row 1001 white
    // again.
    const bool certo = d->largura == lado && d->altura == lado && d->canais == 1 && d->inverter && v[0] == 255 &&
                       v[1] == 255 && v[lado] == 0 && v[std::size_t(1000) * lado + 5] == 255 &&
                       v[std::size_t(1001) * lado] == 0;
    return certo ? "" : "wrong picture";
  });
}

// A YCbCr page (not subsampled) of 8192 x 8192 through libtiff's RGBA reader: its RGB
// picture (201 MB) and one block of RGBA rows fit where the whole RGBA
// expansion (268 MB) would not.
TEST(AbrirFoto, TiffPeloLeitorRgbaSemExpansaoInteira) {
  // 8192² pixels make 201 MB as RGB and 268 MB as RGBA.
  const std::uint32_t lado = 8192;
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, lado);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, lado);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  // Subsampling 1 × 1: chroma at full resolution.
  TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t(1), std::uint16_t(1));
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // The lowest Deflate level, on strips of 64 rows.
  TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u);
  Bytes linha(std::size_t(lado) * 3);
  for (std::uint32_t y = 0; y < lado; ++y) {
    for (std::uint32_t x = 0; x < lado; ++x) {
      // y >> 6 runs from 0 to 127, so the left half's luma climbs from 128 to 255 down the page.
      linha[x * 3] = x < lado / 2 ? std::uint8_t(128 + (y >> 6)) : 0;  // lighter down the left, black on the right
      linha[x * 3 + 1] = linha[x * 3 + 2] = 128;                       // no colour
    }
    TIFFWriteScanline(t, linha.data(), y, 0);
  }
  TIFFClose(t);
  const Bytes arq = ler_arquivo(p);
  std::filesystem::remove(p);
  // 240 MiB is above the RGB picture plus a block of rows, and below the 256 MiB of a whole RGBA
  // expansion.
  com_limite_de_memoria(240ull << 20, [&]() -> std::string {
    auto d = restauro::interno::decodificar_tiff(sp(arq));
    if (!d) return d.error().razao;
    const std::uint8_t* v = d->dados.get();
    const auto em = [&](std::uint32_t y, std::uint32_t x) { return v + (std::size_t(y) * lado + x) * 3; };
    // At row 100 the luma is 129 and at row 8000 it is 253, so green, equal to luma here, must
    // grow downwards; the right edge stays black.
    const std::uint8_t *cima = em(100, 10), *baixo = em(8000, 10), *direita = em(4000, lado - 1);
    const bool certo = d->canais == 3 && cima[1] > 0 && baixo[1] > cima[1] && direita[0] == 0 && direita[1] == 0 &&
                       direita[2] == 0;
    return certo ? "" : "wrong picture";
  });
}

// The fax codecs report a bad code word, or warn of a strip that ends early,
// yet hand back the row (filled with white) as read: such a page fails like
// any file that is damaged or ends early.
TEST(AbrirFoto, TiffFaxDanificadoNaoAbre) {
  // A valid 64 × 64 fax page, then two damaged copies of it.
  const std::uint32_t w = 64, h = 64;
  const Bytes bom =
      em_tiff_compacto({w, h, 1, PHOTOMETRIC_MINISWHITE, valores(w * h, 1, 3), false, COMPRESSION_CCITTFAX4});
  // The undamaged page must open, so the failures below come from the damage alone.
  ASSERT_TRUE(abrir_foto(sp(bom)));
  // The strip's offset (tag 273) and byte count (279), from the IFD.
  auto le32_em = [](const Bytes& b, std::size_t i) {
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | std::uint32_t(b[i + 3]) << 24;
  };
  // A classic TIFF keeps its first IFD offset at byte 4.
  const std::uint32_t ifd = le32_em(bom, 4);
  std::size_t inicio = 0, conta = 0, campo_conta = 0;
  // The IFD starts with a 16-bit entry count, and entries are 12 bytes each with the value at +8.
  // With a single strip, tags 273 and 279 hold the offset and byte count themselves.
  for (std::uint32_t i = 0; i < std::uint32_t(bom[ifd] | bom[ifd + 1] << 8); ++i) {
    const std::size_t e = ifd + 2 + i * 12;
    const int tag = bom[e] | bom[e + 1] << 8;
    if (tag == 273) inicio = le32_em(bom, e + 8);
    if (tag == 279) conta = le32_em(bom, e + 8), campo_conta = e + 8;
  }
  // The strip must be long enough to be cut to 6 bytes and halved.
  ASSERT_GT(conta, 8u);
  Bytes curto = bom, lixo = bom;
  curto[campo_conta] = 6;  // the strip ends after 6 bytes
  curto[campo_conta + 1] = curto[campo_conta + 2] = curto[campo_conta + 3] = 0;
  // Zeroes the second half of the strip's data.
  std::fill(lixo.begin() + std::ptrdiff_t(inicio + conta / 2), lixo.begin() + std::ptrdiff_t(inicio + conta), 0);
  for (const auto& [nome, arq] : {std::pair{"short strip", curto}, std::pair{"strip zeroed from its middle", lixo}}) {
    SCOPED_TRACE(nome);
    const auto r = abrir_foto(sp(arq));
    ASSERT_FALSE(r);
    EXPECT_TRUE(eh_mensagem(r.error(), "erro-nao-abre")) << r.error();
  }
}

// YCbCr, CMYK and the like go through libtiff's RGBA reader a block of rows
// at a time, held as RGB; a damaged strip fails the opening.
TEST(AbrirFoto, TiffPeloLeitorRgbaEmBlocos) {
  // 2100 rows are more than one block of rows of the RGBA reader.
  const std::uint32_t w = 2048, h = 2100;  // more than one block of RGBA rows
  const Quadro q = quadro_suave(w, h, 3);
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
  // JPEG-in-TIFF with YCbCr. JPEGCOLORMODE_RGB lets libtiff take RGB scanlines and convert them.
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u);
  Bytes linha(w * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Adding 0.5 before truncation rounds to the nearest byte.
    for (std::size_t i = 0; i < linha.size(); ++i) linha[i] = std::uint8_t(q.v[y * linha.size() + i] * 255 + 0.5);
    TIFFWriteScanline(t, linha.data(), y, 0);
  }
  TIFFClose(t);
  Bytes arq = ler_arquivo(p);
  std::filesystem::remove(p);
  const Imagem im = abrir_ok(arq).imagem;
  ASSERT_EQ(im.largura, w);
  ASSERT_EQ(im.altura, h);
  double pior = 0;
  // Every 7th row and 5th column are sampled, to keep the check quick.
  for (std::uint32_t y = 0; y < h; y += 7)
    for (std::uint32_t x = 0; x < w; x += 5)
      for (std::uint32_t k = 0; k < 3; ++k) pior = std::max(pior, std::abs(im.pixel(x, y)[k] - q.em(x, y, k)));
  // Lossy JPEG, so the worst channel error only needs to stay under 0.03.
  EXPECT_LT(pior, 0.03);
  const auto d = restauro::interno::decodificar_tiff(sp(arq));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->canais, 3u);  // RGB, not RGBA

  // Overwrites bytes from a third to half of the file with 0x5A. Depending on what is hit, either
  // message is accepted.
  std::fill(arq.begin() + std::ptrdiff_t(arq.size() / 3), arq.begin() + std::ptrdiff_t(arq.size() / 2), 0x5A);
  const auto r = abrir_foto(sp(arq));
  ASSERT_FALSE(r);
  EXPECT_TRUE(eh_mensagem(r.error(), "erro-nao-abre") || eh_mensagem(r.error(), "erro-formato")) << r.error();
}

// BigTIFF, in both byte orders, opens as its classic twin does, turned by
// the orientation in its directory.
TEST(AbrirFoto, BigTiffComoOClassico) {
  // Both byte orders, upright and with orientation 6.
  const Quadro q = quadro_aleatorio(13, 7, 3, 4);
  for (const bool be : {false, true})
    for (const int orientacao : {0, 6}) {
      SCOPED_TRACE(::testing::Message() << (be ? "MM" : "II") << " orientation " << orientacao);
      const Bytes classico = em_tiff(q, OpcoesTiff{.big_endian = be, .orientacao = orientacao});
      const Bytes big = em_tiff(q, OpcoesTiff{.big_endian = be, .orientacao = orientacao, .bigtiff = true});
      // Bytes 2–3 hold the version, 43 for BigTIFF; in "MM" order the low byte comes last, at
      // index 3.
      ASSERT_EQ(big[be ? 3 : 2], 43);
      const Imagem a = abrir_ok(classico).imagem, b = abrir_ok(big).imagem;
      // Orientation 6 turns the 13 × 7 picture to 7 wide.
      EXPECT_EQ(b.largura, orientacao ? 7u : 13u);
      EXPECT_EQ(a.largura, b.largura);
      // The pixels must match the classic file's exactly.
      EXPECT_EQ(a.dados, b.dados);
    }
}

// --- Orientation -------------------------------------------------------------

namespace {

// Stored pixel shown at output (X, Y) for each EXIF orientation, written from
// the definition (where the stored first row and column end up).
std::pair<std::uint32_t, std::uint32_t> origem(int o, std::uint32_t X, std::uint32_t Y, std::uint32_t W,
                                               std::uint32_t H) {
  // For orientation 6 and a 5 × 3 picture, output (0,0) reads stored (0,2), the bottom-left, as a
  // quarter turn clockwise requires. Cases 5 to 8 swap the roles of X and Y.
  switch (o) {
    case 2: return {W - 1 - X, Y};
    case 3: return {W - 1 - X, H - 1 - Y};
    case 4: return {X, H - 1 - Y};
    case 5: return {Y, X};
    case 6: return {Y, H - 1 - X};
    case 7: return {W - 1 - Y, H - 1 - X};
    case 8: return {W - 1 - Y, X};
    default: return {X, Y};
  }
}

void conferir_orientacao(const Imagem& im, const Quadro& q, int o) {
  // Orientations 5 to 8 swap width and height.
  const bool deitada = o >= 5 && o <= 8;
  ASSERT_EQ(im.largura, deitada ? q.altura : q.largura);
  ASSERT_EQ(im.altura, deitada ? q.largura : q.altura);
  for (std::uint32_t Y = 0; Y < im.altura; ++Y)
    for (std::uint32_t X = 0; X < im.largura; ++X) {
      const auto [x, y] = origem(o, X, Y, q.largura, q.altura);
      for (std::uint32_t k = 0; k < 3; ++k)
        ASSERT_NEAR(im.pixel(X, Y)[k], q.em(x, y, k), 1e-6) << "orientation " << o << " at " << X << "," << Y;
    }
}

}  // namespace

TEST(AbrirFoto, AsOitoOrientacoes) {
  // The same picture carries its orientation in EXIF for PNG and WebP, and in the TIFF's own tag.
  const Quadro q = quadro_aleatorio(5, 3, 3, 4);
  const Bytes base_png = em_png(q, PNG_COLOR_TYPE_RGB, 8), base_webp = em_webp(q);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::vector<Etiqueta> exif = {{"Exif.Image.Orientation", std::to_string(o)}};
    conferir_orientacao(abrir_ok(com_exif(base_png, exif)).imagem, q, o);
    conferir_orientacao(abrir_ok(com_exif(base_webp, exif)).imagem, q, o);
    conferir_orientacao(abrir_ok(em_tiff(q, OpcoesTiff{.bits = 16, .orientacao = o})).imagem, q, o);
  }
}

// A JPEG taken on its side: the quadrants move a quarter turn clockwise; no
// tag, 1, or a value out of range leaves it as stored.
TEST(AbrirFoto, JpegOrientacao) {
  Quadro q{40, 30, 3, {}};
  const double cores[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};  // TL, TR, BL, BR
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 40; ++x)
      for (int c = 0; c < 3; ++c) q.v.push_back(cores[(y >= 15) * 2 + (x >= 20)][c]);
  const Bytes base = em_jpeg(q);
  // Channels are rounded to 0 or 1, so JPEG's error on these flat quadrants does not matter.
  // Points sit 3 pixels inside the corners, away from quadrant edges.
  auto cor = [](const Imagem& im, std::uint32_t x, std::uint32_t y) {
    return std::array<int, 3>{int(std::lround(im.pixel(x, y)[0])), int(std::lround(im.pixel(x, y)[1])),
                              int(std::lround(im.pixel(x, y)[2]))};
  };
  using C = std::array<int, 3>;
  {
    const Imagem im = abrir_ok(com_exif(base, {{"Exif.Image.Orientation", "6"}})).imagem;
    ASSERT_EQ(im.largura, 30u);
    ASSERT_EQ(im.altura, 40u);
    EXPECT_EQ(cor(im, 3, 3), (C{0, 0, 1}));    // was bottom-left
    EXPECT_EQ(cor(im, 26, 3), (C{1, 0, 0}));   // was top-left
    EXPECT_EQ(cor(im, 3, 36), (C{1, 1, 1}));   // was bottom-right
    EXPECT_EQ(cor(im, 26, 36), (C{0, 1, 0}));  // was top-right
  }
  // No tag, 1, out-of-range 0 and 9, and a 6 typed as an ASCII string all leave the picture as
  // stored.
  const std::vector<std::vector<Etiqueta>> parados = {
      {},
      {{"Exif.Image.Orientation", "1"}},
      {{"Exif.Image.Orientation", "0"}},
      {{"Exif.Image.Orientation", "9"}},
      {{"Exif.Image.Orientation", "6", Exiv2::asciiString}},  // oddly typed
  };
  for (const auto& e : parados) {
    // An empty tag list means the untouched JPEG, with no EXIF block at all.
    const Imagem im = abrir_ok(e.empty() ? base : com_exif(base, e)).imagem;
    ASSERT_EQ(im.largura, 40u);
    EXPECT_EQ(cor(im, 3, 3), (C{1, 0, 0}));
    // (36, 26) lies in the bottom-right quadrant of the unrotated 40 × 30 picture.
    EXPECT_EQ(cor(im, 36, 26), (C{1, 1, 1}));
  }
}

// A damaged EXIF block never keeps the photo from opening.
TEST(AbrirFoto, ExifDanificadoNaoImpedeAbrir) {
  const Quadro q = quadro_suave(16, 8, 3);
  const Bytes base = em_jpeg(q);
  // The damaged APP1 goes right after the JPEG's first two bytes (SOI), before everything else.
  Bytes ruim(base.begin(), base.begin() + 2);
  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x20, 'E',  'x',  'i',  'f',  0,    0,    'M',  'M',
                      0,    42,   0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0x09, 0x01, 0x12, 0x00, 0x03,
                      0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x06, 0,    0,    0,    0};
  ruim.insert(ruim.end(), app1.begin(), app1.end());
  ruim.insert(ruim.end(), base.begin() + 2, base.end());
  const auto r = abrir_foto(sp(ruim));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->imagem.largura, 16u);
  // The picture opens, but the damaged block yields no date.
  EXPECT_FALSE(r->data);
}

// --- Capture date ----------------------------------------------------------

namespace {
// A tag typed as an ASCII string, which the date reader accepts.
Etiqueta ascii(std::string chave, std::string valor) {
  return {std::move(chave), std::move(valor), Exiv2::asciiString};
}
// The three date tags, in the order the cases below prefer them.
constexpr const char* ORIGINAL = "Exif.Photo.DateTimeOriginal";
constexpr const char* DIGITALIZADA = "Exif.Photo.DateTimeDigitized";
constexpr const char* DATA = "Exif.Image.DateTime";
}  // namespace

struct CasoData {
  const char* nome;
  std::vector<Etiqueta> exif;
  std::optional<DataHora> esperada;
};

// Original wins, then Digitized, then DateTime. A tag that is zero, impossible, or of the wrong
// type falls through to the next tag, while a malformed date with no other tag gives nothing.
TEST(DataExif, TresEtiquetasEmOrdemComSuasRegras) {
  using namespace std::string_literals;
  const DataHora d1{2001, 2, 3, 4, 5, 6}, d2{1931, 3, 2, 14, 5, 9}, d3{1999, 12, 31, 23, 59, 59};
  const CasoData casos[] = {
      {"original primeiro",
       {ascii(DATA, "1999:12:31 23:59:59"), ascii(ORIGINAL, "2001:02:03 04:05:06"),
        ascii(DIGITALIZADA, "1931:03:02 14:05:09")},
       d1},
      {"digitalizada depois", {ascii(DATA, "1999:12:31 23:59:59"), ascii(DIGITALIZADA, "1931:03:02 14:05:09")}, d2},
      {"so DateTime", {ascii(DATA, "1999:12:31 23:59:59")}, d3},
      {"zeros passam para DateTime",
       {ascii(ORIGINAL, "0000:00:00 00:00:00"), ascii(DATA, "1999:12:31 23:59:59")},
       d3},
      {"NULs no fim", {ascii(ORIGINAL, "2001:02:03 04:05:06\0\0\0\0"s)}, d1},
      {"brancos em volta", {ascii(ORIGINAL, "  2001:02:03 04:05:06 \t")}, d1},
      {"brancos Unicode", {ascii(ORIGINAL, "\u00A0\u30002001:02:03 04:05:06\u2003")}, d1},
      {"segunda string ignorada",
       {ascii(ORIGINAL,
              "garbage\0"
              "2001:02:03 04:05:06"s),
        ascii(DATA, "1999:12:31 23:59:59")},
       d3},
      {"30 de fevereiro", {ascii(ORIGINAL, "2001:02:30 04:05:06"), ascii(DIGITALIZADA, "1931:03:02 14:05:09")}, d2},
      {"29 de fevereiro bissexto", {ascii(ORIGINAL, "2000:02:29 00:00:00")}, DataHora{2000, 2, 29, 0, 0, 0}},
      {"29 de fevereiro de 1900", {ascii(ORIGINAL, "1900:02:29 00:00:00")}, std::nullopt},
      {"hora 24", {ascii(ORIGINAL, "2001:02:03 24:00:00")}, std::nullopt},
      {"formato com tracos", {ascii(ORIGINAL, "2001-02-03 04:05:06")}, std::nullopt},
      {"texto a mais", {ascii(ORIGINAL, "2001:02:03 04:05:06 UTC")}, std::nullopt},
      {"tipo errado", {{ORIGINAL, "2001", Exiv2::unsignedShort}, ascii(DATA, "1999:12:31 23:59:59")}, d3},
      {"vazia", {ascii(ORIGINAL, "")}, std::nullopt},
      {"sem datas", {{"Exif.Image.Orientation", "1"}}, std::nullopt},
  };
  // One small JPEG serves as the base for every case; only its EXIF changes.
  const Bytes base = em_jpeg(quadro_suave(8, 8, 3));
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    const Bytes arq = com_exif(base, k.exif);
    EXPECT_EQ(data_exif(sp(arq)), k.esperada);
  }
}

// The date comes out of abrir_foto for every format that carries EXIF; a BMP has none.
TEST(DataExif, PorFormato) {
  const Quadro q = quadro_aleatorio(6, 4, 3, 2);
  const std::vector<Etiqueta> e = {ascii(ORIGINAL, "2001:02:03 04:05:06")};
  const DataHora d{2001, 2, 3, 4, 5, 6};
  for (const Bytes& arq : {com_exif(em_jpeg(q), e), com_exif(em_png(q, PNG_COLOR_TYPE_RGB, 8), e),
                           com_exif(em_tiff(q), e), com_exif(em_webp(q), e)})
    EXPECT_EQ(abrir_ok(arq).data, d);
  // The standard eXIf chunk of a PNG (exiv2 itself writes a text chunk).
  Bytes png_exif = em_png(q, PNG_COLOR_TYPE_RGB, 8);
  const Bytes seg = segmento_exif(d);
  // eXIf carries the EXIF data without the segment's first 10 bytes.
  const Bytes pedaco = pedaco_png("eXIf", Bytes(seg.begin() + 10, seg.end()));
  // Offset 33 is right after the PNG signature (8 bytes) and the IHDR chunk (25 bytes).
  png_exif.insert(png_exif.begin() + 33, pedaco.begin(), pedaco.end());
  EXPECT_EQ(abrir_ok(png_exif).data, d);
  // BigTIFF in both byte orders, as its classic twin: the date of its directory.
  for (const bool be : {false, true})
    for (const bool big : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (be ? "MM" : "II") << (big ? " BigTIFF" : ""));
      // A leading space is accepted; an all-zero date gives none; DateTimeOriginal with trailing
      // NULs wins over DateTime.
      EXPECT_EQ(
          abrir_ok(em_tiff(q, OpcoesTiff{.big_endian = be, .bigtiff = big, .data = " 2001:02:03 04:05:06"})).data, d);
      EXPECT_EQ(
          abrir_ok(em_tiff(q, OpcoesTiff{.big_endian = be, .bigtiff = big, .data = "0000:00:00 00:00:00"})).data,
          std::nullopt);
      const Bytes com_original = em_tiff(q, OpcoesTiff{.big_endian = be,
                                                       .bigtiff = big,
                                                       .data = "1999:01:01 00:00:00",
                                                       .data_original = "2001:02:03 04:05:06\0\0"});
      EXPECT_EQ(abrir_ok(com_original).data, d);
    }
  // Neither a BMP nor a JPEG without EXIF has a date.
  EXPECT_EQ(abrir_ok(em_bmp(q)).data, std::nullopt);
  EXPECT_EQ(abrir_ok(em_jpeg(q)).data, std::nullopt);
  // Empty input and bytes that are no picture give no date, without an error.
  EXPECT_EQ(data_exif({}), std::nullopt);
  const Bytes lixo = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(data_exif(sp(lixo)), std::nullopt);
}

// --- Recognition and broken input ------------------------------------------

TEST(AbrirFoto, ConteudoQueNaoEFotoEErroDeFormato) {
  // A complete 1 × 1 GIF: a real picture in a format that is not supported.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 4,
                     1,   0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0, 0, 2, 2,    0x44, 1,    0,    0x3B};
  const std::string t = "isto nao e uma foto\n";
  const Bytes texto(t.begin(), t.end());
  // Just the opening signatures of JPEG, PNG, TIFF and WebP, with nothing after them.
  const Bytes sinais_cortados[] = {
      {0xFF, 0xD8}, {0x89, 'P', 'N', 'G'}, {'I', 'I', '*'}, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}};
  // Includes empty input.
  for (const Bytes& b : {gif, texto, Bytes{}}) {
    const auto r = abrir_foto(sp(b));
    ASSERT_FALSE(r);
    EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato")) << r.error();
  }
  for (const Bytes& b : sinais_cortados) {
    const auto r = abrir_foto(sp(b));
    ASSERT_FALSE(r);
    EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato")) << r.error();
  }
}

namespace {

// Small valid files of every format, with noise so that the pixel data
// dominates the file.
std::vector<std::pair<const char*, Bytes>> arquivos_validos() {
  // 32 × 24 noise, seed 9, with a 4-channel copy for the WebP with alpha.
  const Quadro q = quadro_aleatorio(32, 24, 3, 9);
  const Quadro q4 = quadro_aleatorio(32, 24, 4, 9);
  // rle_literal codes the picture as literal runs; the RLE4 case uses a negative height, so rows
  // are top-down.
  return {{"jpeg", em_jpeg(q, 90)},
          {"png", em_png(q, PNG_COLOR_TYPE_RGB, 8)},
          {"png 16", em_png(quadro_aleatorio(32, 24, 2, 9, 65535), PNG_COLOR_TYPE_GRAY_ALPHA, 16)},
          {"tiff", em_tiff(q)},
          {"tiff float", em_tiff(q, OpcoesTiff{.bits = 32})},
          {"webp", em_webp(q4)},
          {"bmp", em_bmp(q)},
          {"bmp rle8", em_bmp_rle(32, 24, 8, rle_literal(32, 24, 8, 9))},
          {"bmp rle4", em_bmp_rle(32, -24, 4, rle_literal(32, 24, 4, 9))}};
}

}  // namespace

// Any prefix of a valid file either opens or fails with one of the two
// messages; cut in the middle, it fails.
TEST(AbrirFoto, ArquivosTruncados) {
  for (const auto& [nome, arq] : arquivos_validos()) {
    SCOPED_TRACE(nome);
    // Every length up to 64 bytes, where the headers lie, then every 7th. A failure may carry only
    // the two known messages.
    for (std::size_t n = 0; n < arq.size(); n += (n < 64 ? 1 : 7)) {
      const Bytes cortado(arq.begin(), arq.begin() + std::ptrdiff_t(n));
      const auto r = abrir_foto(sp(cortado));
      if (!r) {
        EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato") || eh_mensagem(r.error(), "erro-nao-abre")) << r.error();
      }
    }
    // These cuts, including the empty file, must always fail.
    for (double f : {0.0, 0.1, 0.5, 0.8}) {
      const Bytes cortado(arq.begin(), arq.begin() + std::ptrdiff_t(arq.size() * f));
      EXPECT_FALSE(abrir_foto(sp(cortado))) << "cut at " << f;
    }
  }
}

// Pixels that fail after a good header: erro-nao-abre, with the decoder's reason.
TEST(AbrirFoto, PixelsQueNaoDecodificamENaoAbre) {
  for (const auto& [nome, arq] : arquivos_validos()) {
    SCOPED_TRACE(nome);
    const std::string_view n(nome);
    if (n.starts_with("tiff")) continue;  // libtiff keeps its directory at the end: a cut file loses its header
    const Bytes cortado(arq.begin(), arq.begin() + std::ptrdiff_t(arq.size() * 0.8));
    const auto r = abrir_foto(sp(cortado));
    ASSERT_FALSE(r);
    // razao receives the decoder's reason from the message.
    std::string razao;
    EXPECT_TRUE(eh_mensagem(r.error(), "erro-nao-abre", &razao)) << r.error();
  }
  // A TIFF whose compressed strips are damaged.
  Bytes t = em_tiff(quadro_aleatorio(32, 24, 3, 9));
  // Bytes from 16 to the middle become 0xFF, wrecking the strip data while the directory at the
  // end survives.
  std::fill(t.begin() + 16, t.begin() + std::ptrdiff_t(t.size() / 2), 0xFF);
  const auto r = abrir_foto(sp(t));
  ASSERT_FALSE(r);
  EXPECT_TRUE(eh_mensagem(r.error(), "erro-nao-abre")) << r.error();
}

TEST(AbrirFoto, LixoDepoisDaAssinatura) {
  // Seeded, so the random tails are the same on every run.
  std::mt19937 g(5);
  const Bytes sinais[] = {
      {0xFF, 0xD8, 0xFF}, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},           {'I', 'I', '*', 0},
      {'M', 'M', 0, '*'}, {'R', 'I', 'F', 'F', 0xF0, 0, 0, 0, 'W', 'E', 'B', 'P'}, {'B', 'M'}};
  // Twenty rounds of 2000 random bytes after each signature. Opening is allowed; failing must use
  // one of the two messages.
  for (const Bytes& s : sinais)
    for (int rodada = 0; rodada < 20; ++rodada) {
      Bytes b = s;
      for (int i = 0; i < 2000; ++i) b.push_back(std::uint8_t(g()));
      const auto r = abrir_foto(sp(b));
      if (!r) {
        EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato") || eh_mensagem(r.error(), "erro-nao-abre")) << r.error();
      }
    }
}

namespace {

// A PNG whose IHDR claims 100000 × 100000 RGB at 8 bits, followed by a tiny IDAT.
Bytes png_gigante() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  // PNG stores width and height big-endian.
  for (std::uint32_t v : {100000u, 100000u})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  for (const Bytes& c :
       {pedaco_png("IHDR", ihdr), pedaco_png("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}),
        pedaco_png("IEND", {})})
    b.insert(b.end(), c.begin(), c.end());
  return b;
}

// The first SOF0 marker (0xFF 0xC0) is followed by length (2 bytes) and precision (1), so height
// sits at +5..+6 and width at +7..+8.
Bytes jpeg_gigante() {
  // A real JPEG whose frame header claims 65000 x 65000.
  Bytes b = em_jpeg(quadro_suave(16, 16, 3));
  for (std::size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = b[i + 7] = 65000 >> 8;
      b[i + 6] = b[i + 8] = 65000 & 0xFF;
      break;
    }
  return b;
}

// 100000 x 100000 RGB, one strip.
Bytes tiff_gigante() { return tiff_a_mao(100000, 100000, 8, COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 3000000000u, 200); }

// The chunk size is 5, an odd number, so RIFF pads it to 6. The RIFF size is 4 ("WEBP") + 8 (chunk
// header) + 6.
Bytes webp_gigante() {
  // Lossless header: 16384 x 16384 with alpha (1 GiB decoded).
  Bytes b = {'R', 'I', 'F', 'F'};
  le32(b, 4 + 8 + 6);
  b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  le32(b, 5);
  // VP8L keeps width − 1 and height − 1 in 14 bits each, then the alpha flag at bit 28.
  const std::uint32_t bits = (16383u) | (16383u << 14) | (1u << 28);
  b.push_back(0x2F);
  le32(b, bits);
  // The padding byte of the odd-sized chunk.
  b.push_back(0);
  return b;
}

// A header claiming 100000 × 100000, followed by only 64 zero bytes.
Bytes bmp_gigante() {
  Bytes b = bmp_cabecalho(100000, 100000, 0);
  b.resize(b.size() + 64, 0);
  return b;
}

}  // namespace

// Headers that claim more than the memory budget are refused from the header
// alone (a 30 GB allocation would not fail politely under the sanitizers).
TEST(AbrirFoto, DimensoesAbsurdasSaoErroDeFormato) {
  // Each must be refused from its header, before any pixel buffer is reserved.
  const std::pair<const char*, Bytes> casos[] = {{"png", png_gigante()},
                                                 {"jpeg", jpeg_gigante()},
                                                 {"tiff", tiff_gigante()},
                                                 {"webp", webp_gigante()},
                                                 {"bmp", bmp_gigante()}};
  for (const auto& [nome, b] : casos) {
    SCOPED_TRACE(nome);
    const auto r = abrir_foto(sp(b));
    ASSERT_FALSE(r);
    EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato")) << r.error();
  }
}

// --- eh_foto ------------------------------------------------------------------

TEST(EhFoto, PelaExtensao) {
  // Case does not matter for ASCII letters. "..jpg" has an extension, while ".png" alone, "foto.",
  // a trailing slash and a trailing space do not count.
  const std::pair<const char*, bool> casos[] = {
      {"/fotos/avó.JPG", true}, {"scan.Tiff", true}, {"a/b.jpe", true},
      {"x.jpeg", true},         {"x.png", true},     {"x.tif", true},
      {"x.BMP", true},          {"x.WebP", true},    {"..jpg", true},
      {"foto.jpeg.txt", false}, {"foto.", false},    {".png", false},
      {"foto", false},          {"foto.gif", false}, {"..", false},
      {"pasta/", false},        {"", false},         {"pasta.jpg/", false},
      {"x.JPĜ", false},         {"x.jpg ", false},
  };
  for (const auto& [p, e] : casos) EXPECT_EQ(eh_foto(p), e) << p;
  // An extension that is not valid UTF-8.
  EXPECT_FALSE(eh_foto(std::filesystem::path(std::string("x.jp\xFF"))));
  // A file name that is not valid UTF-8 still counts when its extension is .png.
  EXPECT_TRUE(eh_foto(std::filesystem::path(std::string("\xFF\xFE.png"))));
}

// Photos opened on several threads at once (thumbnails while a batch runs)
// come out as they do one at a time.
TEST(AbrirFoto, VariasAoMesmoTempo) {
  const Quadro q = quadro_aleatorio(40, 30, 3, 21);
  const std::vector<Etiqueta> e = {{"Exif.Image.Orientation", "6"}, ascii(ORIGINAL, "2001:02:03 04:05:06")};
  const std::vector<Bytes> arquivos = {com_exif(em_jpeg(q), e), com_exif(em_png(q, PNG_COLOR_TYPE_RGB, 16), e),
                                       com_exif(em_tiff(q), e), com_exif(em_webp(q), e), em_bmp(q)};
  std::vector<std::vector<float>> sozinho;
  // Reference results are decoded on one thread before any thread starts.
  for (const auto& a : arquivos) sozinho.push_back(abrir_ok(a).imagem.dados);
  std::vector<std::thread> ts;
  std::atomic<int> diferentes{0};
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int rodada = 0; rodada < 5; ++rodada)
        for (std::size_t i = 0; i < arquivos.size(); ++i) {
          const auto r = abrir_foto(sp(arquivos[i]));
          // The first four files carry EXIF, so they must also return a date; the BMP at index 4
          // has none.
          if (!r || r->imagem.dados != sozinho[i] || (i < 4 && !r->data)) ++diferentes;
        }
    });
  for (auto& t : ts) t.join();
  // Every thread, round and file must match its single-threaded result.
  EXPECT_EQ(diferentes.load(), 0);
}
