#pragma once
// Helpers that the network steps share: where their tiles start, and how a
// tensor's shape reads in their error texts.
#include <cstdint>
#include <string>
#include <vector>

namespace restauro {

// Origins of overlapping square tiles of side `bloco` along a side of
// `tamanho` pixels: 0, passo, 2·passo, ... while the tile still ends before
// the far edge, then one last tile flush with that edge. [0] when a single
// tile covers the side. Shared by scratch filling, the face search and
// upscaling.
std::vector<std::uint32_t> origens_blocos(std::uint32_t bloco, std::uint32_t passo, std::uint32_t tamanho);

// Dimensions written as "[1, 3, 512, 512]", for the network steps' error texts.
std::string texto_forma(const std::vector<std::int64_t>& forma);

}  // namespace restauro
