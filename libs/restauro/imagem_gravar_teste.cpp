#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "teste/imagem_amostras.hpp"
#include "teste/isolado.hpp"
#include "nucleo/frases.hpp"
#include "restauro/imagem.hpp"
#include "restauro/processo.hpp"

using namespace restauro;
using namespace amostras;

namespace {

std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

Imagem imagem_teste(std::uint32_t w, std::uint32_t h) {
  Imagem im(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = im.pixel(x, y);
      p[0] = float(x) / float(w);
      p[1] = float(y) / float(h);
      p[2] = 0.5f;
    }
  return im;
}

Bytes ok(std::expected<Bytes, std::string> r) {
  if (!r) ADD_FAILURE() << r.error();
  return r ? std::move(*r) : Bytes{};
}

std::uint32_t be16(const Bytes& b, std::size_t i) { return std::uint32_t(b[i]) << 8 | b[i + 1]; }
std::uint32_t be32(const Bytes& b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }

// JPEG markers in order, each with its offset (up to the scan).
struct Marcador {
  std::uint8_t tipo;
  std::size_t pos, comprimento;  // comprimento: whole segment, marker included
};
std::vector<Marcador> marcadores(const Bytes& b) {
  std::vector<Marcador> r;
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const std::size_t n = be16(b, i + 2) + 2;
    r.push_back({b[i + 1], i, n});
    if (b[i + 1] == 0xDA) break;
    i += n;
  }
  return r;
}

Bytes trecho(const Bytes& b, std::size_t pos, std::size_t n) { return Bytes(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + n)); }

std::string texto(const Bytes& b, std::size_t pos, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + pos, n);
}

const std::string kNsXmp = "http://ns.adobe.com/xap/1.0/";

}  // namespace

// --- 8-bit conversion ---------------------------------------------------------

TEST(ParaRgb8, LimitaArredondaEMantemOrdem) {
  Imagem im(2, 2);
  im.dados = {-0.2f, 0.0f, 0.5f, 1.0f, 1.7f, std::numeric_limits<float>::quiet_NaN(),
              0.1f, 0.2f, 0.3f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0.998f};
  const Imagem8 r = para_rgb8(im);
  EXPECT_EQ(r.largura, 2u);
  EXPECT_EQ(r.altura, 2u);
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
      {0.5f, 128},                    // 127.5: half away from zero
      {de_bits(0x3f0a0a0a), 137},     // 137.49999...
      {de_bits(0x3f787878), 247},     // 247.49999...
      {std::nextafter(de_bits(0x3f787878), 1.0f), 248},
      {1.0f / 255.0f, 1},
      {std::numeric_limits<float>::denorm_min(), 0},
      {std::nextafter(1.0f, 0.0f), 255},
  };
  Imagem im(static_cast<std::uint32_t>(std::size(casos)), 1);
  for (std::size_t i = 0; i < std::size(casos); ++i) im.dados[i * 3] = im.dados[i * 3 + 1] = im.dados[i * 3 + 2] = casos[i].first;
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
      for (int c = 0; c < 3; ++c) EXPECT_EQ(j[k.pos + 11 + c * 3], 0x11) << "component " << c;
    }
  }
  EXPECT_GE(dqt, 1);
  // The four standard tables (12 + 162 symbols each pair), not tables fitted to the picture.
  EXPECT_EQ(tamanhos_dht, (std::vector<std::size_t>{2 + 2 + 17 + 12, 2 + 2 + 17 + 162, 2 + 2 + 17 + 12, 2 + 2 + 17 + 162}));
}

// Annex K tables scaled by the IJG rule: factor 200 - 2q, (e * f + 50) / 100, 1..255.
TEST(GravarJpeg, TabelasDeQuantizacaoIjg) {
  static const int lum[64] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
                              14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
                              18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
                              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const int cro[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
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
      for (std::size_t i = m.pos + 4; i + 65 <= m.pos + m.comprimento; i += 65) {
        ASSERT_EQ(j[i] >> 4, 0) << "8-bit tables (baseline)";
        tabelas[j[i] & 15] = std::vector<int>(j.begin() + std::ptrdiff_t(i + 1), j.begin() + std::ptrdiff_t(i + 65));
      }
    }
    ASSERT_EQ(tabelas.size(), 2u);
    const int f = 200 - 2 * q;
    for (int k = 0; k < 64; ++k) {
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
  EXPECT_EQ(trecho(com_data, 126, com_data.size() - 126), trecho(puro, 20, puro.size() - 20));
  EXPECT_EQ(com_data[126], 0xFF);
  EXPECT_EQ(com_data[127], 0xDB);

  // Both: EXIF before XMP.
  const Bytes xmp = segmento_xmp(pacote);
  ASSERT_EQ(com_ambos.size(), puro.size() + 106 + xmp.size());
  EXPECT_EQ(trecho(com_ambos, 20, 106), segmento_exif(data));
  EXPECT_EQ(trecho(com_ambos, 126, xmp.size()), xmp);
  EXPECT_EQ(trecho(com_pacote, 20, xmp.size()), xmp);
}

TEST(GravarJpeg, SegmentoExifExato) {
  const Bytes s = segmento_exif(DataHora{1931, 3, 2, 14, 5, 9});
  ASSERT_EQ(s.size(), 106u);
  const std::string d = "1931:03:02 14:05:09";
  Bytes e = {0xFF, 0xE1, 0x00, 0x68, 'E', 'x', 'i', 'f', 0, 0,
             'I', 'I', 42, 0, 8, 0, 0, 0,                    // header, IFD0 at 8
             1, 0,                                           // one entry
             0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0,      // Exif IFD pointer -> 26
             0, 0, 0, 0,                                     // no next IFD
             2, 0,                                           // two entries
             0x03, 0x90, 2, 0, 20, 0, 0, 0, 56, 0, 0, 0,     // DateTimeOriginal -> 56
             0x04, 0x90, 2, 0, 20, 0, 0, 0, 76, 0, 0, 0,     // DateTimeDigitized -> 76
             0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    e.insert(e.end(), d.begin(), d.end());
    e.push_back(0);
  }
  EXPECT_EQ(s, e);
}

TEST(GravarJpeg, SegmentoXmp) {
  for (std::size_t n : {0u, 1u, 1000u, 65504u}) {
    const std::string p(n, 'x');
    const Bytes s = segmento_xmp(p);
    ASSERT_EQ(s.size(), n + 33);
    EXPECT_EQ(be16(s, 0), 0xFFE1u);
    EXPECT_EQ(be16(s, 2), n + 31);
    EXPECT_EQ(texto(s, 4, 29), kNsXmp + std::string(1, '\0'));
    EXPECT_EQ(texto(s, 33, n), p);
  }
}

// What JPEG cannot hold comes back as a failure value, not a crash.
TEST(GravarJpeg, RecusasComoValor) {
  EXPECT_TRUE(gravar_jpeg(imagem_teste(65500, 1), 85, std::nullopt, std::nullopt));
  for (auto [w, h] : {std::pair{65501u, 1u}, {1u, 70000u}, {0u, 0u}, {0u, 5u}}) {
    Imagem im;
    im.largura = w;
    im.altura = h;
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
  std::vector<std::string> r;
  std::size_t i = 8;
  while (i + 12 <= b.size()) {
    const std::size_t n = be32(b, i);
    const uLong crc = crc32(0, b.data() + i + 4, uInt(n + 4));
    EXPECT_EQ(be32(b, i + 8 + n), std::uint32_t(crc)) << "CRC of " << texto(b, i + 4, 4);
    r.push_back(texto(b, i + 4, 4));
    i += n + 12;
  }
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
  for (std::size_t i = 0; i < rgb.dados.size(); ++i) ASSERT_FLOAT_EQ(aberta->imagem.dados[i], rgb.dados[i] / 255.0f);
}

TEST(GravarPng, PngcheckAceita) {
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
  const Bytes p = ok(gravar_png(imagem_teste(40, 30), montar_xmp("1.0", "foto.jpg", {})));
  const auto caminho = arquivo_temporario(".png");
  {
    std::ofstream f(caminho, std::ios::binary);
    f.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
  }
  const std::string cmd = "pngcheck -q '" + caminho.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::remove(caminho);
}

TEST(GravarPng, ImagemSemPixelsEFalhaComoValor) {
  EXPECT_FALSE(gravar_png(Imagem{}, "x"));
}

// --- XMP ----------------------------------------------------------------------

namespace {
Passo passo(std::string_view id, bool ia, bool aplicado) { return Passo{"texto de " + std::string(id), id, ia, aplicado}; }
}  // namespace

TEST(MontarXmp, PacoteExato) {
  const std::vector<Passo> passos = {passo("borda", false, true), passo("riscos", true, true),
                                     passo("rostos", false, false), passo("cor", false, true)};
  const std::string desc = nucleo::frase("xmp-descricao", {{"passos", "borda, riscos, cor"}});
  const std::string esperado =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\">\n"
      "   <xmp:CreatorTool>Ormelle 2.1 &quot;beta&quot;</xmp:CreatorTool>\n"
      "   <Iptc4xmpExt:DigitalSourceType>http://cv.iptc.org/newscodes/digitalsourcetype/"
      "compositeWithTrainedAlgorithmicMedia</Iptc4xmpExt:DigitalSourceType>\n"
      "   <dc:source>Vovó &amp; &lt;vô&gt;'s.jpg</dc:source>\n"
      "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escapar_html(desc) +
      "</rdf:li></rdf:Alt></dc:description>\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  EXPECT_EQ(montar_xmp("2.1 \"beta\"", "Vovó & <vô>'s.jpg", passos), esperado);
}

TEST(MontarXmp, LinhaDeIaEPassosAplicados) {
  const std::string linha_ia = "<Iptc4xmpExt:DigitalSourceType>";
  // AI tools that found nothing to do record steps with ia false: no AI line.
  const std::string sem = montar_xmp("1", "a.png", {passo("riscos", false, false), passo("rostos", false, false)});
  EXPECT_EQ(sem.find(linha_ia), std::string::npos);
  EXPECT_NE(sem.find(escapar_html(nucleo::frase("xmp-descricao", {{"passos", ""}}))), std::string::npos);
  EXPECT_EQ(std::count(sem.begin(), sem.end(), '\n'), 10);
  const std::string com = montar_xmp("1", "a.png", {passo("colorir", true, true)});
  EXPECT_NE(com.find(linha_ia), std::string::npos);
  EXPECT_EQ(std::count(com.begin(), com.end(), '\n'), 11);
  EXPECT_EQ(com.back(), '>');
}

TEST(EscaparHtml, QuatroEntidades) {
  const std::pair<const char*, const char*> casos[] = {
      {"", ""}, {"a'b", "a'b"}, {"&<>\"", "&amp;&lt;&gt;&quot;"}, {"&lt;", "&amp;lt;"}, {"vô ü", "vô ü"}};
  for (const auto& [e, s] : casos) EXPECT_EQ(escapar_html(e), s);
}

// --- Read back by an independent reader --------------------------------------

namespace {

struct Lido {
  std::string original, digitalizada, criador, fonte, descricao, origem_digital;
};

Lido ler_com_exiv2(const Bytes& b) {
  auto img = Exiv2::ImageFactory::open(b.data(), long(b.size()));
  img->readMetadata();
  Lido r;
  auto exif = [&](const char* k) {
    auto it = img->exifData().findKey(Exiv2::ExifKey(k));
    return it == img->exifData().end() ? std::string() : it->toString();
  };
  auto xmp = [&](const char* k) {
    auto it = img->xmpData().findKey(Exiv2::XmpKey(k));
    return it == img->xmpData().end() ? std::string() : it->toString();
  };
  r.original = exif("Exif.Photo.DateTimeOriginal");
  r.digitalizada = exif("Exif.Photo.DateTimeDigitized");
  r.criador = xmp("Xmp.xmp.CreatorTool");
  r.fonte = xmp("Xmp.dc.source");
  r.origem_digital = xmp("Xmp.iptcExt.DigitalSourceType");
  auto it = img->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.description"));
  if (it != img->xmpData().end())
    if (auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&it->value())) r.descricao = alt->toString("x-default");
  return r;
}

}  // namespace

TEST(LeituraIndependente, Exiv2LeDataEXmpDoJpegEDoPng) {
  const Imagem im = imagem_teste(32, 24);
  const std::string pacote = montar_xmp("0.1.1", "avó & cia.tif", {passo("colorir", true, true)});
  const std::string desc = nucleo::frase("xmp-descricao", {{"passos", "colorir"}});
  const DataHora data{1931, 3, 2, 14, 5, 9};

  const Bytes j = ok(gravar_jpeg(im, 95, pacote, data));
  const Lido lj = ler_com_exiv2(j);
  EXPECT_EQ(lj.original, "1931:03:02 14:05:09");
  EXPECT_EQ(lj.digitalizada, "1931:03:02 14:05:09");
  EXPECT_EQ(data_exif(sp(j)), data);

  const Bytes p = ok(gravar_png(im, pacote));
  const Lido lp = ler_com_exiv2(p);
  EXPECT_EQ(lp.original, "");  // a PNG carries no date
  for (const Lido& l : {lj, lp}) {
    EXPECT_EQ(l.criador, "Ormelle 0.1.1");
    EXPECT_EQ(l.fonte, "avó & cia.tif");
    EXPECT_EQ(l.descricao, desc);
    EXPECT_EQ(l.origem_digital, "http://cv.iptc.org/newscodes/digitalsourcetype/compositeWithTrainedAlgorithmicMedia");
  }
  // And the pictures open again.
  EXPECT_TRUE(abrir_foto(sp(j)));
  EXPECT_TRUE(abrir_foto(sp(p)));
}

namespace {

// The XMP properties that the exiv2 command-line tool reads from a file, key to
// value; empty when it cannot read the packet.
std::map<std::string, std::string> xmp_pelo_exiv2(const Bytes& arquivo, std::string_view sufixo) {
  const auto p = arquivo_temporario(sufixo);
  {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(arquivo.data()), std::streamsize(arquivo.size()));
  }
  std::map<std::string, std::string> r;
  if (FILE* saida = popen(("exiv2 -q -Pkv -px '" + p.string() + "' 2>/dev/null").c_str(), "r")) {
    std::string tudo;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, saida)) > 0;) tudo.append(buf, n);
    pclose(saida);
    std::size_t ini = 0;
    while (ini < tudo.size()) {
      std::size_t fim = tudo.find('\n', ini);
      if (fim == std::string::npos) fim = tudo.size();
      const std::string linha = tudo.substr(ini, fim - ini);
      const auto espaco = linha.find(' ');
      if (espaco != std::string::npos) r[linha.substr(0, espaco)] = linha.substr(linha.find_first_not_of(' ', espaco));
      ini = fim + 1;
    }
  }
  std::filesystem::remove(p);
  return r;
}

}  // namespace

// Texts that XML 1.0 cannot hold (C0 controls, invalid UTF-8, U+FFFE, U+FFFF)
// become U+FFFD, so the packet stays readable and keeps its AI-made marking.
TEST(LeituraIndependente, Exiv2LePacoteComCaracteresDeControle) {
  if (std::system("command -v exiv2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiv2 is not installed";
  const std::string ff = "\xEF\xBF\xBD";
  struct Caso {
    std::string versao, nome, passo, fonte, criador, descricao_passos;
  };
  const Caso casos[] = {
      {"1.0", "vov\x01.jpg", "cor", "vov" + ff + ".jpg", "Ormelle 1.0", "cor"},
      {"1.0", "\x1B[31mfoto.png", "cor", ff + "[31mfoto.png", "Ormelle 1.0", "cor"},
      {"1.0\x02", "a\tb.tif", "cor", "a\tb.tif", "Ormelle 1.0" + ff, "cor"},
      {"1.0", std::string("nul\0 & <x>.jpg", 14), "cor", "nul" + ff + " & <x>.jpg", "Ormelle 1.0", "cor"},
      {"1.0", "ruim\xFF\xC3.jpg", "cor", "ruim" + ff + ff + ".jpg", "Ormelle 1.0", "cor"},
      {"1.0", "n\xEF\xBF\xBE\xEF\xBF\xBFo.jpg", "cor\x1F", "n" + ff + ff + "o.jpg", "Ormelle 1.0", "cor" + ff},
  };
  const Imagem im = imagem_teste(16, 12);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.fonte);
    const std::string pacote = montar_xmp(c.versao, c.nome, {passo(c.passo, true, true)});
    const std::string descricao = nucleo::frase("xmp-descricao", {{"passos", c.descricao_passos}});
    for (const auto& [arquivo, sufixo] : {std::pair{ok(gravar_jpeg(im, 90, pacote, std::nullopt)), ".jpg"},
                                          std::pair{ok(gravar_png(im, pacote)), ".png"}}) {
      SCOPED_TRACE(sufixo);
      auto lido = xmp_pelo_exiv2(arquivo, sufixo);
      EXPECT_EQ(lido["Xmp.dc.source"], c.fonte);
      EXPECT_EQ(lido["Xmp.xmp.CreatorTool"], c.criador);
      EXPECT_EQ(lido["Xmp.dc.description"], "lang=\"x-default\" " + descricao);
      EXPECT_EQ(lido["Xmp.iptcExt.DigitalSourceType"],
                "http://cv.iptc.org/newscodes/digitalsourcetype/compositeWithTrainedAlgorithmicMedia");
    }
  }
  // A carriage return is kept as a reference, not turned into a line feed.
  EXPECT_NE(montar_xmp("1", "a\rb.jpg", {}).find("<dc:source>a&#13;b.jpg</dc:source>"), std::string::npos);
}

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
      if (std::abs(a->imagem.pixel(w - 1, h - 1)[2] - 128.0f / 255) > 1e-6f) return "pixels changed";
    }
    return "";
  });
}

// --- Thumbnails and Base64 -----------------------------------------------------

TEST(GerarMiniatura, NoMaximo320) {
  for (auto [w, h, ew, eh] : {std::array{200u, 100u, 200u, 100u}, {4000u, 3000u, 320u, 240u}, {100u, 900u, 36u, 320u}}) {
    const Bytes m = ok(gerar_miniatura(imagem_teste(w, h)));
    const auto a = abrir_foto(sp(m));
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->imagem.largura, ew);
    EXPECT_EQ(a->imagem.altura, eh);
    EXPECT_EQ(marcadores(m)[1].tipo, 0xDB) << "no metadata segment";
  }
}

namespace {
std::string base64_ref(const Bytes& b) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    std::uint32_t v = std::uint32_t(b[i]) << 16;
    if (i + 1 < b.size()) v |= std::uint32_t(b[i + 1]) << 8;
    if (i + 2 < b.size()) v |= b[i + 2];
    r += a[v >> 18 & 63];
    r += a[v >> 12 & 63];
    r += i + 1 < b.size() ? a[v >> 6 & 63] : '=';
    r += i + 2 < b.size() ? a[v & 63] : '=';
  }
  return r;
}
}  // namespace

TEST(ParaBase64, AlfabetoPadraoComPreenchimento) {
  const std::pair<Bytes, std::string> casos[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0xFB, 0xFF}, "+/8="},
      {{0, 0, 0}, "AAAA"},
  };
  for (const auto& [b, s] : casos) EXPECT_EQ(para_base64(sp(b)), s);
  // Long enough to cross the encoder's internal blocks; no line breaks.
  Bytes grande(3 * (1u << 20) * 2 + 2);
  std::mt19937 g(3);
  for (auto& x : grande) x = std::uint8_t(g());
  const std::string r = para_base64(sp(grande));
  EXPECT_EQ(r.find('\n'), std::string::npos);
  EXPECT_EQ(r, base64_ref(grande));
}
