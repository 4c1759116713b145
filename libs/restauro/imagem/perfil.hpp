// The colour profile a photo file carries, and the conversion of its
// samples to sRGB with Little CMS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "restauro/imagem/interno.hpp"

namespace restauro::interno {

// A profile made for a PNG that describes its colour with gAMA (the
// exponent a file was encoded with, 1/2.2 for a common one) and, when it has
// one, cHRM (white point, then red, green and blue, each x and y). Nothing
// when that is sRGB within the error libpng ignores, or when lcms refuses it.
std::vector<std::uint8_t> perfil_gama(double gama, const std::optional<std::array<double, 8>>& cromaticidades,
                                      bool cinza);

// The conversion of a decoded picture to sRGB by the profile it carries.
class ParaSrgb {
 public:
  virtual ~ParaSrgb() = default;
  // Converts row `linha` of the picture (the layout of the Decodificada
  // this was made for) to sRGB floats, 3 a pixel, any alpha flattened onto
  // white. `trabalho` holds bytes_trabalho() bytes.
  virtual void linha(const std::uint8_t* linha, float* rgb, std::uint8_t* trabalho) const = 0;
  virtual std::size_t bytes_trabalho() const = 0;
};

// The conversion for `d`, or null when its samples are taken as sRGB, as
// they are without a profile: the file has none, its profile is sRGB, or the
// profile is damaged or does not describe the samples (an RGB profile on a
// grey picture, say). Transforms are kept per profile and layout.
std::shared_ptr<const ParaSrgb> para_srgb(const Decodificada& d);

}  // namespace restauro::interno
