#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace nucleo {

// An operating-system error, shown as "{message} (os error {code})".
struct ErroIo {
  int codigo = 0;
  std::string texto() const;
  static ErroIo de_errno();  // from the current errno
};

// A path as text; bytes that are not valid UTF-8 become U+FFFD.
std::string texto_caminho(const std::filesystem::path& caminho);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_valido(std::string_view bytes);

// The whole content of a file. A file longer than `limite` bytes fails with
// EFBIG: a regular file from its size, before anything is read, anything else
// (a device, a pipe) once it has given more than that. Running out of memory
// for the content fails with ENOMEM.
std::expected<std::vector<std::uint8_t>, ErroIo> ler_arquivo(
    const std::filesystem::path& caminho, std::uint64_t limite = std::numeric_limits<std::uint64_t>::max());

}  // namespace nucleo
