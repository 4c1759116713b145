/*
 * Works out what a start of the program asks for and the texts it prints: the start-up language
 * tag from the environment, the arguments split into a request and files, and the usage, version
 * and unknown-option messages built from the current language's phrases. The tag and the parse
 * depend only on their inputs, so tests can pass a map in place of the real environment.
 */
#include "partida.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "nucleo/frases.hpp"
#include "nucleo/sistema.hpp"
#include "nucleo/versao.hpp"

namespace app {

namespace {

// The Unicode White_Space property.
bool espaco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Decodes UTF-8 from the lead byte alone and tests each code point; e.g. bytes C2 A0 give n = 2
// and c = 0x02, then (0x02 << 6) | 0x20 = 0xA0, a space. A sequence cut off at the end counts as
// not blank, and "" is blank.
bool em_branco(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size();) {
    const auto b = static_cast<unsigned char>(texto[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + n > texto.size()) return false;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(texto[i + k]) & 0x3F);
    if (!espaco(c)) return false;
    i += n;
  }
  return true;
}

std::string tag_de_partida(const shell::LerAmbiente& ler) {
  // utf8_valido giving back its input unchanged means the value was already valid UTF-8.
  if (auto valor = ler("ORMELLE_IDIOMA"); valor && nucleo::utf8_valido(*valor) == *valor && !em_branco(*valor)) {
    return *valor;  // the resolver trims it
  }
  return shell::idioma_do_usuario(ler);
}

LinhaDeComando ler_linha_de_comando(std::span<const std::string> argumentos) {
  LinhaDeComando linha;
  bool opcoes = true;
  for (const std::string& a : argumentos) {
    if (!opcoes || !a.starts_with('-')) {
      linha.arquivos.push_back(a);
    } else if (a == "--") {
      opcoes = false;
    } else if (linha.pedido == LinhaDeComando::Pedido::rodar) {
      // The first option decides, as it would if it ended the program at once.
      if (a == "--help") {
        linha.pedido = LinhaDeComando::Pedido::ajuda;
      } else if (a == "--version") {
        linha.pedido = LinhaDeComando::Pedido::versao;
      } else {
        // Options after the first are still dropped and never taken as files, so "--nada --help"
        // stays erro with "--nada".
        linha.pedido = LinhaDeComando::Pedido::erro;
        linha.opcao = a;
      }
    }
  }
  return linha;
}

std::string texto_ajuda() {
  return fmt::format("{}\n{}\n\n  --help     {}\n  --version  {}\n", nucleo::frase("uso", {{"programa", PROGRAMA}}),
                     nucleo::frase("uso-descricao"), nucleo::frase("uso-ajuda"), nucleo::frase("uso-versao"));
}

std::string texto_versao() { return fmt::format("Ormelle {}\n", nucleo::VERSAO); }

std::string texto_opcao_desconhecida(std::string_view opcao) {
  return fmt::format("{}: {}\n{}\n", PROGRAMA,
                     nucleo::frase("opcao-desconhecida", {{"opcao", nucleo::utf8_valido(opcao)}}),
                     nucleo::frase("opcao-dica", {{"programa", PROGRAMA}}));
}

}  // namespace app
