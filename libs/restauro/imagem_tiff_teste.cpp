// TIFF layouts that libtiff's own reading gets wrong or makes costly: CMYK
// with alpha, strips taller than a block of rows, tiles larger than the
// budget, and codecs that report an error and go on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "teste/imagem_amostras.hpp"
#include "teste/isolado.hpp"
#include "restauro/imagem.hpp"

using namespace restauro;
using namespace amostras;

namespace {

std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

}  // namespace

// --- CMYK with alpha ---------------------------------------------------------------

// The alpha of a CMYK file flattens onto white as every other format's does:
// a transparent pixel is white whatever its inks, half-transparent black is
// grey 0.5, and an opaque ink gives its colour. Associated alpha comes with
// the inks already multiplied by it.
TEST(TiffCmykComAlfa, TransparenciaSobreOBranco) {
  // C, M, Y, K, alpha per pixel, unassociated.
  const std::vector<double> px = {0.3, 0.9, 0.2, 0.7, 0.0,   // transparent
                                  1.0, 1.0, 1.0, 0.0, 0.5,   // half-transparent black
                                  0.0, 1.0, 0.0, 0.0, 1.0,   // opaque magenta
                                  0.0, 0.0, 0.0, 0.5, 1.0};  // opaque grey
  const double esperado[][3] = {{1, 1, 1}, {0.5, 0.5, 0.5}, {1, 0, 1}, {0.5, 0.5, 0.5}};
  struct Caso {
    int bits;
    bool associado, separado, ladrilhos;
  };
  for (const Caso c : {Caso{8, false, false, false}, Caso{16, false, false, false}, Caso{8, true, false, false},
                       Caso{16, true, true, false}, Caso{8, false, true, true}}) {
    SCOPED_TRACE(
        fmt::format("{} bits, associated {}, planes {}, tiles {}", c.bits, c.associado, c.separado, c.ladrilhos));
    Quadro q{4, 1, 5, px};
    if (c.associado)
      for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 4; ++k) q.v[i * 5 + k] *= q.v[i * 5 + 4];
    const Bytes b =
        em_tiff(q, OpcoesTiff{.bits = c.bits,
                              .tiles = c.ladrilhos,
                              .extra = std::uint16_t(c.associado ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA),
                              .foto = PHOTOMETRIC_SEPARATED,
                              .separado = c.separado});
    const auto r = abrir_foto(sp(b));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->imagem.largura, 4u);
    for (std::uint32_t x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(r->imagem.pixel(x, 0)[k], esperado[x][k], 1.5 / 255) << x << "," << k;
  }
}

// Plain CMYK inks become (1 - ink) * (1 - black) exactly, at 8 and 16 bits,
// interleaved, in planes and in tiles; libtiff's own conversion refuses 16
// bits and truncates 8-bit results.
TEST(TiffCmyk, TintasExatasEmRgb) {
  const std::vector<double> px = {0.3, 0.9, 0.2, 0.7,   //
                                  0.0, 1.0, 0.0, 0.0,   //
                                  0.1, 0.5, 0.6, 0.33,  //
                                  0.0, 0.0, 0.0, 0.0};
  struct Caso {
    int bits;
    bool separado, ladrilhos;
  };
  for (const Caso c : {Caso{8, false, false}, Caso{16, false, false}, Caso{8, true, false}, Caso{16, true, true},
                       Caso{8, false, true}}) {
    SCOPED_TRACE(fmt::format("{} bits, planes {}, tiles {}", c.bits, c.separado, c.ladrilhos));
    const Bytes b = em_tiff(
        Quadro{4, 1, 4, px},
        OpcoesTiff{.bits = c.bits, .tiles = c.ladrilhos, .foto = PHOTOMETRIC_SEPARATED, .separado = c.separado});
    const auto r = abrir_foto(sp(b));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->imagem.largura, 4u);
    const double max = c.bits == 8 ? 255.0 : 65535.0;
    const auto gravado = [&](double v) { return std::floor(v * max + 0.5) / max; };
    for (std::uint32_t x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k) {
        const double esperado = (1 - gravado(px[x * 4 + k])) * (1 - gravado(px[x * 4 + 3]));
        EXPECT_NEAR(r->imagem.pixel(x, 0)[k], esperado, 1e-6) << x << "," << k;
      }
  }
}

// --- Strips read once --------------------------------------------------------------

// Smooth 8-bit samples with some detail.
void linha_lisa(std::uint32_t w, std::uint32_t spp, std::uint32_t y, std::uint8_t* l) {
  for (std::uint32_t x = 0; x < w; ++x)
    for (std::uint32_t c = 0; c < spp; ++c)
      l[x * spp + c] = std::uint8_t(128 + 110 * std::sin(x * 0.01 * (c + 1)) * std::cos(y * 0.007));
}

Bytes tiff_liso(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bits, std::uint16_t foto,
                std::uint16_t compressao, std::uint32_t linhas_por_faixa) {
  return tiff_por_linhas(w, h, spp, bits, foto, compressao, linhas_por_faixa, [&](std::uint32_t y, std::uint8_t* l) {
    if (bits == 8) return linha_lisa(w, spp, y, l);
    std::vector<std::uint8_t> oito(std::size_t(w) * spp);
    linha_lisa(w, spp, y, oito.data());
    for (std::size_t i = 0; i < oito.size(); ++i) {
      const std::uint16_t v = std::uint16_t(oito[i] * 257 + (i % 7));
      std::memcpy(l + i * 2, &v, 2);
    }
  });
}

// libtiff's own RGBA reading of the whole file, as 0..1 RGB floats.
std::vector<float> rgba_da_libtiff(const Bytes& b, std::uint32_t w, std::uint32_t h) {
  const auto p = arquivo_temporario(".tif");
  {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  std::vector<std::uint32_t> raster(std::size_t(w) * h);
  TIFF* t = TIFFOpen(p.c_str(), "r");
  const bool ok = t && TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1);
  if (t) TIFFClose(t);
  std::filesystem::remove(p);
  std::vector<float> r;
  if (!ok) return r;
  r.reserve(raster.size() * 3);
  for (const std::uint32_t v : raster)
    for (const std::uint32_t c : {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)}) r.push_back(float(c) * (1.0f / 255.0f));
  return r;
}

// Layouts that go through libtiff's RGBA conversion, held in one strip
// taller than a block of rows (16 MiB of RGBA), come out as libtiff's own
// reading of the whole picture makes them: a Deflate strip decoded whole
// into the picture's own memory, others read a row at a time.
TEST(TiffFaixaUnica, ComoALibtiffLeTudo) {
  struct Caso {
    const char* nome;
    std::uint16_t spp, bits, foto, compressao;
  };
  const Caso casos[] = {
      {"ycbcr 1x1 deflate", 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_ADOBE_DEFLATE},
      {"ycbcr 1x1 lzw", 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_LZW},
      {"ycbcr jpeg", 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG},
  };
  constexpr std::uint32_t W = 1000, H = 4300;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const Bytes b = tiff_liso(W, H, c.spp, c.bits, c.foto, c.compressao, H);
    const auto r = abrir_foto(sp(b));
    ASSERT_TRUE(r) << r.error();
    const std::vector<float> esperado = rgba_da_libtiff(b, W, H);
    ASSERT_EQ(r->imagem.dados.size(), esperado.size());
    EXPECT_TRUE(r->imagem.dados == esperado);
  }
}

// --- Tiles larger than the budget ------------------------------------------------------

// A tile is allocated whole, whatever the picture: one larger than the
// budget is refused from the header, before anything is allocated or
// decoded, and one that fits only without the picture is refused with it.
// The first case is a 1 MB file showing 16 x 16 pixels with one 32768 x
// 32768 tile of compressed zeros, which decodes.
TEST(TiffLadrilhoGrande, RecusadoPeloCabecalho) {
  struct Caso {
    const char* nome;
    Bytes arquivo;
    const char* razao;
  };
  const Bytes lixo(100, 0x5A);
  const Caso casos[] = {
      {"grey, real zeros",
       tiff_ladrilho_a_mao(16, 16, 32768, 32768, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 1,
                           zeros_comprimidos(32768ull * 32768)),
       "a tile of 32768 x 32768 pixels"},
      {"rgb 16 bits, 6 GiB",
       tiff_ladrilho_a_mao(16, 16, 32768, 32768, 16, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, lixo),
       "a tile of 32768 x 32768 pixels"},
      {"bilevel", tiff_ladrilho_a_mao(16, 16, 65536, 131072, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1, lixo),
       "a tile of 65536 x 131072 pixels"},
      {"cmyk, through libtiff's conversion",
       tiff_ladrilho_a_mao(16, 16, 32768, 32768, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, 4, lixo),
       "a tile of 32768 x 32768 pixels"},
      {"tile and picture together",
       tiff_ladrilho_a_mao(17000, 17000, 16384, 16384, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 1, lixo),
       "the decoded picture of 17000 x 17000 pixels"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto r = abrir_foto(sp(c.arquivo));
    ASSERT_FALSE(r) << "opened";
    EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato")) << r.error();
    EXPECT_NE(r.error().find(c.razao), std::string::npos) << r.error();
    EXPECT_EQ(portao_aberturas().em_uso(), 0u);
  }
}

// --- Codecs that report an error and go on -----------------------------------------------

// libjpeg reports a bad marker inside a TIFF's JPEG strip as an error, and
// libtiff still hands the rows back: such a file is damaged and fails like
// one, instead of opening with whatever the codec made of it.
TEST(TiffErroDoCodec, FalhaMesmoComAsLinhasLidas) {
  Quadro q{64, 16, 1, {}};
  for (std::uint32_t y = 0; y < q.altura; ++y)
    for (std::uint32_t x = 0; x < q.largura; ++x) q.v.push_back(((y * 7 + x * 13) & 0xFF) / 255.0);
  Bytes b = em_tiff(q, OpcoesTiff{.compressao = COMPRESSION_JPEG, .linhas_por_faixa = 16});
  ASSERT_TRUE(abrir_foto(sp(b)));
  b[8 + 25] = 0xFF;  // inside the strip, which libtiff writes first
  const auto r = abrir_foto(sp(b));
  ASSERT_FALSE(r) << "a damaged strip opened";
  EXPECT_TRUE(eh_mensagem(r.error(), "erro-nao-abre")) << r.error();
}

// --- Subsampled YCbCr ------------------------------------------------------------------

// Every block of subsampled YCbCr lands where it belongs, whatever the
// subsampling, the count of blocks across (odd with 4 rows a block, libtiff
// finds a row in the middle of a strip at the wrong byte) and the strips or
// tiles: red above, green below, a blue band down the middle.
TEST(TiffYCbCr, SubamostradoCadaBlocoNoLugar) {
  using Ycc = std::array<std::uint8_t, 3>;
  const Ycc vermelho{88, 101, 208}, verde{140, 90, 70}, azul{60, 200, 110};
  const auto rgb = [](const Ycc& c) {
    const double y = c[0], cb = c[1] - 128.0, cr = c[2] - 128.0;
    return std::array<double, 3>{y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
  };
  struct Caso {
    std::uint32_t w, h;
    std::uint16_t hs, vs;
    std::uint32_t faixa, ladrilho;
  };
  const Caso casos[] = {
      {2050, 2101, 4, 4, 2101, 0},  // 513 blocks across, one tall Deflate strip
      {1002, 4500, 4, 4, 4500, 0},  // 251 blocks across
      {2050, 301, 4, 4, 64, 0},     // strips of 64 rows
      {1001, 999, 4, 4, 999, 0},    // 251 blocks across, the last row of blocks short
      {2050, 2101, 4, 2, 2101, 0},  // 4 x 2 reads as before
      {37, 21, 4, 4, 0, 16},        // tiles
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(
        fmt::format("{} x {}, {} x {}, strips of {}, tiles of {}", c.w, c.h, c.hs, c.vs, c.faixa, c.ladrilho));
    const std::uint32_t meio = c.h / 2 / 4 * 4, faixa_azul = c.w / 2 / 4 * 4;
    const auto cor = [&](std::uint32_t x, std::uint32_t y) {
      if (x >= faixa_azul && x < faixa_azul + 16) return azul;
      return y < meio ? vermelho : verde;
    };
    const Bytes b = tiff_ycbcr(c.w, c.h, c.hs, c.vs, COMPRESSION_ADOBE_DEFLATE, c.faixa, cor, c.ladrilho);
    const auto r = abrir_foto(sp(b));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->imagem.largura, c.w);
    ASSERT_EQ(r->imagem.altura, c.h);
    std::uint64_t errados = 0;
    std::string primeiro;
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const auto esperado = rgb(cor(x, y));
        for (int k = 0; k < 3; ++k)
          if (std::abs(r->imagem.pixel(x, y)[k] * 255.0 - std::clamp(esperado[k], 0.0, 255.0)) > 3) {
            if (errados++ == 0) primeiro = fmt::format("{},{}", x, y);
            break;
          }
      }
    EXPECT_EQ(errados, 0u) << "first wrong pixel at " << primeiro;
  }
}
