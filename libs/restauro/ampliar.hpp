#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "restauro/imagem.hpp"
#include "restauro/etapas.hpp"
#include "restauro/rede.hpp"

namespace restauro {

// Enlarges the photo `fator` times with the upscaling network, which turns a
// [1,3,128,128] tile into [n,3,128·s,128·s]. Tiles overlap by 24 pixels and
// each keeps its middle, so seams fall in the middle of the overlaps; the
// result at the network's scale is then resampled to the asked size. Reports
// stage `ampliar` after each tile; a set cancel flag before a tile gives
// Cancelado.
std::expected<Imagem, ErroRede> ampliar_foto(const Imagem& foto, std::uint32_t fator, const Rede& rede,
                                             const Parar& parar, const Progresso& progresso);

}  // namespace restauro
