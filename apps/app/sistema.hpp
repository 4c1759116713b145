#pragma once
// The commands that touch neither the photo list nor the engine: the
// program's facts, the language, and opening something with the desktop.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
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
  // Where model downloads go (a host); none when no model server is set up.
  std::optional<std::string> servidor_modelos;
};

// The user's pictures folder as the desktop's user folders name it
// (XDG_PICTURES_DIR in user-dirs.dirs under XDG_CONFIG_HOME, else under
// ~/.config), else the home folder (HOME), else ".". Nothing is created.
std::filesystem::path pasta_de_imagens();

// The program's version, the pictures folder as the suggested destination,
// whether the ONNX Runtime library is where it would be loaded from, and
// where model downloads go.
Sobre sobre();
std::string escrever_sobre(const Sobre& s);

// Makes the tag's language current; the resolved code.
std::string definir_idioma(std::string_view codigo);

// Starts xdg-open with `caminho` as its one argument, without a shell, and
// returns at once; `fim` gets the outcome from another thread when xdg-open
// ends: success, or what went wrong (the system's text when it cannot be
// started, else a text for its exit status). `fim` may run before abrir
// returns.
void abrir(const std::string& caminho, std::function<void(std::expected<void, std::string>)> fim);

// The text for xdg-open's exit status (as waitpid gives it) when it is not 0.
std::string texto_saida_abrir(int situacao);

}  // namespace app
