#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "restauro/imagem.hpp"
#include "restauro/processo.hpp"
#include "restauro/rede.hpp"

namespace restauro {

// Origins of overlapping square tiles of side `bloco` along a side of
// `tamanho` pixels: 0, passo, 2·passo, ... while the tile still ends before
// the far edge, then one last tile flush with that edge. [0] when a single
// tile covers the side. Shared by scratch filling, the face search and
// upscaling.
std::vector<std::uint32_t> origens_blocos(std::uint32_t bloco, std::uint32_t passo,
                                          std::uint32_t tamanho);

// Side of the scratch-filling tiles for a photo of this size: a quarter of the
// longer side, at least 512 and at most 1536, never more than the side itself.
std::uint32_t bloco_riscos(std::uint32_t largura, std::uint32_t altura);

// Step between scratch-filling tile origins: seven eighths of the tile.
inline std::uint32_t passo_riscos(std::uint32_t bloco) { return (bloco * 7) >> 3; }

// Fills what the mask marks with the inpainting network (inputs [1,3,512,512]
// image and [1,1,512,512] mask; output [1,3,512,512] on a 0..255 scale), tile
// by tile. Returns a new image; `imagem` and `mascara` are only read. Reports
// stage `riscos` after each filled tile; a set cancel flag before a tile gives
// the text "cancelado".
std::expected<Imagem, std::string> preencher_riscos(const Rede& rede, const Imagem& imagem,
                                                    const Mascara& mascara, const Parar& parar,
                                                    const Progresso& progresso);

// Dimensions written as "[1, 3, 512, 512]", for the network steps' error texts.
std::string texto_forma(const std::vector<std::int64_t>& forma);

}  // namespace restauro
