/*
 * Routes each call from the page by its command name. Four names become background tasks, "abrir"
 * is answered later from the desktop's callback, and every other name goes to curto on the
 * caller's thread. Argumentos parses the call's JSON once, and each typed reader goes through ler,
 * so a missing key or a bad value is always reported with the key and the command name. Short
 * commands answer through UmaResposta, which lets the catch blocks in despachar_comando reject
 * after a throw without answering twice. The engine commands lock the engine, check it for
 * poisoning, and release it before the reply is built.
 */
#include "comandos.hpp"

#include <fmt/format.h>

#include "fotos.hpp"
#include "nucleo/sistema.hpp"
#include "registros.hpp"
#include "sistema.hpp"
#include "tarefas.hpp"

namespace app {

namespace fs = std::filesystem;
using restauro::Ferramenta;

// ---- Arguments -----------------------------------------------------------------

Argumentos::Argumentos(std::string_view comando, std::string_view json)
    : comando_(comando), valores_(nlohmann::json::parse(json, nullptr, false)) {
  // Anything but an object holds no key at all.
  if (!valores_.is_object()) valores_ = nlohmann::json::object();
}

// Looks up the key and passes its value to the reader. A missing key and a reader's failure both
// become the rejection text. For example, tirar_foto without indice gives "invalid args `indice`
// for command `tirar_foto`: command tirar_foto missing required key indice". Keys that no reader
// asks for are never looked at, so extra keys are ignored.
template <typename Ler>
auto Argumentos::ler(std::string_view chave, Ler&& ler) const
    -> decltype(ler(std::declval<const nlohmann::json&>())) {
  // valores_ is always an object here, because the constructor replaced anything else. A top-level
  // array such as [0] therefore reads as a missing key, not as a type error.
  const auto it = valores_.find(chave);
  if (it == valores_.end())
    return std::unexpected(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                       chave, comando_, comando_, chave));
  auto r = ler(*it);
  if (!r) return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", chave, comando_, r.error()));
  return r;
}

namespace {

std::string tipo_invalido(const nlohmann::json& v, std::string_view esperado) {
  return fmt::format("invalid type: {}, expected {}", descrever_json(v), esperado);
}

template <typename T, typename Ler>
std::expected<std::vector<T>, std::string> ler_lista(const nlohmann::json& v, Ler&& ler_item) {
  // Stops at the first bad item and returns that item's error alone, with no position. An empty
  // array gives an empty vector.
  if (!v.is_array()) return std::unexpected(tipo_invalido(v, "a sequence"));
  std::vector<T> r;
  r.reserve(v.size());
  for (const auto& item : v) {
    auto lido = ler_item(item);
    if (!lido) return std::unexpected(std::move(lido.error()));
    r.push_back(std::move(*lido));
  }
  return r;
}

std::expected<std::string, std::string> ler_texto(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(tipo_invalido(v, "a string"));
  return v.get<std::string>();
}

// A text that becomes a path: no system path can hold a NUL, and the
// system would read one only up to it.
std::expected<std::string, std::string> ler_texto_de_caminho(const nlohmann::json& v) {
  auto t = ler_texto(v);
  // The NUL check runs only on a value that did read as a string, so a non-string keeps its type
  // error.
  if (t && nucleo::tem_nul(*t)) return std::unexpected(std::string("a path cannot hold a NUL character"));
  return t;
}

}  // namespace

// The JSON parser stores non-negative integers as unsigned, so 0 and up pass here. A negative
// integer such as -1 falls to the second test and gets "invalid value". A float (even 2.0), a
// string, a boolean or null gets "invalid type".
std::expected<std::uint64_t, std::string> ler_indice(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer())
    return std::unexpected(fmt::format("invalid value: {}, expected u64", descrever_json(v)));
  return std::unexpected(tipo_invalido(v, "u64"));
}

Argumentos::Lido<std::string> Argumentos::texto(std::string_view chave) const { return ler(chave, ler_texto); }

Argumentos::Lido<std::uint64_t> Argumentos::indice(std::string_view chave) const { return ler(chave, ler_indice); }

Argumentos::Lido<bool> Argumentos::booleano(std::string_view chave) const {
  return ler(chave, [](const nlohmann::json& v) -> Lido<bool> {
    if (!v.is_boolean()) return std::unexpected(tipo_invalido(v, "a boolean"));
    return v.get<bool>();
  });
}

Argumentos::Lido<std::string> Argumentos::caminho(std::string_view chave) const {
  return ler(chave, ler_texto_de_caminho);
}

Argumentos::Lido<std::vector<fs::path>> Argumentos::caminhos(std::string_view chave) const {
  return ler(chave, [](const nlohmann::json& v) {
    return ler_lista<fs::path>(v, [](const nlohmann::json& item) -> Lido<fs::path> {
      auto t = ler_texto_de_caminho(item);
      if (!t) return std::unexpected(std::move(t.error()));
      return fs::path(std::move(*t));
    });
  });
}

Argumentos::Lido<Ferramenta> Argumentos::ferramenta(std::string_view chave) const {
  return ler(chave, [](const nlohmann::json& v) { return ler_ferramenta(v); });
}

Argumentos::Lido<std::vector<Ferramenta>> Argumentos::ferramentas(std::string_view chave) const {
  return ler(chave, [](const nlohmann::json& v) {
    return ler_lista<Ferramenta>(v, [](const nlohmann::json& item) { return ler_ferramenta(item); });
  });
}

Argumentos::Lido<restauro::Ajustes> Argumentos::ajustes(std::string_view chave) const {
  return ler(chave, [](const nlohmann::json& v) { return ler_ajustes(v); });
}

Argumentos::Lido<std::vector<std::pair<std::uint64_t, restauro::Ajustes>>> Argumentos::por_foto(
    std::string_view chave) const {
  using Par = std::pair<std::uint64_t, restauro::Ajustes>;
  return ler(chave, [](const nlohmann::json& v) {
    return ler_lista<Par>(v, [](const nlohmann::json& item) -> Lido<Par> {
      // Each item must be a two-element array [index, ajustes]. The index is read first, so a bad
      // index hides a bad ajustes in the same item.
      if (!item.is_array()) return std::unexpected(tipo_invalido(item, "a tuple of size 2"));
      if (item.size() != 2)
        return std::unexpected(fmt::format("invalid length {}, expected a tuple of size 2", item.size()));
      auto indice = ler_indice(item[0]);
      if (!indice) return std::unexpected(std::move(indice.error()));
      auto ajustes = ler_ajustes(item[1]);
      if (!ajustes) return std::unexpected(std::move(ajustes.error()));
      return Par{*indice, std::move(*ajustes)};
    });
  });
}

// ---- Short commands -----------------------------------------------------------------

namespace {

void modelos(Estado& estado, Resposta& resposta) {
  auto motor = estado.motor->travar();
  // The guard is moved into texto_trava_envenenada, which builds the poisoned-lock text. The
  // catalogue is never read while the lock is poisoned.
  if (motor.envenenada())
    return responder_situacoes(resposta, std::unexpected(texto_trava_envenenada(std::move(motor))));
  auto situacoes = restauro::situacao_modelos(motor->catalogo);
  motor.soltar();
  responder_situacoes(resposta, std::move(situacoes));
}

void remover_modelos(Estado& estado, Ferramenta ferramenta, Resposta& resposta) {
  auto motor = estado.motor->travar();
  if (motor.envenenada())
    return responder_situacoes(resposta, std::unexpected(texto_trava_envenenada(std::move(motor))));
  // On failure the lock is released before rejecting with the removal's own error text. The
  // catalogue status is read again only after a removal that succeeded.
  if (auto removido = restauro::remover_ferramenta(motor->catalogo, ferramenta); !removido) {
    motor.soltar();
    return responder_situacoes(resposta, std::unexpected(std::move(removido.error())));
  }
  auto situacoes = restauro::situacao_modelos(motor->catalogo);
  motor.soltar();
  responder_situacoes(resposta, std::move(situacoes));
}

// The call's reply channel, answered at most once: an exception that ends a
// short command after its answer must not answer it again.
class UmaResposta : public Resposta {
 public:
  explicit UmaResposta(Resposta& resposta) : resposta_(resposta) {}
  // Only the first resolve or reject reaches the wrapped reply; every later one is dropped
  // silently.
  void resolver(std::string json) override {
    if (!respondida_) {
      respondida_ = true;
      resposta_.resolver(std::move(json));
    }
  }
  void rejeitar(std::string json) override {
    if (!respondida_) {
      respondida_ = true;
      resposta_.rejeitar(std::move(json));
    }
  }

 private:
  Resposta& resposta_;
  bool respondida_ = false;
};

// Runs one short command on the caller's thread.
bool curto(Estado& estado, std::string_view nome, std::string_view argumentos, Resposta& resposta, Eventos* eventos);

// Answers with the argument's failure when there is one.
template <typename T>
bool falhou(const std::expected<T, std::string>& lido, Resposta& resposta) {
  // Rejects with the reader's text as a JSON string and returns true, so the caller skips the
  // command itself.
  if (lido) return false;
  resposta.rejeitar(json_texto(lido.error()));
  return true;
}

// Opens the path with the desktop; the answer comes when the desktop has
// done it (or failed), from another thread.
bool abrir_comando(std::string_view argumentos, std::shared_ptr<Resposta> original, Resposta& resposta) {
  // "abrir" is passed only so that error texts name the command.
  const auto caminho = Argumentos("abrir", argumentos).caminho("caminho");
  if (falhou(caminho, resposta)) return true;
  // The callback keeps the call's own shared reply, not the UmaResposta wrapper. The wrapper lives
  // on despachar_comando's stack and is gone by the time the desktop reports back.
  abrir(*caminho, [original = std::move(original)](std::expected<void, std::string> aberto) {
    if (aberto)
      original->resolver("null");
    else
      original->rejeitar(json_texto(aberto.error()));
  });
  return true;
}

}  // namespace

bool despachar_comando(std::shared_ptr<Estado> estado, Chamada chamada, std::shared_ptr<Eventos> eventos) {
  const std::string_view nome = chamada.comando;
  // Names are compared exactly: case, spaces and suffixes all count. The long commands decode
  // their arguments inside their task, and this returns true at once.
  if (nome == "baixar_modelos" || nome == "miniatura" || nome == "previa" || nome == "restaurar") {
    iniciar_tarefa(std::move(estado), std::move(chamada), std::move(eventos));
    return true;
  }
  // Wraps the call's reply so that the catch blocks below cannot answer a second time after the
  // command has already answered.
  UmaResposta resposta(*chamada.resposta);
  try {
    if (nome == "abrir") return abrir_comando(chamada.argumentos, chamada.resposta, resposta);
    // curto returns false for an unknown name and leaves the call unanswered; the shell then
    // answers it.
    return curto(*estado, nome, chamada.argumentos, resposta, eventos.get());
  } catch (const std::exception& e) {
    // Every handled call gets its answer; a lock held at that moment stays
    // poisoned (its guard saw the exception go by).
    resposta.rejeitar(json_texto(fmt::format("command {} failed: {}", nome, e.what())));
  } catch (...) {
    resposta.rejeitar(json_texto(fmt::format("command {} failed", nome)));
  }
  // Reached only after an exception was caught, and that call has been rejected by now.
  return true;
}

namespace {

bool curto(Estado& estado, std::string_view nome, std::string_view argumentos, Resposta& resposta, Eventos* eventos) {
  // The arguments are parsed even for commands that read no key (sobre, modelos, cancelar,
  // limpar). A malformed body therefore never fails those commands.
  const Argumentos args(nome, argumentos);
  if (nome == "sobre") {
    resposta.resolver(escrever_sobre(sobre()));
  } else if (nome == "modelos") {
    modelos(estado, resposta);
  } else if (nome == "remover_modelos") {
    const auto ferramenta = args.ferramenta("ferramenta");
    if (!falhou(ferramenta, resposta)) remover_modelos(estado, *ferramenta, resposta);
  } else if (nome == "adicionar_fotos") {
    const auto origens = args.caminhos("origens");
    if (!falhou(origens, resposta)) adicionar_fotos(estado, *origens, resposta, eventos);
  } else if (nome == "tirar_foto") {
    const auto indice = args.indice("indice");
    if (!falhou(indice, resposta)) tirar_foto(estado, *indice, resposta);
  } else if (nome == "definir_idioma") {
    const auto codigo = args.texto("codigo");
    if (!falhou(codigo, resposta)) resposta.resolver(json_texto(definir_idioma(*codigo)));
  } else if (nome == "cancelar") {
    // Only sets the flag. Nothing in this file clears it again, and the call resolves with null
    // whether or not any work was running.
    estado.parar->store(true, std::memory_order_relaxed);
    resposta.resolver("null");
  } else if (nome == "limpar") {
    limpar(estado, resposta);
  } else {
    return false;
  }
  return true;
}

}  // namespace

}  // namespace app
