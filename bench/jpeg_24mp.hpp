#pragma once
// The 24-megapixel camera-like JPEG that the opening and thumbnail benchmarks
// share, so that their figures stay comparable.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "teste/amostras_jpeg.hpp"

namespace bench {

inline constexpr std::uint32_t LARGURA_24MP = 6000, ALTURA_24MP = 4000;

// 6000 x 4000, quality 90, 4:2:0: smooth colour with grain and a checker of
// 40-pixel squares, written row by row straight from the pattern, so that
// making it holds no large picture in memory.
inline std::vector<std::uint8_t> jpeg_camera_24mp() {
  std::mt19937 g(2);
  return amostras::jpeg_por_linhas(
      LARGURA_24MP, ALTURA_24MP, 3, amostras::OpcoesJpeg{.qualidade = 90},
      [&g](std::uint32_t y, std::uint8_t* linha) {
        for (std::uint32_t x = 0; x < LARGURA_24MP; ++x) {
          linha[x * 3] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.003) + (g() & 15));
          linha[x * 3 + 1] = static_cast<std::uint8_t>(128 + 100 * std::cos(y * 0.004));
          linha[x * 3 + 2] = static_cast<std::uint8_t>(((x / 40) ^ (y / 40)) & 1 ? 200 : 60);
        }
      });
}

}  // namespace bench
