#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "restauro/modelos.hpp"
#include "restauro/processo.hpp"

namespace app {

// ---- Compact JSON writing --------------------------------------------------

// Appends s as a JSON string: only the quote, the backslash and the control
// characters are escaped; everything else (also "/" and U+007F) goes as is.
void escrever_texto(std::string& out, std::string_view s);

// Writes one JSON object member by member, with the commas in between.
class ObjetoJson {
 public:
  explicit ObjetoJson(std::string& out);
  // Starts a member: the comma when needed, the quoted key and the colon.
  // The caller then appends the value to saida().
  std::string& membro(std::string_view chave);
  void texto(std::string_view chave, std::string_view valor);
  void inteiro(std::string_view chave, std::uint64_t valor);
  void booleano(std::string_view chave, bool valor);
  void nulo(std::string_view chave);
  std::string& saida() { return out_; }
  void fechar();

 private:
  std::string& out_;
  bool primeiro_ = true;
};

void escrever_ferramenta(ObjetoJson& o, restauro::Ferramenta f);
void escrever_etapa(ObjetoJson& o, std::uint8_t etapa);
void escrever_fracao(ObjetoJson& o, float fracao);
// The value alone: shortest decimal that reads back as the same 32-bit float.
std::string texto_fracao(float x);
// [largura,altura]
void escrever_tamanho(std::string& out, std::uint32_t largura, std::uint32_t altura);
// A JSON array of strings.
void escrever_textos(std::string& out, const std::vector<std::string>& textos);

// ---- Readers of what the page sends ---------------------------------------

// How a JSON value is named in a reader's rejection text.
std::string descrever_json(const nlohmann::json& v);

std::expected<restauro::Ferramenta, std::string> ler_ferramenta(const nlohmann::json& v);
std::expected<restauro::Ajustes, std::string> ler_ajustes(const nlohmann::json& v);

// ---- Photo list ------------------------------------------------------------

struct Foto {
  std::uint64_t indice = 0;
  std::string nome;
  std::string caminho;
  std::uint64_t bytes = 0;
};

std::vector<Foto> listar_fotos(const std::vector<std::filesystem::path>& caminhos);
std::string escrever_fotos(const std::vector<Foto>& fotos);

// ---- Errors ------------------------------------------------------------------

inline constexpr std::string_view TEXTO_TRAVA_ENVENENADA = "poisoned lock: another task failed inside";

// The error with which previa and restaurar reject.
struct ErroComando {
  std::string_view codigo;  // "cancelado", "falta_modelo", "ia" or "outro"
  std::string mensagem;
  std::optional<restauro::Ferramenta> ferramenta;
};

ErroComando erro_do_motor(restauro::ErroRestauro erro);
ErroComando erro_trava_envenenada();
ErroComando erro_outro(std::string mensagem);
// {"codigo":…,"ferramenta":…,"mensagem":…} (keys sorted by name)
std::string escrever_erro_comando(const ErroComando& erro);

}  // namespace app
