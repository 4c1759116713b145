#include "nucleo/frases.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "locales_restauro.hpp"
#include "nucleo/fluent.hpp"
#include "nucleo/idioma.hpp"

namespace nucleo {

namespace {

using Frases = std::map<std::string, fluent::Pacote, std::less<>>;

// The message files are part of the program: a broken one is a broken build.
[[noreturn]] void fatal(std::string_view msg) {
  std::fputs(fmt::format("{}\n", msg).c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

std::string_view texto_do_arquivo(std::string_view codigo) {
  const std::string caminho = fmt::format("{}/restauro.ftl", codigo);
  for (const auto& a : locales_restauro())
    if (a.caminho == caminho) return a.dados;
  fatal(fmt::format("erro em locales/{}: arquivo ausente", codigo));
}

Frases carregar_frases() {
  Frases frases;
  for (std::string_view codigo : IDIOMAS) {
    auto pacote = fluent::Pacote::criar(codigo);
    if (!pacote) fatal("código de idioma válido");
    auto analise = fluent::analisar(texto_do_arquivo(codigo));
    if (!analise.erros.empty()) {
      std::string lista;
      for (const auto& e : analise.erros) lista += (lista.empty() ? "" : "; ") + e.texto();
      fatal(fmt::format("erro em locales/{}: {}", codigo, lista));
    }
    if (!pacote->adicionar(std::move(analise.recurso)).empty()) fatal("frases repetidas no .ftl");
    frases.insert_or_assign(std::string(codigo), std::move(*pacote));
  }
  return frases;
}

const Frases& frases() {
  // Built by the first caller; callers arriving meanwhile wait for it.
  static const Frases f = carregar_frases();
  return f;
}

}  // namespace

std::string frase_em(std::string_view idioma, std::string_view id, const Args& args) {
  const Frases& fr = frases();
  for (std::string_view codigo : {idioma, std::string_view("pt-BR")}) {
    const auto it = fr.find(codigo);
    if (it == fr.end()) continue;
    const fluent::Mensagem* m = it->second.mensagem(id);
    if (!m || !m->valor) continue;
    const auto& els = m->valor->elementos;
    if (els.size() == 1 && !els[0].expressao) return els[0].texto;
    std::vector<std::string> erros;  // dropped: the partial text is the result
    return it->second.formatar(*m->valor, args, erros);
  }
  return std::string(id);
}

std::string frase(std::string_view id, const Args& args) { return frase_em(idioma_atual(), id, args); }

}  // namespace nucleo
