#pragma once
#include <string>
#include <string_view>

#include "shell.hpp"

namespace app {

// The language tag the program starts with: ORMELLE_IDIOMA as read when it is
// valid UTF-8 and not blank, else the user's preferred interface language
// ("" when there is none).
std::string tag_de_partida(const shell::LerAmbiente& ler = shell::ler_ambiente);

// Whether the UTF-8 text holds nothing but Unicode white space.
bool em_branco(std::string_view texto);

}  // namespace app
