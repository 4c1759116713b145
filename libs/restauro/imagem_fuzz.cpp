// libFuzzer target: any bytes given to abrir_foto must come back as a photo or
// as an error message, never as a crash, a leak or an exit.
#include <cstddef>
#include <cstdint>

#include "restauro/imagem.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
  const auto r = restauro::abrir_foto({dados, n});
  if (r && !r->imagem.dados.empty()) {
    // Touch both ends so a short buffer shows up under the sanitizer.
    volatile float a = r->imagem.dados.front();
    volatile float b = r->imagem.dados.back();
    (void)a;
    (void)b;
  }
  return 0;
}
