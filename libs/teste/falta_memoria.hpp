#pragma once
// Test support for running out of memory: photo files that are small on disk
// and huge once opened, and files too large to be a photo.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "teste/pasta.hpp"
#include "teste/imagem_amostras.hpp"

namespace restauro::teste {

// An 8-bit grey PNG of `largura` x `altura` black pixels: a few hundred KB on
// disk, largura x altura bytes decoded (within the decode budget up to 512
// MiB) and twelve times that as the engine's float picture.
inline std::vector<std::uint8_t> png_preto(std::uint32_t largura, std::uint32_t altura) {
  // clang-format off
  const std::vector<std::uint8_t> ihdr = {
      std::uint8_t(largura >> 24), std::uint8_t(largura >> 16), std::uint8_t(largura >> 8), std::uint8_t(largura),
      std::uint8_t(altura >> 24),  std::uint8_t(altura >> 16),  std::uint8_t(altura >> 8),  std::uint8_t(altura),
      8, 0, 0, 0, 0};
  // clang-format on
  // Each row is a filter byte and the samples, all zero.
  std::vector<std::uint8_t> linha(std::size_t(largura) + 1, 0), idat, buf(1 << 16);
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  for (std::uint32_t y = 0; y < altura; ++y) {
    z.next_in = linha.data();
    z.avail_in = static_cast<uInt>(linha.size());
    const int modo = y + 1 == altura ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, modo);
      idat.insert(idat.end(), buf.begin(), buf.end() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& pedaco :
       {amostras::pedaco_png("IHDR", ihdr), amostras::pedaco_png("IDAT", idat), amostras::pedaco_png("IEND", {})})
    png.insert(png.end(), pedaco.begin(), pedaco.end());
  return png;
}

using nucleo::teste::arquivo_esparso;  // a file of `bytes` that takes no room on the disk

}  // namespace restauro::teste
