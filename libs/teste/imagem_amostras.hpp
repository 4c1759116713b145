// Small photo files built in memory by the tests themselves, with the
// libraries' own encoders (and by hand where a file must be malformed).
#pragma once

#include <cstddef>
#include <cstdio>

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "nucleo/frases.hpp"
#include "teste/amostras_jpeg.hpp"
#include "restauro/imagem.hpp"

namespace amostras {

using Bytes = std::vector<std::uint8_t>;

// A small RGB picture: red across, green down, blue at one half.
inline restauro::Imagem imagem_teste(std::uint32_t w, std::uint32_t h) {
  restauro::Imagem im(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = im.pixel(x, y);
      p[0] = float(x) / float(w);
      p[1] = float(y) / float(h);
      p[2] = 0.5f;
    }
  return im;
}

// Samples of a test picture: `canais` interleaved values per pixel, 8 or 16
// bits (stored in uint16) or float.
struct Quadro {
  std::uint32_t largura = 0, altura = 0, canais = 3;
  std::vector<double> v;  // 0..1
  double em(std::uint32_t x, std::uint32_t y, std::uint32_t c) const {
    return v[(std::size_t(y) * largura + x) * canais + c];
  }
};

inline Quadro quadro_aleatorio(std::uint32_t w, std::uint32_t h, std::uint32_t canais, unsigned semente,
                               int niveis = 255) {
  Quadro q{w, h, canais, {}};
  std::mt19937 g(semente);
  std::uniform_int_distribution<int> u(0, niveis);
  q.v.resize(std::size_t(w) * h * canais);
  for (auto& x : q.v) x = double(u(g)) / niveis;
  return q;
}

inline Bytes ler_arquivo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline std::filesystem::path arquivo_temporario(std::string_view sufixo) {
  static int n = 0;
  return std::filesystem::temp_directory_path() /
         ("ormelle-teste-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + std::string(sufixo));
}

// --- PNG ---------------------------------------------------------------------

inline void png_para_vetor(png_structp png, png_bytep d, std::size_t n) {
  auto* v = static_cast<Bytes*>(png_get_io_ptr(png));
  v->insert(v->end(), d, d + n);
}

// Writes the rows and ends the file.
inline void png_terminar(png_structp png, png_infop info, std::vector<Bytes>& linhas) {
  std::vector<png_bytep> ptrs;
  for (auto& l : linhas) ptrs.push_back(l.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

// color_type: PNG_COLOR_TYPE_GRAY, _GRAY_ALPHA, _RGB, _RGB_ALPHA; bits 8 or 16.
inline Bytes em_png(const Quadro& q, int color_type, int bits, bool entrelacado = false) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_para_vetor, nullptr);
  png_set_IHDR(png, info, q.largura, q.altura, bits, color_type,
               entrelacado ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int b = bits / 8;
  std::vector<Bytes> linhas(q.altura, Bytes(std::size_t(q.largura) * q.canais * b));
  const int maximo = bits == 16 ? 65535 : 255;
  for (std::uint32_t y = 0; y < q.altura; ++y)
    for (std::size_t i = 0; i < std::size_t(q.largura) * q.canais; ++i) {
      const auto s = static_cast<unsigned>(q.v[y * std::size_t(q.largura) * q.canais + i] * maximo + 0.5);
      if (b == 2) {
        linhas[y][i * 2] = std::uint8_t(s >> 8);  // PNG is big-endian
        linhas[y][i * 2 + 1] = std::uint8_t(s);
      } else {
        linhas[y][i] = std::uint8_t(s);
      }
    }
  png_terminar(png, info, linhas);
  return out;
}

// A PNG of packed samples of 1, 2, 4 or 8 bits, one per pixel: grey, or
// palette indices into `paleta` (RGB), with tRNS when `transparencia` is
// given (a palette's alphas, or the one transparent grey).
inline Bytes em_png_compacto(std::uint32_t w, std::uint32_t h, int bits, const std::vector<std::uint8_t>& v,
                             const std::vector<std::array<std::uint8_t, 3>>& paleta = {},
                             const std::vector<std::uint8_t>& transparencia = {}, bool entrelacado = false) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_para_vetor, nullptr);
  png_set_IHDR(png, info, w, h, bits, paleta.empty() ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE,
               entrelacado ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> cores;
  for (const auto& c : paleta) cores.push_back({c[0], c[1], c[2]});
  if (!cores.empty()) png_set_PLTE(png, info, cores.data(), int(cores.size()));
  if (!transparencia.empty()) {
    if (paleta.empty()) {
      png_color_16 cinza{};
      cinza.gray = transparencia[0];
      png_set_tRNS(png, info, nullptr, 0, &cinza);
    } else {
      png_set_tRNS(png, info, transparencia.data(), int(transparencia.size()), nullptr);
    }
  }
  png_write_info(png, info);
  const std::size_t linha = (std::size_t(w) * bits + 7) / 8;
  std::vector<Bytes> linhas(h, Bytes(linha, 0));
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t bit = std::size_t(x) * bits;
      linhas[y][bit / 8] = std::uint8_t(linhas[y][bit / 8] | v[std::size_t(y) * w + x] << (8 - bits - bit % 8));
    }
  png_terminar(png, info, linhas);
  return out;
}

inline void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}

// One PNG chunk with its CRC.
inline Bytes pedaco_png(std::string_view tipo, const Bytes& dados) {
  Bytes c;
  be32(c, std::uint32_t(dados.size()));
  c.insert(c.end(), tipo.begin(), tipo.end());
  c.insert(c.end(), dados.begin(), dados.end());
  be32(c, std::uint32_t(crc32(0, c.data() + 4, uInt(c.size() - 4))));
  return c;
}

inline void le32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(std::uint8_t(v >> s));
}
inline void le16(Bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}

// 164 bytes: a 1 x 1 RGB PNG header, then a chunk `tipo` that claims
// `tamanho` bytes and holds only the start of a keyword and a deflate stream
// (zeros after it): the file ends inside it.
inline Bytes png_com_pedaco_enorme(std::string_view tipo, std::uint32_t tamanho) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes p = pedaco_png("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
  b.insert(b.end(), p.begin(), p.end());
  be32(b, tamanho);
  b.insert(b.end(), tipo.begin(), tipo.end());
  const std::string_view corpo("Comment\0\0\x78\x9c", 11);
  b.insert(b.end(), corpo.begin(), corpo.end());
  b.resize(164, 0);
  return b;
}

// --- JPEG --------------------------------------------------------------------

inline Bytes em_jpeg(const Quadro& q, int qualidade = 95) {
  return jpeg_por_linhas(q.largura, q.altura, int(q.canais), OpcoesJpeg{.qualidade = qualidade},
                         [&q](std::uint32_t y, std::uint8_t* linha) {
                           const std::size_t n = std::size_t(q.largura) * q.canais;
                           for (std::size_t i = 0; i < n; ++i) linha[i] = std::uint8_t(q.v[y * n + i] * 255 + 0.5);
                         });
}

// --- TIFF --------------------------------------------------------------------

// Closes a TIFF written to the temporary file `p` and returns its bytes,
// the file removed.
inline Bytes fechar_e_ler(TIFF* t, const std::filesystem::path& p) {
  TIFFClose(t);
  Bytes r = ler_arquivo(p);
  std::filesystem::remove(p);
  return r;
}

struct OpcoesTiff {
  int bits = 8;  // 8, 16 or 32 (float)
  bool tiles = false;
  bool big_endian = false;
  int orientacao = 0;  // 0: no tag
  std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  int foto = -1;          // -1: MINISBLACK for 1-2 channels, RGB otherwise
  bool separado = false;  // one plane per sample (PlanarConfiguration 2)
  bool bigtiff = false;
  int compressao = COMPRESSION_ADOBE_DEFLATE;
  int preditor = 0;  // 0: no tag
  std::uint32_t linhas_por_faixa = 4;
  const char* data = nullptr;           // DateTime
  const char* data_original = nullptr;  // DateTimeOriginal, in an EXIF directory
  std::vector<std::uint8_t> icc = {};   // ICC profile (tag 34675), when not empty
};

inline Bytes em_tiff(const Quadro& q, const OpcoesTiff& o = {}) {
  const auto p = arquivo_temporario(".tif");
  const std::string modo = std::string("w") + (o.big_endian ? "b" : "l") + (o.bigtiff ? "8" : "");
  TIFF* t = TIFFOpen(p.c_str(), modo.c_str());
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, q.largura);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, q.altura);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(q.canais));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(o.bits));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, o.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, o.separado ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               o.foto >= 0     ? o.foto
               : q.canais <= 2 ? PHOTOMETRIC_MINISBLACK
                               : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, o.compressao);
  if (o.preditor) TIFFSetField(t, TIFFTAG_PREDICTOR, o.preditor);
  if (o.compressao == COMPRESSION_JPEG && o.foto == PHOTOMETRIC_YCBCR)
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB in, YCbCr in the file
  if (o.orientacao) TIFFSetField(t, TIFFTAG_ORIENTATION, std::uint16_t(o.orientacao));
  if (o.data) TIFFSetField(t, TIFFTAG_DATETIME, o.data);
  if (!o.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(o.icc.size()), o.icc.data());
  // Samples past the colour ones (4 inks for CMYK) are extra samples.
  const std::uint32_t cor = o.foto == PHOTOMETRIC_SEPARATED ? 4 : q.canais <= 2 ? 1 : 3;
  if (q.canais > cor) {
    std::uint16_t ex[] = {o.extra};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, ex);
  }
  // Samples in each written pixel: all of them, or one per plane.
  const std::uint32_t por_plano = o.separado ? 1 : q.canais, planos = o.separado ? q.canais : 1;
  const std::size_t px = std::size_t(por_plano) * (o.bits / 8);
  auto amostra = [&](std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint8_t* d) {
    const double v = q.em(x, y, c);
    if (o.bits == 8) {
      *d = std::uint8_t(v * 255 + 0.5);
    } else if (o.bits == 16) {
      const auto s = std::uint16_t(v * 65535 + 0.5);
      std::memcpy(d, &s, 2);
    } else {
      const float f = float(v);
      std::memcpy(d, &f, 4);
    }
  };
  const std::uint32_t tw = 16, th = 16;
  if (o.tiles) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, th);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, o.linhas_por_faixa);
  }
  for (std::uint32_t plano = 0; plano < planos; ++plano) {
    if (o.tiles) {
      Bytes ladrilho(tw * th * px);
      for (std::uint32_t y0 = 0; y0 < q.altura; y0 += th)
        for (std::uint32_t x0 = 0; x0 < q.largura; x0 += tw) {
          std::fill(ladrilho.begin(), ladrilho.end(), 0);
          for (std::uint32_t y = y0; y < std::min(q.altura, y0 + th); ++y)
            for (std::uint32_t x = x0; x < std::min(q.largura, x0 + tw); ++x)
              for (std::uint32_t c = 0; c < por_plano; ++c)
                amostra(x, y, plano + c, &ladrilho[((y - y0) * tw + (x - x0)) * px + c * (o.bits / 8)]);
          TIFFWriteTile(t, ladrilho.data(), x0, y0, 0, std::uint16_t(plano));
        }
    } else {
      Bytes linha(q.largura * px);
      for (std::uint32_t y = 0; y < q.altura; ++y) {
        for (std::uint32_t x = 0; x < q.largura; ++x)
          for (std::uint32_t c = 0; c < por_plano; ++c) amostra(x, y, plano + c, &linha[x * px + c * (o.bits / 8)]);
        TIFFWriteScanline(t, linha.data(), y, std::uint16_t(plano));
      }
    }
  }
  if (o.data_original) {
    // The EXIF directory goes after the image's; the image's then points at it.
    TIFFWriteDirectory(t);
    TIFFCreateEXIFDirectory(t);
    TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, o.data_original);
    std::uint64_t onde = 0;
    TIFFWriteCustomDirectory(t, &onde);
    TIFFSetDirectory(t, 0);
    TIFFSetField(t, TIFFTAG_EXIFIFD, onde);
    TIFFRewriteDirectory(t);
  }
  return fechar_e_ler(t, p);
}

// A TIFF of 1 to 8-bit samples, one per pixel, from unpacked values `v`
// (row-major); strips of 4 rows or 16 x 16 tiles. `mapa` is the palette.
struct TiffCompacto {
  std::uint32_t largura, altura;
  int bits;
  std::uint16_t foto;
  std::vector<std::uint8_t> v;
  bool tiles = false;
  std::uint16_t compressao = COMPRESSION_ADOBE_DEFLATE;
  std::vector<std::uint16_t> mapa = {};  // R, then G, then B: 3 << bits entries
  std::uint16_t ordem = FILLORDER_MSB2LSB;
};

inline Bytes em_tiff_compacto(const TiffCompacto& c) {
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.largura);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.altura);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(c.bits));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.foto);
  TIFFSetField(t, TIFFTAG_COMPRESSION, c.compressao);
  TIFFSetField(t, TIFFTAG_FILLORDER, c.ordem);
  if (!c.mapa.empty()) {
    const std::size_t n = std::size_t(1) << c.bits;
    TIFFSetField(t, TIFFTAG_COLORMAP, c.mapa.data(), c.mapa.data() + n, c.mapa.data() + 2 * n);
  }
  auto empacotar = [&](std::uint32_t y, std::uint32_t x0, std::uint32_t n, std::uint8_t* d) {
    for (std::uint32_t k = 0; k < n && x0 + k < c.largura; ++k) {
      const std::size_t bit = std::size_t(k) * c.bits;
      d[bit / 8] |= std::uint8_t(c.v[std::size_t(y) * c.largura + x0 + k] << (8 - c.bits - bit % 8));
    }
  };
  const std::size_t linha = (std::size_t(c.largura) * c.bits + 7) / 8;
  if (c.tiles) {
    const std::uint32_t tw = 16, th = 16;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, th);
    const std::size_t lt = tw * std::size_t(c.bits) / 8;
    for (std::uint32_t y0 = 0; y0 < c.altura; y0 += th)
      for (std::uint32_t x0 = 0; x0 < c.largura; x0 += tw) {
        Bytes ladrilho(lt * th, 0);
        for (std::uint32_t y = y0; y < std::min(c.altura, y0 + th); ++y)
          empacotar(y, x0, tw, &ladrilho[(y - y0) * lt]);
        TIFFWriteTile(t, ladrilho.data(), x0, y0, 0, 0);
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.compressao == COMPRESSION_CCITTFAX4 ? c.altura : 4u);
    for (std::uint32_t y = 0; y < c.altura; ++y) {
      Bytes l(linha, 0);
      empacotar(y, 0, c.largura, l.data());
      TIFFWriteScanline(t, l.data(), y, 0);
    }
  }
  return fechar_e_ler(t, p);
}

// The fields of a TIFF of w x h pixels of `spp` interleaved samples of
// `bits` bits, being written.
inline void campos_tiff(TIFF* t, std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bits,
                        std::uint16_t foto, std::uint16_t compressao) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, foto);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compressao);
}

// A TIFF of w x h pixels of `spp` samples of `bits` bits in strips of
// `linhas_por_faixa` rows, each row filled by `linha(y, bytes)`: for
// pictures too large to hold as a Quadro.
template <typename Linha>
Bytes tiff_por_linhas(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bits, std::uint16_t foto,
                      std::uint16_t compressao, std::uint32_t linhas_por_faixa, Linha&& linha) {
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  campos_tiff(t, w, h, spp, bits, foto, compressao);
  if (compressao == COMPRESSION_JPEG && foto == PHOTOMETRIC_YCBCR)
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  else if (foto == PHOTOMETRIC_YCBCR)  // the rows hold every sample of every pixel
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t(1), std::uint16_t(1));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, linhas_por_faixa);
  Bytes l(std::size_t(w) * spp * bits / 8);
  for (std::uint32_t y = 0; y < h; ++y) {
    linha(y, l.data());
    TIFFWriteScanline(t, l.data(), y, 0);
  }
  return fechar_e_ler(t, p);
}

// A TIFF of 8-bit YCbCr subsampled hs x vs, stored as the format keeps it:
// for each block of hs x vs pixels its Y samples row by row, then one Cb and
// one Cr (those of the block's top-left pixel). `cor(x, y)` gives a pixel's
// Y, Cb and Cr; a block past the picture's edge repeats its last pixel.
// Strips of `linhas_por_faixa` rows, or tiles of `ladrilho` x `ladrilho`
// pixels when that is not 0.
template <typename Cor>
Bytes tiff_ycbcr(std::uint32_t w, std::uint32_t h, std::uint16_t hs, std::uint16_t vs, std::uint16_t compressao,
                 std::uint32_t linhas_por_faixa, Cor&& cor, std::uint32_t ladrilho = 0) {
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  campos_tiff(t, w, h, 3, 8, PHOTOMETRIC_YCBCR, compressao);
  TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, hs, vs);
  // One unit (strip or tile) of uw x uh pixels whose top-left pixel is (x0, y0).
  const auto unidade = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t uw, std::uint32_t uh) {
    Bytes b;
    for (std::uint32_t by = 0; by < uh; by += vs)
      for (std::uint32_t bx = 0; bx < uw; bx += hs) {
        const auto px = [&](std::uint32_t x, std::uint32_t y) {
          return cor(std::min(x0 + x, w - 1), std::min(y0 + y, h - 1));
        };
        for (std::uint32_t y = 0; y < vs; ++y)
          for (std::uint32_t x = 0; x < hs; ++x) b.push_back(px(bx + x, by + y)[0]);
        b.push_back(px(bx, by)[1]);
        b.push_back(px(bx, by)[2]);
      }
    return b;
  };
  if (ladrilho) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, ladrilho);
    TIFFSetField(t, TIFFTAG_TILELENGTH, ladrilho);
    for (std::uint32_t y0 = 0; y0 < h; y0 += ladrilho)
      for (std::uint32_t x0 = 0; x0 < w; x0 += ladrilho) {
        Bytes b = unidade(x0, y0, ladrilho, ladrilho);
        TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, 0), b.data(), tmsize_t(b.size()));
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, linhas_por_faixa);
    for (std::uint32_t y0 = 0, s = 0; y0 < h; y0 += linhas_por_faixa, ++s) {
      Bytes b = unidade(0, y0, w, std::min(linhas_por_faixa, h - y0));
      TIFFWriteEncodedStrip(t, s, b.data(), tmsize_t(b.size()));
    }
  }
  return fechar_e_ler(t, p);
}

// The header and one IFD of a little-endian TIFF written by hand (fields of
// one SHORT, type 3, or one LONG, type 4), zeros after it up to `tamanho`.
struct CampoTiff {
  std::uint16_t tag, tipo;
  std::uint32_t v;
};
inline Bytes tiff_ifd_a_mao(std::initializer_list<CampoTiff> campos, std::size_t tamanho) {
  Bytes b = {'I', 'I', 42, 0};
  le32(b, 8);
  le16(b, std::uint16_t(campos.size()));
  for (const CampoTiff& e : campos) {
    le16(b, e.tag);
    le16(b, e.tipo);
    le32(b, 1);
    if (e.tipo == 3) {
      le16(b, std::uint16_t(e.v));
      le16(b, 0);
    } else {
      le32(b, e.v);
    }
  }
  le32(b, 0);
  b.resize(tamanho, 0);
  return b;
}

// A little-endian TIFF written by hand: one IFD of the given fields and one
// strip of `bytes_da_faixa` bytes at `faixa_em`. The file is 300 bytes, zeros
// after the IFD, so it may hold far less than its header claims.
inline Bytes tiff_a_mao(std::uint32_t w, std::uint32_t h, std::uint16_t bits, std::uint16_t compressao,
                        std::uint16_t foto, std::uint16_t spp, std::uint32_t bytes_da_faixa,
                        std::uint32_t faixa_em = 300) {
  return tiff_ifd_a_mao({{256, 4, w},
                         {257, 4, h},
                         {258, 3, bits},
                         {259, 3, compressao},
                         {262, 3, foto},
                         {273, 4, faixa_em},
                         {277, 3, spp},
                         {278, 4, h},
                         {279, 4, bytes_da_faixa}},
                        300);
}

// A little-endian TIFF written by hand with one tile of tw x th pixels (of
// `spp` samples of `bits` bits, contiguous) at offset 256, holding `dados`:
// a header can claim a tile far larger than the picture or the file.
inline Bytes tiff_ladrilho_a_mao(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                 std::uint16_t bits, std::uint16_t compressao, std::uint16_t foto, std::uint16_t spp,
                                 const Bytes& dados) {
  Bytes b = tiff_ifd_a_mao({{256, 4, w},
                            {257, 4, h},
                            {258, 3, bits},
                            {259, 3, compressao},
                            {262, 3, foto},
                            {277, 3, spp},
                            {322, 4, tw},
                            {323, 4, th},
                            {324, 4, 256},
                            {325, 4, std::uint32_t(dados.size())}},
                           256);
  b.insert(b.end(), dados.begin(), dados.end());
  return b;
}

// `n` zero bytes compressed with zlib (a TIFF Deflate strip or tile): about
// a thousandth of n.
inline Bytes zeros_comprimidos(std::uint64_t n) {
  Bytes saida, zeros(1 << 20, 0), buf(1 << 16);
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  while (n > 0 || z.avail_in > 0) {
    if (z.avail_in == 0) {
      const auto m = static_cast<uInt>(std::min<std::uint64_t>(n, zeros.size()));
      z.next_in = zeros.data();
      z.avail_in = m;
      n -= m;
    }
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    deflate(&z, Z_NO_FLUSH);
    saida.insert(saida.end(), buf.begin(), buf.end() - z.avail_out);
  }
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    r = deflate(&z, Z_FINISH);
    saida.insert(saida.end(), buf.begin(), buf.end() - z.avail_out);
  }
  deflateEnd(&z);
  return saida;
}

// --- WebP (lossless, so values come back exactly) -----------------------------

inline Bytes em_webp(const Quadro& q) {
  Bytes px(q.v.size());
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(q.v[i] * 255 + 0.5);
  std::uint8_t* saida = nullptr;
  const std::size_t n =
      q.canais == 4 ? WebPEncodeLosslessRGBA(px.data(), int(q.largura), int(q.altura), int(q.largura * 4), &saida)
                    : WebPEncodeLosslessRGB(px.data(), int(q.largura), int(q.altura), int(q.largura * 3), &saida);
  Bytes r(saida, saida + n);
  WebPFree(saida);
  return r;
}

// Bits of a lossless (VP8L) stream written by hand, least significant first,
// as the decoder reads them.
struct Bits {
  Bytes b;
  int usados = 8;
  void por(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      if (usados == 8) {
        b.push_back(0);
        usados = 0;
      }
      b.back() |= std::uint8_t(((v >> i) & 1) << usados++);
    }
  }
};

// A VP8L stream in its RIFF container, padded to an even size.
inline Bytes webp_vp8l(Bytes fluxo) {
  if (fluxo.size() % 2) fluxo.push_back(0);
  Bytes b = {'R', 'I', 'F', 'F'};
  le32(b, std::uint32_t(4 + 8 + fluxo.size()));
  b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  le32(b, std::uint32_t(fluxo.size()));
  b.insert(b.end(), fluxo.begin(), fluxo.end());
  return b;
}

// --- BMP (24-bit, bottom-up) -----------------------------------------------------

inline Bytes bmp_cabecalho(std::int32_t w, std::int32_t h, std::uint32_t dados) {
  Bytes b{'B', 'M'};
  le32(b, 54 + dados);
  le32(b, 0);
  le32(b, 54);
  le32(b, 40);
  le32(b, std::uint32_t(w));
  le32(b, std::uint32_t(h));
  le16(b, 1);
  le16(b, 24);
  le32(b, 0);
  le32(b, dados);
  le32(b, 2835);
  le32(b, 2835);
  le32(b, 0);
  le32(b, 0);
  return b;
}

inline Bytes em_bmp(const Quadro& q) {
  const std::uint32_t linha = (q.largura * 3 + 3) / 4 * 4;
  Bytes b = bmp_cabecalho(std::int32_t(q.largura), std::int32_t(q.altura), linha * q.altura);
  for (std::uint32_t yy = q.altura; yy-- > 0;) {
    std::size_t ini = b.size();
    for (std::uint32_t x = 0; x < q.largura; ++x)
      for (int c = 2; c >= 0; --c) b.push_back(std::uint8_t(q.em(x, yy, std::uint32_t(c)) * 255 + 0.5));
    while (b.size() - ini < linha) b.push_back(0);
  }
  return b;
}

// A BMP of any header and layout without compression. Paletted (1, 4, 8
// bits): `q` has one channel holding index / 255, and `paleta` the colours
// (as many entries as it has are written, and counted in the header). 16 and
// 32 bits: each channel k of `q` (RGB or RGBA) is rounded into mascaras[k];
// all-zero masks write the plain layout (5-5-5, or 8-8-8 with the alpha, or
// zero, in the fourth byte). 24 bits: BGR.
struct OpcoesBmp {
  std::uint32_t cab = 40;  // 12 (OS/2), 40, 52, 56, 108, 124
  int bits = 24;
  bool de_cima = false;  // negative height: top row first
  std::array<std::uint32_t, 4> mascaras{};
  std::vector<std::array<std::uint8_t, 3>> paleta = {};
};

inline std::array<std::uint32_t, 4> mascaras_bmp(const OpcoesBmp& o) {
  if (o.mascaras[0] || o.bits <= 8 || o.bits == 24) return o.mascaras;
  if (o.bits == 16) return {0x7C00, 0x03E0, 0x001F, 0};
  return {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
}

// The value a channel of `q` takes in the file, back on 0..1.
inline double valor_bmp(double v, std::uint32_t mascara) {
  std::uint32_t maximo = mascara;
  while (maximo && !(maximo & 1)) maximo >>= 1;
  return std::round(v * maximo) / maximo;
}

inline Bytes em_bmp_de(const Quadro& q, const OpcoesBmp& o) {
  const bool explicitas = o.mascaras[0] != 0;
  const auto m = mascaras_bmp(o);
  const std::uint32_t entrada = o.cab == 12 ? 3 : 4;
  const std::uint32_t depois = explicitas && o.cab == 40 ? (m[3] ? 16 : 12) : 0;
  const std::uint32_t inicio = 14 + o.cab + depois + std::uint32_t(o.paleta.size()) * entrada;
  const std::uint32_t linha = (q.largura * std::uint32_t(o.bits) + 31) / 32 * 4;
  Bytes b{'B', 'M'};
  le32(b, inicio + linha * q.altura);
  le32(b, 0);
  le32(b, inicio);
  le32(b, o.cab);
  if (o.cab == 12) {
    le16(b, std::uint16_t(q.largura));
    le16(b, std::uint16_t(q.altura));
    le16(b, 1);
    le16(b, std::uint16_t(o.bits));
  } else {
    le32(b, q.largura);
    le32(b, o.de_cima ? std::uint32_t(-std::int32_t(q.altura)) : q.altura);
    le16(b, 1);
    le16(b, std::uint16_t(o.bits));
    le32(b, explicitas ? (o.cab == 40 && m[3] ? 6 : 3) : 0);
    le32(b, linha * q.altura);
    le32(b, 2835);
    le32(b, 2835);
    le32(b, std::uint32_t(o.paleta.size()));
    le32(b, 0);
    for (std::uint32_t i = 0; i < (o.cab >= 56 ? 4u : o.cab >= 52 ? 3u : 0u); ++i) le32(b, explicitas ? m[i] : 0);
    b.resize(14 + o.cab, 0);
    for (std::uint32_t i = 0; i < depois / 4; ++i) le32(b, m[i]);
  }
  for (const auto& c : o.paleta) {
    b.insert(b.end(), {c[2], c[1], c[0]});
    if (entrada == 4) b.push_back(0);
  }
  for (std::uint32_t k = 0; k < q.altura; ++k) {
    const std::uint32_t y = o.de_cima ? k : q.altura - 1 - k;
    Bytes l(linha, 0);
    for (std::uint32_t x = 0; x < q.largura; ++x) {
      if (o.bits <= 8) {
        const auto i = std::uint32_t(std::lround(q.em(x, y, 0) * 255));
        const std::uint32_t bit = x * std::uint32_t(o.bits);
        l[bit / 8] = std::uint8_t(l[bit / 8] | i << (8 - o.bits - bit % 8));
      } else if (o.bits == 24) {
        for (int c = 0; c < 3; ++c) l[x * 3 + c] = std::uint8_t(std::lround(q.em(x, y, std::uint32_t(2 - c)) * 255));
      } else {
        std::uint32_t px = 0;
        for (std::uint32_t c = 0; c < 4 && c < q.canais; ++c) {
          if (!m[c]) continue;
          std::uint32_t desloca = 0, maximo = m[c];
          while (!(maximo & 1)) maximo >>= 1, ++desloca;
          px |= std::uint32_t(std::lround(q.em(x, y, c) * maximo)) << desloca;
        }
        for (int s = 0; s < o.bits / 8; ++s)
          l[x * std::uint32_t(o.bits / 8) + std::uint32_t(s)] = std::uint8_t(px >> (8 * s));
      }
    }
    b.insert(b.end(), l.begin(), l.end());
  }
  return b;
}

struct CasoBmp {
  const char* nome;
  OpcoesBmp o;
  std::uint32_t canais = 3;  // of the RGB picture: 3, or 4 with alpha
};

inline std::vector<std::array<std::uint8_t, 3>> paleta_aleatoria(std::size_t n, unsigned semente) {
  std::mt19937 g(semente);
  std::vector<std::array<std::uint8_t, 3>> p(n);
  for (auto& c : p) c = {std::uint8_t(g()), std::uint8_t(g()), std::uint8_t(g())};
  return p;
}

// Every header (OS/2's 12 bytes with three-byte palette entries, 40, 52, 56,
// 108, 124), both row orders, every depth, palettes full and short (indices
// past their end), and colour masks of 4 to 10 bits with and without alpha.
inline std::vector<CasoBmp> casos_bmp() {
  using M = std::array<std::uint32_t, 4>;
  return {
      {"24 de cima", {.de_cima = true}},
      {"8 de cima", {.bits = 8, .de_cima = true, .paleta = paleta_aleatoria(256, 1)}},
      {"32 de cima", {.bits = 32, .de_cima = true}},
      {"32 de cima com alfa", {.bits = 32, .de_cima = true}, 4},
      {"os2 1", {.cab = 12, .bits = 1, .paleta = paleta_aleatoria(2, 2)}},
      {"os2 4", {.cab = 12, .bits = 4, .paleta = paleta_aleatoria(16, 3)}},
      {"os2 8", {.cab = 12, .bits = 8, .paleta = paleta_aleatoria(256, 4)}},
      {"os2 8 paleta curta", {.cab = 12, .bits = 8, .paleta = paleta_aleatoria(100, 5)}},
      {"os2 24", {.cab = 12}},
      {"1", {.bits = 1, .paleta = paleta_aleatoria(2, 6)}},
      {"4 paleta curta de cima", {.bits = 4, .de_cima = true, .paleta = paleta_aleatoria(5, 7)}},
      {"8 paleta curta", {.bits = 8, .paleta = paleta_aleatoria(20, 8)}},
      {"8 v5", {.cab = 124, .bits = 8, .paleta = paleta_aleatoria(256, 9)}},
      {"16 555", {.bits = 16}},
      {"16 565 v2", {.cab = 52, .bits = 16, .mascaras = M{0xF800, 0x07E0, 0x001F, 0}}},
      {"16 565 v3 de cima", {.cab = 56, .bits = 16, .de_cima = true, .mascaras = M{0xF800, 0x07E0, 0x001F, 0}}},
      {"16 4444 com alfa", {.bits = 16, .mascaras = M{0x0F00, 0x00F0, 0x000F, 0xF000}}, 4},
      {"32 10-10-10 v4", {.cab = 108, .bits = 32, .mascaras = M{0x3FF00000, 0x000FFC00, 0x000003FF, 0}}},
      {"32 bgra v5 de cima",
       {.cab = 124, .bits = 32, .de_cima = true, .mascaras = M{0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
       4},
      {"32 rgba v4", {.cab = 108, .bits = 32, .mascaras = M{0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, 4},
      {"32 sem alfa v5", {.cab = 124, .bits = 32, .mascaras = M{0xFF0000, 0xFF00, 0xFF, 0}}},
  };
}

// The picture a case writes: palette indices (index / 255) in one channel
// for 8 bits and fewer, else RGB or RGBA.
inline Quadro quadro_bmp(const CasoBmp& c, std::uint32_t w, std::uint32_t h, unsigned semente) {
  Quadro q = quadro_aleatorio(w, h, c.o.bits <= 8 ? 1 : c.canais, semente);
  if (c.o.bits <= 8) {
    std::mt19937 g(semente);
    for (auto& v : q.v) v = double(g() % (1u << c.o.bits)) / 255;
  }
  return q;
}

// Run-length coded BMP: compression 1 (RLE8, bits 8) or 2 (RLE4, bits 4), a
// palette of 2^bits entries where index k is (R, G, B) = (11k, 7k, 3k) mod 256,
// then the codes as given. A negative height stores the top row first.
inline std::array<std::uint8_t, 3> cor_rle(unsigned k) {
  return {std::uint8_t(k * 11), std::uint8_t(k * 7), std::uint8_t(k * 3)};
}

inline Bytes em_bmp_rle(std::int32_t w, std::int32_t h, int bits, const Bytes& codigos) {
  const std::uint32_t cores = 1u << bits;
  Bytes b = bmp_cabecalho(w, h, std::uint32_t(codigos.size()));
  const std::uint32_t inicio = 54 + cores * 4;
  auto por32 = [&](std::size_t em, std::uint32_t v) {
    for (int s = 0; s < 4; ++s) b[em + s] = std::uint8_t(v >> (8 * s));
  };
  por32(2, inicio + std::uint32_t(codigos.size()));
  por32(10, inicio);
  b[28] = std::uint8_t(bits);
  por32(30, bits == 8 ? 1 : 2);
  por32(46, cores);
  for (unsigned k = 0; k < cores; ++k) {
    const auto c = cor_rle(k);
    b.insert(b.end(), {c[2], c[1], c[0], 0});
  }
  b.insert(b.end(), codigos.begin(), codigos.end());
  return b;
}

// Codes for random palette indices written as literal runs (a lone pixel or
// two at a row's end as runs of one), each row ended, then the picture.
inline Bytes rle_literal(std::uint32_t w, std::uint32_t h, int bits, unsigned semente) {
  std::mt19937 g(semente);
  Bytes c;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint32_t x = 0;
    while (x < w) {
      const std::uint32_t n = std::min<std::uint32_t>(w - x, 254);
      if (n < 3) {
        c.insert(c.end(), {1, std::uint8_t(bits == 8 ? g() % 256 : (g() % 16) << 4)});
        ++x;
        continue;
      }
      c.insert(c.end(), {0, std::uint8_t(n)});
      const std::size_t bytes = bits == 8 ? n : (n + 1) / 2;
      for (std::size_t i = 0; i < bytes; ++i) c.push_back(std::uint8_t(g()));
      if (bytes % 2) c.push_back(0);
      x += n;
    }
    c.insert(c.end(), {0, 0});
  }
  c.insert(c.end(), {0, 1});
  return c;
}

// --- EXIF written with exiv2 ---------------------------------------------------

// Rewrites the file with the given EXIF values ("Exif.Image.Orientation" -> "6"
// etc.; a key with type "Ascii" for dates).
struct Etiqueta {
  std::string chave;
  std::string valor;
  Exiv2::TypeId tipo = Exiv2::unsignedShort;
};

inline Bytes com_exif(const Bytes& arquivo, const std::vector<Etiqueta>& etiquetas) {
  auto img = Exiv2::ImageFactory::open(arquivo.data(), long(arquivo.size()));
  img->readMetadata();
  Exiv2::ExifData exif;
  for (const auto& e : etiquetas) {
    auto v = Exiv2::Value::create(e.tipo);
    if (e.tipo == Exiv2::asciiString) {
      // Raw bytes, so NULs and blanks reach the file as given.
      v->read(reinterpret_cast<const Exiv2::byte*>(e.valor.data()), long(e.valor.size()), Exiv2::littleEndian);
    } else {
      v->read(e.valor);
    }
    exif.add(Exiv2::ExifKey(e.chave), v.get());
  }
  img->setExifData(exif);
  img->writeMetadata();
  Exiv2::BasicIo& io = img->io();
  io.open();
  Bytes r(std::size_t(io.size()));
  io.read(r.data(), long(r.size()));
  io.close();
  return r;
}

// --- Messages -------------------------------------------------------------------

// Whether `texto` is the message `id` with some `erro` argument; holds both
// while the catalogue falls back to the bare id and once the texts are in.
inline bool eh_mensagem(const std::string& texto, std::string_view id, std::string* erro = nullptr) {
  const std::string molde = nucleo::frase(id, {{"erro", "\x01"}});
  const auto p = molde.find('\x01');
  if (p == std::string::npos) return texto == molde;
  const std::string antes = molde.substr(0, p), depois = molde.substr(p + 1);
  if (texto.size() < antes.size() + depois.size() || texto.compare(0, antes.size(), antes) != 0 ||
      texto.compare(texto.size() - depois.size(), depois.size(), depois) != 0)
    return false;
  if (erro) *erro = texto.substr(antes.size(), texto.size() - antes.size() - depois.size());
  return true;
}

}  // namespace amostras
