#include "nucleo/frases.hpp"

#include "locales_restauro.hpp"
#include "nucleo/fluent.hpp"
#include "nucleo/idioma.hpp"

namespace nucleo {

namespace {

fluent::Pacotes carregar_frases() { return fluent::carregar_pacotes(IDIOMAS, locales_restauro()); }

const fluent::Pacotes& frases() {
  // Built by the first caller; callers arriving meanwhile wait for it.
  static const fluent::Pacotes f = carregar_frases();
  return f;
}

}  // namespace

std::string frase_em(std::string_view idioma, std::string_view id, const Args& args) {
  const fluent::Pacotes& fr = frases();
  for (std::string_view codigo : {idioma, std::string_view("pt-BR")}) {
    const auto it = fr.find(codigo);
    if (it == fr.end()) continue;
    const fluent::Mensagem* m = it->second.mensagem(id);
    if (!m || !m->valor) continue;  // a message with attributes only counts as missing
    const auto& els = m->valor->elementos;
    if (els.size() == 1 && !els[0].expressao) return els[0].texto;
    std::vector<std::string> erros;  // dropped: the partial text is the result
    return it->second.formatar(*m->valor, args, erros);
  }
  return std::string(id);
}

std::string frase(std::string_view id, const Args& args) { return frase_em(idioma_atual(), id, args); }

}  // namespace nucleo
