#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell.hpp"

namespace app {

// The language tag the program starts with: ORMELLE_IDIOMA as read when it is
// valid UTF-8 and not blank, else the user's preferred interface language
// ("" when there is none).
std::string tag_de_partida(const shell::LerAmbiente& ler = shell::ler_ambiente);

// Whether the UTF-8 text holds nothing but Unicode white space.
bool em_branco(std::string_view texto);

// What the command line asks for: run with these files and folders, show
// the usage or the version, or an unknown option (kept in `opcao`).
struct LinhaDeComando {
  enum class Pedido { rodar, ajuda, versao, erro };
  Pedido pedido = Pedido::rodar;
  std::vector<std::string> arquivos;
  std::string opcao;
};

// The arguments after the program's name. "--" ends the options: what
// follows is a file even when it starts with "-".
LinhaDeComando ler_linha_de_comando(std::span<const std::string> argumentos);

// The texts of --help, --version and an unknown option, each with its line end.
std::string texto_ajuda();
std::string texto_versao();
std::string texto_opcao_desconhecida(std::string_view opcao);

// The program's desktop identity: its application id, which is also the
// name of its desktop entry and its window class.
inline constexpr const char* ID_APLICATIVO = "com.kavrin.Ormelle";
inline constexpr std::string_view PROGRAMA = "ormelle";

}  // namespace app
