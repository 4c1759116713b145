#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "restauro/imagem.hpp"
#include "restauro/etapas.hpp"
#include "restauro/rede.hpp"

namespace restauro {

// Side of the scratch-filling tiles for a photo of this size: a quarter of the
// longer side, at least 512 and at most 1536, never more than the side itself.
std::uint32_t bloco_riscos(std::uint32_t largura, std::uint32_t altura);

// Step between scratch-filling tile origins: seven eighths of the tile.
inline std::uint32_t passo_riscos(std::uint32_t bloco) { return (bloco * 7) >> 3; }

// Fills what the mask marks with the inpainting network (inputs [1,3,512,512]
// image and [1,1,512,512] mask; output [1,3,512,512] on a 0..255 scale), tile
// by tile. Returns a new image; `imagem` and `mascara` are only read. Reports
// stage `riscos` after each filled tile; a set cancel flag before a tile gives
// Cancelado.
std::expected<Imagem, ErroRede> preencher_riscos(const Rede& rede, const Imagem& imagem, const Mascara& mascara,
                                                 const Parar& parar, const Progresso& progresso);

}  // namespace restauro
