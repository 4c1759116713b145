#include "nucleo/base64.hpp"

#include <algorithm>

#include <openssl/evp.h>

namespace nucleo {

std::string para_base64(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock takes an int length and writes a NUL after its output.
  std::string r((bytes.size() + 2) / 3 * 4 + 1, '\0');
  constexpr std::size_t bloco = 3 * (1u << 20);
  std::size_t saida = 0;
  for (std::size_t i = 0; i < bytes.size(); i += bloco) {
    const std::size_t n = std::min(bloco, bytes.size() - i);
    saida += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data() + saida), bytes.data() + i, static_cast<int>(n)));
  }
  r.resize(saida);
  return r;
}

}  // namespace nucleo
