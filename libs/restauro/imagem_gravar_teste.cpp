/*
 * Tests the image writers: float pixels to 8-bit, the exact bytes of the JPEG writer (markers,
 * JFIF header, quantization and Huffman tables, EXIF and XMP segments, size refusals), the PNG
 * writer's chunk order and CRCs, and thumbnails. Helpers in the anonymous namespaces read
 * big-endian fields and walk JPEG markers and PNG chunks, so tests can check offsets byte by byte.
 * Several tests write once with metadata and once without, then cut the extra segment out to show
 * the rest is unchanged. The very large PNG case runs through teste::em_processo_novo, which
 * reports failure as a non-empty string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "teste/imagem_amostras.hpp"
#include "teste/isolado.hpp"
#include "restauro/imagem.hpp"

using namespace restauro;
using namespace amostras;

namespace {

std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

// Records a non-fatal failure with the writer's message and returns empty bytes, so the test goes
// on and its later size checks fail instead of crashing on a missing value.
Bytes ok(std::expected<Bytes, std::string> r) {
  if (!r) ADD_FAILURE() << r.error();
  return r ? std::move(*r) : Bytes{};
}

// Big-endian reads with no bounds check: i + 1 (or i + 3 for be32) must lie inside b.
std::uint32_t be16(const Bytes& b, std::size_t i) { return std::uint32_t(b[i]) << 8 | b[i + 1]; }
std::uint32_t be32(const Bytes& b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }

// JPEG markers in order, each with its offset (up to the scan).
struct Marcador {
  std::uint8_t tipo;
  std::size_t pos, comprimento;  // comprimento: whole segment, marker included
};
// Starts at 2, just past SOI. Stops at a byte that is not 0xFF, at fewer than 4 bytes left, or at
// SOS, since entropy-coded data follow SOS without a length field.
std::vector<Marcador> marcadores(const Bytes& b) {
  std::vector<Marcador> r;
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    // The length field counts itself but not the two marker bytes: an APP0 whose field is 16 gets
    // comprimento 18, so at pos 2 the next marker is read at 20.
    const std::size_t n = be16(b, i + 2) + 2;
    r.push_back({b[i + 1], i, n});
    if (b[i + 1] == 0xDA) break;
    i += n;
  }
  return r;
}

// pos + n must not exceed b.size().
Bytes trecho(const Bytes& b, std::size_t pos, std::size_t n) {
  return Bytes(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + n));
}

std::string texto(const Bytes& b, std::size_t pos, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + pos, n);
}

// With its NUL the namespace takes 29 bytes, so an XMP segment is 2 marker + 2 length + 29 +
// packet bytes, the 33 the tests expect.
const std::string NS_XMP = "http://ns.adobe.com/xap/1.0/";

}  // namespace

// --- 8-bit conversion ---------------------------------------------------------

TEST(ParaRgb8, LimitaArredondaEMantemOrdem) {
  Imagem im(2, 2);
  // clang-format off
  im.dados = {-0.2f, 0.0f, 0.5f, 1.0f, 1.7f, std::numeric_limits<float>::quiet_NaN(),
              0.1f, 0.2f, 0.3f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0.998f};
  // clang-format on
  const Imagem8 r = para_rgb8(im);
  EXPECT_EQ(r.largura, 2u);
  EXPECT_EQ(r.altura, 2u);
  // Traced: -0.2, NaN and -inf give 0; 1.7 and +inf give 255; 0.5 x 255 = 127.5 gives 128 and 0.1
  // x 255 = 25.5 gives 26 (halves away from zero); 0.998 x 255 = 254.49 gives 254.
  EXPECT_EQ(r.dados, (std::vector<std::uint8_t>{0, 0, 128, 255, 255, 0, 26, 51, 77, 0, 255, 254}));
}

// Values whose product by 255 lies just below a half: adding 0.5 in float
// rounds the sum up to the next whole number; the exact product must not.
TEST(ParaRgb8, ArredondaOProdutoExato) {
  auto de_bits = [](std::uint32_t b) { return std::bit_cast<float>(b); };
  const float quase_meio = de_bits(0x3b008080);  // 0.001960784197f, x 255 = 0.49999997
  const std::pair<float, std::uint8_t> casos[] = {
      {quase_meio, 0},
      {std::nextafter(quase_meio, 1.0f), 1},
      {0.5f, 128},                 // 127.5: half away from zero
      {de_bits(0x3f0a0a0a), 137},  // 137.49999...
      {de_bits(0x3f787878), 247},  // 247.49999...
      {std::nextafter(de_bits(0x3f787878), 1.0f), 248},
      {1.0f / 255.0f, 1},
      {std::numeric_limits<float>::denorm_min(), 0},
      {std::nextafter(1.0f, 0.0f), 255},
  };
  // One row of one pixel per case, the same value in all three channels, so every channel of every
  // case is checked.
  Imagem im(static_cast<std::uint32_t>(std::size(casos)), 1);
  for (std::size_t i = 0; i < std::size(casos); ++i)
    im.dados[i * 3] = im.dados[i * 3 + 1] = im.dados[i * 3 + 2] = casos[i].first;
  const Imagem8 r = para_rgb8(im);
  for (std::size_t i = 0; i < std::size(casos); ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(int(r.dados[i * 3 + c]), int(casos[i].second)) << "value " << casos[i].first << " channel " << c;
}

// --- JPEG -------------------------------------------------------------------

TEST(GravarJpeg, EstruturaSemDataNemPacote) {
  const Bytes j = ok(gravar_jpeg(imagem_teste(19, 11), 95, std::nullopt, std::nullopt));
  ASSERT_GE(j.size(), 20u);
  EXPECT_EQ(trecho(j, 0, 2), (Bytes{0xFF, 0xD8}));
  const auto m = marcadores(j);
  ASSERT_GE(m.size(), 3u);
  // JFIF 1.02, no density unit, density 1 x 1, no thumbnail.
  EXPECT_EQ(m[0].tipo, 0xE0);
  EXPECT_EQ(trecho(j, m[0].pos + 4, 14), (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  int dqt = 0, dht = 0;
  std::vector<std::size_t> tamanhos_dht;
  // Also checks that no marker before the scan is APP1 or a progressive frame.
  for (const auto& k : m) {
    EXPECT_NE(k.tipo, 0xE1) << "no APP1 without date or packet";
    EXPECT_NE(k.tipo, 0xC2) << "baseline, not progressive";
    if (k.tipo == 0xDB) ++dqt;
    if (k.tipo == 0xC4) {
      ++dht;
      tamanhos_dht.push_back(k.comprimento);
    }
    if (k.tipo == 0xC0) {
      // Three components, each sampled 1 x 1 (4:4:4).
      EXPECT_EQ(j[k.pos + 9], 3);
      // 0x11 packs horizontal and vertical sampling factors of 1 each; component entries are 3
      // bytes apart, starting 11 bytes into SOF0.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(j[k.pos + 11 + c * 3], 0x11) << "component " << c;
    }
  }
  EXPECT_GE(dqt, 1);
  // The four standard tables (12 + 162 symbols each pair), not tables fitted to the picture.
  EXPECT_EQ(tamanhos_dht,
            (std::vector<std::size_t>{2 + 2 + 17 + 12, 2 + 2 + 17 + 162, 2 + 2 + 17 + 12, 2 + 2 + 17 + 162}));
}

// Annex K tables scaled by the IJG rule: factor 200 - 2q, (e * f + 50) / 100, 1..255.
TEST(GravarJpeg, TabelasDeQuantizacaoIjg) {
  static const int lum[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                              14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                              18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const int cro[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                              99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  for (int q : {85, 88, 95}) {
    SCOPED_TRACE(q);
    const Bytes j = ok(gravar_jpeg(imagem_teste(8, 8), std::uint8_t(q), std::nullopt, std::nullopt));
    std::map<int, std::vector<int>> tabelas;
    for (const auto& m : marcadores(j)) {
      if (m.tipo != 0xDB) continue;
      // A DQT segment may hold several tables: each is one precision/id byte followed by 64
      // values, hence the step of 65.
      for (std::size_t i = m.pos + 4; i + 65 <= m.pos + m.comprimento; i += 65) {
        ASSERT_EQ(j[i] >> 4, 0) << "8-bit tables (baseline)";
        // The low nibble is the table id; keying the map by it accepts the two tables either in
        // one segment or in two.
        tabelas[j[i] & 15] = std::vector<int>(j.begin() + std::ptrdiff_t(i + 1), j.begin() + std::ptrdiff_t(i + 65));
      }
    }
    ASSERT_EQ(tabelas.size(), 2u);
    // Worked: q = 85 gives f = 30, so the first luminance entry 16 becomes (480 + 50) / 100 = 5; q
    // = 95 gives f = 10 and (160 + 50) / 100 = 2.
    const int f = 200 - 2 * q;
    for (int k = 0; k < 64; ++k) {
      // Tables are stored in zigzag order, so entry k is compared with the natural-order value at
      // zigzag[k].
      EXPECT_EQ(tabelas[0][k], std::clamp((lum[zigzag[k]] * f + 50) / 100, 1, 255)) << k;
      EXPECT_EQ(tabelas[1][k], std::clamp((cro[zigzag[k]] * f + 50) / 100, 1, 255)) << k;
    }
  }
}

TEST(GravarJpeg, SegmentosDepoisDoApp0) {
  const Imagem im = imagem_teste(16, 8);
  const DataHora data{1931, 3, 2, 14, 5, 9};
  const std::string pacote = "<x>pacote</x>";
  const Bytes puro = ok(gravar_jpeg(im, 90, std::nullopt, std::nullopt));
  const Bytes com_data = ok(gravar_jpeg(im, 90, std::nullopt, data));
  const Bytes com_ambos = ok(gravar_jpeg(im, 90, pacote, data));
  const Bytes com_pacote = ok(gravar_jpeg(im, 90, pacote, std::nullopt));

  // Date only: SOI, APP0 (20 bytes), then the 106-byte EXIF segment, then the encoder's tables.
  ASSERT_EQ(com_data.size(), puro.size() + 106);
  EXPECT_EQ(trecho(com_data, 0, 20), trecho(puro, 0, 20));
  EXPECT_EQ(trecho(com_data, 20, 4), (Bytes{0xFF, 0xE1, 0x00, 0x68}));
  EXPECT_EQ(trecho(com_data, 20, 106), segmento_exif(data));
  // Everything after the EXIF segment equals the plain file after its APP0, so a date only inserts
  // bytes; the next marker is DQT.
  EXPECT_EQ(trecho(com_data, 126, com_data.size() - 126), trecho(puro, 20, puro.size() - 20));
  EXPECT_EQ(com_data[126], 0xFF);
  EXPECT_EQ(com_data[127], 0xDB);

  // Both: EXIF before XMP.
  const Bytes xmp = segmento_xmp(pacote);
  ASSERT_EQ(com_ambos.size(), puro.size() + 106 + xmp.size());
  EXPECT_EQ(trecho(com_ambos, 20, 106), segmento_exif(data));
  // XMP follows EXIF directly at 126; without a date it takes EXIF's place at 20.
  EXPECT_EQ(trecho(com_ambos, 126, xmp.size()), xmp);
  EXPECT_EQ(trecho(com_pacote, 20, xmp.size()), xmp);
}

TEST(GravarJpeg, SegmentoExifExato) {
  const Bytes s = segmento_exif(DataHora{1931, 3, 2, 14, 5, 9});
  ASSERT_EQ(s.size(), 106u);
  const std::string d = "1931:03:02 14:05:09";
  // TIFF offsets count from the "II" at segment byte 10. IFD0 is 2 + 12 + 4 bytes from 8, so the
  // Exif IFD starts at 26; it spans 2 + 2 x 12 + 4 = 30 bytes, putting the first 20-byte string at
  // 56 and the second at 76, ending at 96, and 96 + 10 = 106.
  Bytes e = {0xFF, 0xE1, 0x00, 0x68, 'E', 'x', 'i', 'f', 0,  0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
             1,    0,                                                                         // one entry
             0x69, 0x87, 4,    0,    1,   0,   0,   0,   26, 0, 0,   0,  // Exif IFD pointer -> 26
             0,    0,    0,    0,                                        // no next IFD
             2,    0,                                                    // two entries
             0x03, 0x90, 2,    0,    20,  0,   0,   0,   56, 0, 0,   0,  // DateTimeOriginal -> 56
             0x04, 0x90, 2,    0,    20,  0,   0,   0,   76, 0, 0,   0,  // DateTimeDigitized -> 76
             0,    0,    0,    0};
  for (int i = 0; i < 2; ++i) {
    e.insert(e.end(), d.begin(), d.end());
    e.push_back(0);
  }
  EXPECT_EQ(s, e);
}

TEST(GravarJpeg, SegmentoXmp) {
  // 65504 is the largest packet: 65504 + 31 = 65535, the most a 16-bit length field holds; 65505
  // is refused below.
  for (std::size_t n : {0u, 1u, 1000u, 65504u}) {
    const std::string p(n, 'x');
    const Bytes s = segmento_xmp(p);
    ASSERT_EQ(s.size(), n + 33);
    EXPECT_EQ(be16(s, 0), 0xFFE1u);
    EXPECT_EQ(be16(s, 2), n + 31);
    EXPECT_EQ(texto(s, 4, 29), NS_XMP + std::string(1, '\0'));
    EXPECT_EQ(texto(s, 33, n), p);
  }
}

// What JPEG cannot hold comes back as a failure value, not a crash.
TEST(GravarJpeg, RecusasComoValor) {
  // 65500 per side is accepted; the cases below go one past it, or have a zero side.
  EXPECT_TRUE(gravar_jpeg(imagem_teste(65500, 1), 85, std::nullopt, std::nullopt));
  for (auto [w, h] : {std::pair{65501u, 1u}, {1u, 70000u}, {0u, 0u}, {0u, 5u}}) {
    Imagem im;
    im.largura = w;
    im.altura = h;
    // The pixel buffer always matches the stated size, so only the dimensions can be what is
    // refused.
    im.dados.assign(std::size_t(w) * h * 3, 0.5f);
    const auto r = gravar_jpeg(im, 85, std::nullopt, std::nullopt);
    ASSERT_FALSE(r) << w << "x" << h;
    EXPECT_FALSE(r.error().empty());
  }
  const Imagem pequena = imagem_teste(4, 4);
  EXPECT_TRUE(gravar_jpeg(pequena, 95, std::string(65504, 'x'), std::nullopt));
  EXPECT_FALSE(gravar_jpeg(pequena, 95, std::string(65505, 'x'), std::nullopt));
}

// --- PNG --------------------------------------------------------------------

namespace {
// Chunk types in order, checking every CRC.
std::vector<std::string> pedacos(const Bytes& b) {
  // Starts after the 8-byte signature. Each chunk is length, type, data, CRC, so it takes n + 12
  // bytes; its CRC covers the type and data, hence the start at i + 4 over n + 4 bytes.
  std::vector<std::string> r;
  std::size_t i = 8;
  while (i + 12 <= b.size()) {
    const std::size_t n = be32(b, i);
    const uLong crc = crc32(0, b.data() + i + 4, uInt(n + 4));
    EXPECT_EQ(be32(b, i + 8 + n), std::uint32_t(crc)) << "CRC of " << texto(b, i + 4, 4);
    r.push_back(texto(b, i + 4, 4));
    i += n + 12;
  }
  // The walk must land exactly on the end: no trailing bytes and no cut chunk.
  EXPECT_EQ(i, b.size());
  return r;
}
}  // namespace

TEST(GravarPng, ITxtDepoisDoIhdrEPixelsIntactos) {
  const Imagem im = imagem_teste(23, 9);
  const std::string pacote = "<x:xmpmeta>á \"quoted\"</x:xmpmeta>";
  const Bytes p = ok(gravar_png(im, pacote));
  ASSERT_GT(p.size(), 33u);
  EXPECT_EQ(trecho(p, 0, 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  // IHDR: 23 x 9, 8-bit, RGB, compression 0, filter 0, no interlace.
  EXPECT_EQ(trecho(p, 8, 8), (Bytes{0, 0, 0, 13, 'I', 'H', 'D', 'R'}));
  EXPECT_EQ(be32(p, 16), 23u);
  EXPECT_EQ(be32(p, 20), 9u);
  EXPECT_EQ(trecho(p, 24, 5), (Bytes{8, 2, 0, 0, 0}));
  // iTXt at 33.
  EXPECT_EQ(be32(p, 33), 22 + pacote.size());
  EXPECT_EQ(texto(p, 37, 4), "iTXt");
  EXPECT_EQ(texto(p, 41, 22), std::string("XML:com.adobe.xmp\0\0\0\0\0", 22));
  EXPECT_EQ(texto(p, 63, pacote.size()), pacote);
  const auto tipos = pedacos(p);
  ASSERT_GE(tipos.size(), 4u);
  EXPECT_EQ(tipos[0], "IHDR");
  EXPECT_EQ(tipos[1], "iTXt");
  EXPECT_EQ(tipos.back(), "IEND");
  for (std::size_t i = 2; i + 1 < tipos.size(); ++i) EXPECT_EQ(tipos[i], "IDAT") << "no optional chunk";
  // The pixels read back exactly as their 8-bit values.
  const auto aberta = abrir_foto(sp(p));
  ASSERT_TRUE(aberta) << aberta.error();
  const Imagem8 rgb = para_rgb8(im);
  // Reopened floats must equal the 8-bit values over 255, so the PNG stores exactly para_rgb8's
  // bytes.
  for (std::size_t i = 0; i < rgb.dados.size(); ++i) ASSERT_FLOAT_EQ(aberta->imagem.dados[i], rgb.dados[i] / 255.0f);
}

// With a date, the JPEG's EXIF block (without its "Exif" header) goes into
// one eXIf chunk after the iTXt and before the image data; the rest of the
// file is what it is without a date.
TEST(GravarPng, DataNumPedacoExifAntesDosPixels) {
  const Imagem im = imagem_teste(23, 9);
  const DataHora data{1931, 3, 2, 14, 5, 9};
  const Bytes com = ok(gravar_png(im, "<x/>", data));
  const Bytes sem = ok(gravar_png(im, "<x/>"));
  const auto tipos = pedacos(com);
  ASSERT_GE(tipos.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(tipos.begin(), tipos.begin() + 3),
            (std::vector<std::string>{"IHDR", "iTXt", "eXIf"}));
  EXPECT_EQ(std::count(tipos.begin(), tipos.end(), "eXIf"), 1);
  // Worked: 33 + 12 + 22 + 4 = 71 for the packet "<x/>".
  const std::size_t pos = 33 + 12 + 22 + 4;  // after IHDR and the iTXt of a 4-byte packet
  const Bytes app1 = segmento_exif(data);
  // Skips the marker, the length field and "Exif" with its two NULs (10 bytes), leaving the block
  // from the TIFF header on.
  const Bytes bloco(app1.begin() + 10, app1.end());
  EXPECT_EQ(be32(com, pos), bloco.size());
  EXPECT_EQ(texto(com, pos + 4, 4), "eXIf");
  EXPECT_EQ(trecho(com, pos + 8, bloco.size()), bloco);
  Bytes tirado = com;
  // Cutting the whole chunk, 12 bytes of framing plus the block, must give back the dateless file
  // byte for byte.
  tirado.erase(tirado.begin() + std::ptrdiff_t(pos), tirado.begin() + std::ptrdiff_t(pos + 12 + bloco.size()));
  EXPECT_EQ(tirado, sem);
}

TEST(GravarPng, ImagemSemPixelsEFalhaComoValor) { EXPECT_FALSE(gravar_png(Imagem{}, "x")); }

// libpng's default limit of 1,000,000 pixels per side also applies to
// writing; the format itself allows 2^31 - 1. Run apart, since the fault
// ended the process.
TEST(GravarPng, TodoTamanhoQueOFormatoAdmite) {
  teste::em_processo_novo([]() -> std::string {
    for (auto [w, h] : {std::pair{1'000'001u, 1u}, {1u, 1'000'001u}, {1'000'001u, 2u}}) {
      const auto png = gravar_png(imagem_teste(w, h), "<x/>");
      if (!png) return fmt::format("{}x{}: {}", w, h, png.error());
      const auto a = abrir_foto(sp(*png));
      if (!a) return fmt::format("{}x{} does not reopen: {}", w, h, a.error());
      if (a->imagem.largura != w || a->imagem.altura != h) return fmt::format("{}x{} reopened at another size", w, h);
      // Checks the last pixel, which lies beyond the first million along the long side.
      if (std::abs(a->imagem.pixel(w - 1, h - 1)[2] - 128.0f / 255) > 1e-6f) return "pixels changed";
    }
    return "";
  });
}

// --- Thumbnails -----------------------------------------------------------------

TEST(GerarMiniatura, NoMaximo320) {
  // Worked: 200 x 100 already fits and is kept; 4000 x 3000 gives 320 x 240; 100 x 900 gives 100 x
  // 320 / 900 = 35.6, rounded to 36.
  for (auto [w, h, ew, eh] :
       {std::array{200u, 100u, 200u, 100u}, {4000u, 3000u, 320u, 240u}, {100u, 900u, 36u, 320u}}) {
    const Bytes m = ok(gerar_miniatura(imagem_teste(w, h)));
    const auto a = abrir_foto(sp(m));
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->imagem.largura, ew);
    EXPECT_EQ(a->imagem.altura, eh);
    // Marker 1 is the one right after APP0; DQT there shows the thumbnail carries no metadata
    // segment.
    EXPECT_EQ(marcadores(m)[1].tipo, 0xDB) << "no metadata segment";
  }
}
