#pragma once
// The commands that touch neither the photo list nor the engine: the
// program's facts, the language, and opening something with the desktop.
#include <expected>
#include <string>
#include <string_view>

#include "app/ponte.hpp"
#include "nucleo/versao.hpp"

namespace app {

inline constexpr std::string_view VERSAO = nucleo::VERSAO;

struct Sobre {
  std::string versao;
  std::string pasta_sugerida;
  bool ia_disponivel = false;
};

// The program's version, "Pictures" in the user's folder (USERPROFILE, else
// HOME, else "." alone) and whether the ONNX Runtime library is where it
// would be loaded from.
Sobre sobre();
std::string escrever_sobre(const Sobre& s);

// Makes the tag's language current; the resolved code.
std::string definir_idioma(std::string_view codigo);

// Starts xdg-open with `caminho` as its one argument, without a shell and
// without waiting for it; the child is reaped when it ends. Fails with the
// system's text when the program cannot be started.
std::expected<void, std::string> abrir(const std::string& caminho);

}  // namespace app
