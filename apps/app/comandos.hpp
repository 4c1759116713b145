#pragma once
// The page's command handler.
//
// How the shell plugs it in, at start-up before the window exists:
//
//   auto estado = app::criar_estado(restauro::Motor{restauro::carregar_catalogo(), {}, true});
//   auto eventos = shell.eventos();
//   shell.instalar_tratador([estado, eventos](app::Chamada c) {
//     return app::despachar_comando(estado, std::move(c), eventos);
//   });
//
// A call whose name is none of the thirteen commands is left unanswered and
// false comes back: the shell then rejects it with "Command {} not found".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "estado.hpp"
#include "app/ponte.hpp"
#include "restauro/modelos.hpp"
#include "restauro/processo.hpp"

namespace app {

// Handles one call from the page. Short commands are answered before this
// returns; the four long ones (baixar_modelos, miniatura, previa, restaurar)
// become background tasks that answer when their work ends. Safe to call
// from any thread, for several calls at once.
bool despachar_comando(std::shared_ptr<Estado> estado, Chamada chamada, std::shared_ptr<Eventos> eventos);

// The arguments object of one call, read key by key. A failure is the
// rejection text: "invalid args `key` for command `name`: detail".
class Argumentos {
 public:
  Argumentos(std::string_view comando, std::string_view json);

  template <typename T>
  using Lido = std::expected<T, std::string>;

  Lido<std::string> texto(std::string_view chave) const;
  Lido<std::uint64_t> indice(std::string_view chave) const;
  Lido<bool> booleano(std::string_view chave) const;
  // A text that becomes a path, and a list of them: a text holding a NUL is
  // rejected, since no system path can hold one.
  Lido<std::string> caminho(std::string_view chave) const;
  Lido<std::vector<std::filesystem::path>> caminhos(std::string_view chave) const;
  Lido<restauro::Ferramenta> ferramenta(std::string_view chave) const;
  Lido<std::vector<restauro::Ferramenta>> ferramentas(std::string_view chave) const;
  Lido<restauro::Ajustes> ajustes(std::string_view chave) const;
  Lido<std::vector<std::pair<std::uint64_t, restauro::Ajustes>>> por_foto(std::string_view chave) const;

 private:
  template <typename Ler>
  auto ler(std::string_view chave, Ler&& ler) const -> decltype(ler(std::declval<const nlohmann::json&>()));

  std::string comando_;
  nlohmann::json valores_;
};

// Reads a whole number that fits 64 bits without sign, fraction or exponent.
std::expected<std::uint64_t, std::string> ler_indice(const nlohmann::json& v);

}  // namespace app
