#pragma once
#include <string_view>

namespace nucleo {

// A file built into the program: its path relative to where it came from, and its bytes.
struct ArquivoEmbutido {
  std::string_view caminho;
  std::string_view dados;
};

}  // namespace nucleo
