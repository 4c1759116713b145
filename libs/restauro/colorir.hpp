#pragma once
#include <expected>
#include <string>

#include "restauro/imagem.hpp"
#include "restauro/rede.hpp"

namespace restauro {

// Suggests colours for a black-and-white photo with the colorizing network
// ([1,3,256,256] grey lightness in, [1,2,256,256] a* and b* out). The photo's
// own L* stays per pixel; a* and b* come from the network, scaled back to the
// photo's size and weighted by `intensidade` (limited to 0..1).
std::expected<Imagem, std::string> colorir_foto(const Imagem& foto, const Rede& rede, float intensidade);

// The same, made in the photo's own memory: no second full-size image. On an
// error the photo is left as it was.
std::expected<Imagem, std::string> colorir_foto(Imagem&& foto, const Rede& rede, float intensidade);

}  // namespace restauro
