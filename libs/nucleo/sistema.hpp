#pragma once
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace nucleo
