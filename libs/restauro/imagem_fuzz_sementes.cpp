// Writes the fuzzer's seed corpus: small valid files of every format and
// layout that abrir_foto reads, some with EXIF orientation and dates, and
// memory bombs: small files whose headers claim far more than they hold.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "teste/imagem_amostras.hpp"

#include <tiffio.h>

using namespace amostras;

namespace {

// 164 bytes: a 1 x 1 PNG whose zTXt chunk claims almost 2 GiB, and holds
// a deflate stream of noise.
Bytes png_ztxt_gigante() {
  Bytes b = png_com_pedaco_enorme("zTXt", 0x7FFFFFF0u);
  for (std::size_t i = 52; i < b.size(); ++i) b[i] = std::uint8_t(i * 37);  // after the stream header
  return b;
}

// A lossless WebP of 12000 x 12000 whose green code has two one-bit symbols
// and every other code one symbol: one bit a pixel, cut after 5.5 KB.
Bytes webp_12000_cortado() {
  Bits s;
  s.por(0x2F, 8);
  s.por(12000 - 1, 14);
  s.por(12000 - 1, 14);
  s.por(0, 1);                                                                     // no alpha
  s.por(0, 3);                                                                     // version
  s.por(0, 1);                                                                     // no transform
  s.por(0, 1);                                                                     // no colour cache
  s.por(0, 1);                                                                     // no meta codes
  s.por(1, 1), s.por(1, 1), s.por(1, 1), s.por(0, 8), s.por(255, 8);               // green: 0 or 255
  for (int k = 0; k < 2; ++k) s.por(1, 1), s.por(0, 1), s.por(0, 1), s.por(0, 1);  // red, blue: 0
  s.por(1, 1), s.por(0, 1), s.por(1, 1), s.por(255, 8);                            // alpha: 255
  s.por(1, 1), s.por(0, 1), s.por(0, 1), s.por(0, 1);                              // distance
  std::mt19937 g(3);
  while (s.b.size() < 5500) s.por(g(), 32);
  return webp_vp8l(std::move(s.b));
}

// A progressive 4:4:4 JPEG whose frame header claims 9500 x 9500.
Bytes jpeg_progressivo_9500() {
  const Quadro q = quadro_aleatorio(16, 16, 3, 5);
  Bytes b = jpeg_por_linhas(q.largura, q.altura, 3, OpcoesJpeg{.progressivo = true, .sem_subamostragem = true},
                            [&q](std::uint32_t y, std::uint8_t* linha) {
                              for (std::size_t i = 0; i < q.largura * 3; ++i)
                                linha[i] = std::uint8_t(q.v[y * q.largura * 3 + i] * 255);
                            });
  for (std::size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC2) {
      b[i + 5] = b[i + 7] = 9500 >> 8;
      b[i + 6] = b[i + 8] = 9500 & 0xFF;
      break;
    }
  return b;
}

// A hand-written TIFF whose strip, at offset 300, holds only the 200 random
// bytes that follow the header.
Bytes tiff_com_faixa(std::uint32_t w, std::uint32_t h, std::uint16_t bits, std::uint16_t compressao,
                     std::uint16_t foto, std::uint16_t spp, std::uint32_t bytes_da_faixa) {
  Bytes b = tiff_a_mao(w, h, bits, compressao, foto, spp, bytes_da_faixa);
  std::mt19937 g(9);
  for (int i = 0; i < 200; ++i) b.push_back(std::uint8_t(g()));
  return b;
}

Bytes com_dimensoes(Bytes b, std::size_t em, std::uint32_t w, std::uint32_t h, bool be) {
  for (int k = 0; k < 4; ++k) {
    b[em + k] = std::uint8_t(be ? w >> (24 - 8 * k) : w >> (8 * k));
    b[em + 4 + k] = std::uint8_t(be ? h >> (24 - 8 * k) : h >> (8 * k));
  }
  return b;
}

}  // namespace

// Tiles and strips: TIFF headers that ask for buffers far beyond the picture
// or the file (each must be refused from the header, never allocated), one
// strip taller than a block of rows, and CMYK with alpha.
namespace {

template <typename Gravar>
void sementes_ladrilhos_e_faixas(Gravar&& gravar) {
  std::mt19937 g(11);
  Bytes lixo(100);
  for (auto& v : lixo) v = std::uint8_t(g());
  // 16 x 16 pictures with one tile of 1 GiB (grey), 6 GiB (16-bit RGB),
  // 4 GiB (CMYK, through libtiff's RGBA reader) and 1 GiB (bilevel).
  gravar("bomba-ladrilho-cinza.tif",
         tiff_ladrilho_a_mao(16, 16, 32768, 32768, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 1, lixo));
  gravar("bomba-ladrilho-rgb16.tif",
         tiff_ladrilho_a_mao(16, 16, 32768, 32768, 16, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, lixo));
  gravar("bomba-ladrilho-cmyk.tif",
         tiff_ladrilho_a_mao(16, 16, 32768, 32768, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, 4, lixo));
  gravar("bomba-ladrilho-bilevel.tif",
         tiff_ladrilho_a_mao(16, 16, 65536, 131072, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1, lixo));
  // One strip of a 9000 x 9000 CMYK and of a 6000 x 4000 JPEG YCbCr picture,
  // holding noise: libtiff's RGBA reader would hold the whole strip.
  gravar("bomba-faixa-cmyk-9000.tif",
         tiff_com_faixa(9000, 9000, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, 4, 200));
  gravar("bomba-faixa-ycbcr-jpeg.tif", tiff_com_faixa(6000, 4000, 8, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3, 200));
  // Valid: a strip taller than a block of rows, read a row at a time, and
  // CMYK with alpha.
  gravar("cmyk-faixa-unica.tif", tiff_por_linhas(300, 300, 4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_ADOBE_DEFLATE,
                                                 300, [](std::uint32_t y, std::uint8_t* l) {
                                                   for (std::uint32_t i = 0; i < 1200; ++i)
                                                     l[i] = std::uint8_t(i ^ y);
                                                 }));
  const Quadro cmyka = quadro_aleatorio(13, 9, 5, 6);
  gravar("cmyk-alfa.tif", em_tiff(cmyka, OpcoesTiff{.foto = PHOTOMETRIC_SEPARATED}));
  gravar("cmyk-alfa-associado16.tif",
         em_tiff(cmyka, OpcoesTiff{.bits = 16, .extra = EXTRASAMPLE_ASSOCALPHA, .foto = PHOTOMETRIC_SEPARATED}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path pasta = argv[1];
  std::filesystem::create_directories(pasta);
  int n = 0;
  auto gravar = [&](const char* nome, const Bytes& b) {
    std::ofstream f(pasta / (std::to_string(++n) + "-" + nome), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  const Quadro q1 = quadro_aleatorio(13, 9, 1, 1), q2 = quadro_aleatorio(13, 9, 2, 2, 65535),
               q3 = quadro_aleatorio(13, 9, 3, 3), q4 = quadro_aleatorio(13, 9, 4, 4);
  const std::vector<Etiqueta> exif = {{"Exif.Image.Orientation", "6"},
                                      {"Exif.Photo.DateTimeOriginal", "2001:02:03 04:05:06", Exiv2::asciiString}};
  gravar("rgb.jpg", em_jpeg(q3, 80));
  gravar("cinza.jpg", em_jpeg(q1, 80));
  gravar("exif.jpg", com_exif(em_jpeg(q3, 80), exif));
  gravar("rgb.png", em_png(q3, PNG_COLOR_TYPE_RGB, 8));
  gravar("cinza16.png", em_png(q1, PNG_COLOR_TYPE_GRAY, 16));
  gravar("cinza-alfa16.png", em_png(q2, PNG_COLOR_TYPE_GRAY_ALPHA, 16));
  gravar("rgba.png", em_png(q4, PNG_COLOR_TYPE_RGB_ALPHA, 8));
  gravar("entrelacado.png", em_png(q3, PNG_COLOR_TYPE_RGB, 8, true));
  gravar("exif.png", com_exif(em_png(q3, PNG_COLOR_TYPE_RGB, 8), exif));
  gravar("rgb.tif", em_tiff(q3));
  gravar("rgb16-ladrilhos.tif", em_tiff(q3, OpcoesTiff{.bits = 16, .tiles = true}));
  gravar("float-be.tif", em_tiff(q3, OpcoesTiff{.bits = 32, .big_endian = true}));
  gravar("cinza-alfa.tif", em_tiff(q2, OpcoesTiff{.orientacao = 8}));
  gravar("rgba-associado.tif", em_tiff(q4, OpcoesTiff{.extra = EXTRASAMPLE_ASSOCALPHA}));
  gravar("rgb.webp", em_webp(q3));
  gravar("rgba-exif.webp", com_exif(em_webp(q4), exif));
  gravar("rgb.bmp", em_bmp(q3));
  gravar("rgb16-planos.tif", em_tiff(q3, OpcoesTiff{.bits = 16, .separado = true}));
  gravar("rgba-planos-ladrilhos.tif", em_tiff(q4, OpcoesTiff{.bits = 16, .tiles = true, .separado = true}));
  gravar("cmyk.tif", em_tiff(q4, OpcoesTiff{.foto = PHOTOMETRIC_SEPARATED}));
  gravar("bilevel.tif", tiff_com_faixa(16, 4, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1, 8));
  gravar("rle8.bmp", em_bmp_rle(4, 3, 8, {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 2, 7, 0, 1}));
  gravar("rle4.bmp", em_bmp_rle(5, -2, 4, {5, 0x12, 0, 0, 0, 2, 1, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1}));

  // BMP of every header and layout (OS/2 palettes, top-down rows, short
  // palettes, colour masks), and BigTIFF in both byte orders.
  for (const CasoBmp& c : casos_bmp()) {
    std::string nome = std::string("bmp-") + c.nome + ".bmp";
    std::replace(nome.begin(), nome.end(), ' ', '-');
    gravar(nome.c_str(), em_bmp_de(quadro_bmp(c, 13, 9, 1), c.o));
  }
  gravar("bigtiff.tif", em_tiff(q3, OpcoesTiff{.orientacao = 6, .bigtiff = true}));
  gravar("bigtiff-mm-ladrilhos.tif",
         em_tiff(q4, OpcoesTiff{.bits = 16, .tiles = true, .big_endian = true, .bigtiff = true}));

  // Bombs: each must be refused, or fail, within twice the decode budget.
  gravar("bomba-ztxt.png", png_ztxt_gigante());
  gravar("bomba-12000.webp", webp_12000_cortado());
  gravar("bomba-progressivo-9500.jpg", jpeg_progressivo_9500());
  gravar("bomba-bilevel-16384.tif",
         tiff_com_faixa(16384, 16384, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1, 16384u * 2048));
  gravar("bomba-g4-16384.tif",
         tiff_com_faixa(16384, 16384, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 200));
  gravar("bomba-ycbcr-12000.tif",
         tiff_com_faixa(12000, 12000, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_YCBCR, 3, 200));
  gravar("bomba-rle8-10000.bmp", em_bmp_rle(10000, 10000, 8, {255, 1, 255, 2, 0, 0, 0, 4, 1, 2, 3, 4}));
  gravar("bomba-rle4-14000.bmp", em_bmp_rle(14000, -14000, 4, {255, 0x12, 0, 2, 200, 9, 0, 3, 0x45, 0x60}));
  gravar("gigante.png", com_dimensoes(em_png(q3, PNG_COLOR_TYPE_RGB, 8), 16, 100000, 100000, true));
  gravar("gigante.tif", tiff_com_faixa(100000, 100000, 8, COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 3000000000u));
  gravar("gigante.bmp", com_dimensoes(em_bmp(q3), 18, 100000, 100000, false));
  Bytes jpeg = em_jpeg(q3, 80);
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = jpeg[i + 7] = 0xFD;
      jpeg[i + 6] = jpeg[i + 8] = 0xE8;  // 65000
      break;
    }
  gravar("gigante.jpg", jpeg);
  sementes_ladrilhos_e_faixas(gravar);
  std::printf("%d seed files in %s\n", n, pasta.c_str());
  return 0;
}
