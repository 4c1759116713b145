#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "nucleo/sistema.hpp"
#include "app/ponte.hpp"
#include "restauro/lote.hpp"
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
// Resolves with the photo list, or rejects with the text.
void responder_fotos(Resposta& resposta, std::expected<std::vector<Foto>, std::string> fotos);

// ---- Replies of the other commands ---------------------------------------------

// The four tools' state as a JSON array, in tool order.
std::string escrever_situacoes(const std::vector<restauro::SituacaoFerramenta>& situacoes);
void responder_situacoes(Resposta& resposta,
                         std::expected<std::vector<restauro::SituacaoFerramenta>, std::string> situacoes);

// "data:image/jpeg;base64,…"
std::string url_jpeg(std::span<const std::uint8_t> jpeg);

// {"src":…,"largura":…,"altura":…}
std::string escrever_miniatura(std::string_view src, std::uint32_t largura, std::uint32_t altura);

// The reply of previa.
struct ResultadoPrevia {
  std::string antes;   // data URL
  std::string depois;  // data URL
  std::vector<restauro::Passo> passos;
  std::vector<std::string> avisos;
  bool monocromatica = false;
  std::uint64_t rostos = 0;
};
std::string escrever_previa(const ResultadoPrevia& previa);

// The "itens" member: one object per photo, with the same keys and nulls as
// the JSON report.
void escrever_itens(ObjetoJson& o, const std::vector<restauro::ItemLote>& itens);
// The reply of restaurar.
std::string escrever_resultado_lote(const restauro::ResultadoLote& lote);

// A text as the JSON value a call is rejected with.
std::string json_texto(std::string_view texto);

// ---- Errors ------------------------------------------------------------------

inline constexpr std::string_view TEXTO_TRAVA_ENVENENADA = "poisoned lock: another task failed inside";

// "{message} (os error {code})"
std::string texto_erro_es(const nucleo::ErroIo& erro);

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
