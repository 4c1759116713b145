// The colour profile a photo file carries, and the conversion of its
// samples to sRGB with Little CMS.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "restauro/imagem/interno.hpp"

namespace restauro::interno {

// Larger than any profile a photo carries (the largest, of printing presses,
// stay under a few MiB): a profile over it is taken as damaged and ignored,
// unread.
constexpr std::uint64_t MAX_PERFIL = 16u << 20;

// Declares a profile of `bytes` the decoder found, counted at the gate with
// its next booking (cabe): the copies made of it until the photo is
// converted. Called before that booking.
void reservar_perfil(std::uint64_t bytes);

// A profile made for a PNG that describes its colour with gAMA (the
// exponent a file was encoded with, 1/2.2 for a common one) and, when it has
// one, cHRM (white point, then red, green and blue, each x and y). Nothing
// when that is sRGB within the error libpng ignores, or when lcms refuses it.
std::vector<std::uint8_t> perfil_gama(double gama, const std::optional<std::array<double, 8>>& cromaticidades,
                                      bool cinza);

// Adobe RGB (1998), for cameras that mark it in their EXIF block without
// carrying a profile.
const std::vector<std::uint8_t>& perfil_adobe_rgb();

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

// Converts the rows of an 8-bit RGB or CMYK picture to 8-bit sRGB in place
// as its decoder hands them over, on the engine's pool, while the decoder
// goes on with the next ones: the conversion then costs little more than
// the decoding. Does nothing for other layouts, or when `d` is taken as
// sRGB; para_srgb then converts after decoding. `d` must outlive this.
class ConversaoPorLinhas {
 public:
  explicit ConversaoPorLinhas(Decodificada& d);
  ~ConversaoPorLinhas();
  ConversaoPorLinhas(const ConversaoPorLinhas&) = delete;
  ConversaoPorLinhas& operator=(const ConversaoPorLinhas&) = delete;

  // Rows [0, linhas) are decoded.
  void prontas(std::uint32_t linhas);
  // Waits for the conversion of every row when `decodificada`, else stops
  // it. `feita`: the picture is sRGB now, its layout says 3 samples a pixel
  // and no profile; `nenhuma`: nothing was converted, or the open was
  // cancelled half-way; `falhou`: the pool ran out of memory half-way, and
  // the picture is neither.
  enum class Fim { nenhuma, feita, falhou };
  Fim terminar(bool decodificada);

 private:
  void trabalhar();
  void parar();

  Decodificada& d_;
  std::shared_ptr<void> t_;
  std::mutex m_;
  std::condition_variable cv_;
  std::uint32_t prontas_ = 0;  // guarded by m_
  bool fim_ = false;           // guarded by m_
  Cancelamento cancelar_;
  std::uint32_t feitas_ = 0;  // the worker's until it is joined
  bool falhou_ = false;       // the worker's until it is joined
  std::thread trabalhador_;
};

}  // namespace restauro::interno
