/*
 * Turns the command layer's results into the compact JSON text the page receives, and reads the
 * tool and adjustment arguments the page sends. Writers append straight to one std::string:
 * ObjetoJson opens an object, membro writes the separator and key and hands back the buffer for
 * one value, and fechar closes it, so nested objects and arrays go into the same buffer in writing
 * order. Readers take nlohmann::json values and return std::expected, with a message naming the
 * type found and the one expected. Engine errors become ErroComando records that carry a short
 * code for the page.
 */
#include "registros.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/base64.hpp"
#include "nucleo/sistema.hpp"

namespace app {

using restauro::Ajustes;
using restauro::Ferramenta;

// ---- Compact JSON writing --------------------------------------------------

void escrever_texto(std::string& out, std::string_view s) {
  // Escapes only the quote, the backslash and bytes below 0x20; every byte from 0x80 up is copied
  // as is, so UTF-8 text passes through unchanged.
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Writes '{' at once; the owner appends members through membro and must call fechar exactly once,
// or the text stays an open object.
ObjetoJson::ObjetoJson(std::string& out) : out_(out) { out_.push_back('{'); }

// Returns the shared buffer right after "key":, so the caller must append exactly one JSON value
// before the next member or fechar.
std::string& ObjetoJson::membro(std::string_view chave) {
  if (!primeiro_) out_.push_back(',');
  primeiro_ = false;
  escrever_texto(out_, chave);
  out_.push_back(':');
  return out_;
}

void ObjetoJson::texto(std::string_view chave, std::string_view valor) { escrever_texto(membro(chave), valor); }

void ObjetoJson::inteiro(std::string_view chave, std::uint64_t valor) { membro(chave) += fmt::format("{}", valor); }

void ObjetoJson::booleano(std::string_view chave, bool valor) { membro(chave) += valor ? "true" : "false"; }

void ObjetoJson::nulo(std::string_view chave) { membro(chave) += "null"; }

void ObjetoJson::fechar() { out_.push_back('}'); }

void escrever_ferramenta(ObjetoJson& o, Ferramenta f) { o.texto("ferramenta", restauro::texto_ferramenta(f)); }

void escrever_etapa(ObjetoJson& o, std::uint8_t etapa) {
  o.texto("etapa", restauro::texto_etapa(static_cast<restauro::Etapa>(etapa)));
}

// Prints a float in plain decimal for exponents -6 to 12 and in exponent form outside that range;
// non-finite values become null, since JSON has no NaN or infinity.
std::string texto_fracao(float x) {
  if (!std::isfinite(x)) return "null";
  // to_chars without a precision gives the shortest digits that read back
  // as exactly x (the nearer one on a tie); take them in scientific form.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string sinal;
  if (s.front() == '-') {
    sinal = "-";
    s.remove_prefix(1);
  }
  const std::size_t e_pos = s.find('e');
  std::string digitos;
  for (const char c : s.substr(0, e_pos))
    if (c != '.') digitos.push_back(c);
  int expoente = 0;
  std::string_view e_txt = s.substr(e_pos + 1);
  // from_chars does not accept a leading plus, so it is dropped before the exponent is read.
  if (e_txt.front() == '+') e_txt.remove_prefix(1);
  std::from_chars(e_txt.data(), e_txt.data() + e_txt.size(), expoente);
  // Zero prints as "0.0" (and -0.0 as "-0.0") whatever exponent the conversion gave.
  if (digitos == "0") expoente = 0;

  std::string out = sinal;
  // Worked: 0.5 comes as "5e-01", digits "5", exponent -1, giving "0." then "5"; 100 comes as
  // "1e+02", digits "1", exponent 2, padded with two zeros to "100.0"; 1.25 gives digits "125",
  // exponent 0, split after one digit into "1.25".
  if (expoente >= -6 && expoente <= 12) {
    const int n = static_cast<int>(digitos.size());
    if (expoente < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-expoente - 1), '0');
      out += digitos;
    } else if (expoente + 1 >= n) {
      out += digitos;
      out.append(static_cast<std::size_t>(expoente + 1 - n), '0');
      out += ".0";
    } else {
      out += digitos.substr(0, static_cast<std::size_t>(expoente + 1));
      out += '.';
      out += digitos.substr(static_cast<std::size_t>(expoente + 1));
    }
  } else {
    // Outside the range one digit leads, the rest follows a point, and the exponent is unpadded:
    // 1e-7 comes as "1e-07" and leaves as "1e-7".
    out += digitos[0];
    if (digitos.size() > 1) {
      out += '.';
      out += digitos.substr(1);
    }
    out += fmt::format("e{}{}", expoente < 0 ? '-' : '+', std::abs(expoente));
  }
  return out;
}

// The number goes in bare under "fracao", so NaN or infinity arrive as null.
void escrever_fracao(ObjetoJson& o, float fracao) { o.membro("fracao") += texto_fracao(fracao); }

void escrever_tamanho(std::string& out, std::uint32_t largura, std::uint32_t altura) {
  out += fmt::format("[{},{}]", largura, altura);
}

void escrever_textos(std::string& out, const std::vector<std::string>& textos) {
  out.push_back('[');
  for (std::size_t i = 0; i < textos.size(); ++i) {
    if (i) out.push_back(',');
    escrever_texto(out, textos[i]);
  }
  out.push_back(']');
}

// ---- Readers -----------------------------------------------------------------

std::string descrever_json(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  // Describes a value for type-error messages, e.g. -3 as integer `-3` and a string as string "…"
  // with its text; arrays and objects are named sequence and map without their contents.
  switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case T::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case T::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case T::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case T::string: return fmt::format("string \"{}\"", v.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    default: return "value";
  }
}

namespace {

std::string tipo_invalido(const nlohmann::json& v, std::string_view esperado) {
  return fmt::format("invalid type: {}, expected {}", descrever_json(v), esperado);
}

std::expected<Ferramenta, std::string> ferramenta_por_nome(std::string_view nome) {
  if (auto f = restauro::ler_ferramenta_texto(nome)) return *f;
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected one of `riscos`, `rostos`, `colorir`, `ampliar`", nome));
}

// One field of Ajustes from its JSON value, with the field's own type rule.
std::expected<void, std::string> ler_campo(Ajustes& a, std::size_t campo, const nlohmann::json& v) {
  auto booleano = [&](bool& destino) -> std::expected<void, std::string> {
    if (!v.is_boolean()) return std::unexpected(tipo_invalido(v, "a boolean"));
    destino = v.get<bool>();
    return {};
  };
  auto real = [&](float& destino) -> std::expected<void, std::string> {
    // Any JSON number fits a float field: floats and both integer kinds are converted, so 2 reads
    // as 2.0f; strings and other types are rejected with expected f32.
    if (v.is_number_float()) {
      destino = static_cast<float>(v.get<double>());
    } else if (v.is_number_unsigned()) {
      destino = static_cast<float>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
      destino = static_cast<float>(v.get<std::int64_t>());
    } else {
      return std::unexpected(tipo_invalido(v, "f32"));
    }
    return {};
  };
  switch (campo) {
    case 0: return booleano(a.recortar_borda);
    case 1: return real(a.desbotado);
    case 2: return booleano(a.riscos);
    case 3: return booleano(a.rostos);
    case 4: return real(a.forca_rostos);
    case 5: return booleano(a.colorir);
    case 6: return real(a.intensidade_cor);
    case 7: return booleano(a.tirar_tom);
    case 8: {
      // ampliar takes only a non-negative integer up to the u32 maximum; -1 is number_integer and
      // 2.0 is number_float, so both fail with expected u32.
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(tipo_invalido(v, "u32"));
      a.ampliar = static_cast<std::uint32_t>(v.get<std::uint64_t>());
      return {};
    }
    default: return {};
  }
}

// Each name's position is the campo index ler_campo switches on and the order of the array form,
// so this table and that switch must change together.
constexpr std::string_view CAMPOS_AJUSTES[] = {"recortar_borda",  "desbotado",    "riscos",
                                               "rostos",          "forca_rostos", "colorir",
                                               "intensidade_cor", "tirar_tom",    "ampliar"};

}  // namespace

// Accepts a tool as a bare name, "riscos", or as a one-member object whose value is null,
// {"riscos": null}; any other shape is rejected as not enum Ferramenta.
std::expected<Ferramenta, std::string> ler_ferramenta(const nlohmann::json& v) {
  if (v.is_string()) return ferramenta_por_nome(v.get_ref<const std::string&>());
  if (v.is_object() && v.size() == 1) {
    const auto it = v.begin();
    if (!it.value().is_null()) return std::unexpected(tipo_invalido(it.value(), "unit variant"));
    return ferramenta_por_nome(it.key());
  }
  return std::unexpected(tipo_invalido(v, "enum Ferramenta"));
}

std::expected<Ajustes, std::string> ler_ajustes(const nlohmann::json& v) {
  Ajustes a;
  if (v.is_object()) {
    // Keys not in CAMPOS_AJUSTES are ignored and absent ones keep Ajustes' defaults; the first
    // field with a wrong type ends the read with its error.
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t k = 0; k < std::size(CAMPOS_AJUSTES); ++k) {
        if (it.key() != CAMPOS_AJUSTES[k]) continue;
        if (auto r = ler_campo(a, k, it.value()); !r) return std::unexpected(r.error());
      }
    }
    return a;
  }
  if (v.is_array()) {
    // An array fills fields by position, so [true, 0.5] sets recortar_borda and desbotado and
    // leaves the rest at their defaults; more than nine elements is an error.
    if (v.size() > std::size(CAMPOS_AJUSTES))
      return std::unexpected(fmt::format("invalid length {}, expected struct Ajustes with 9 elements", v.size()));
    for (std::size_t k = 0; k < v.size(); ++k)
      if (auto r = ler_campo(a, k, v[k]); !r) return std::unexpected(r.error());
    return a;
  }
  return std::unexpected(tipo_invalido(v, "struct Ajustes"));
}

// ---- Photo list ------------------------------------------------------------

std::vector<Foto> listar_fotos(const std::vector<std::filesystem::path>& caminhos) {
  std::vector<Foto> fotos;
  fotos.reserve(caminhos.size());
  for (std::size_t i = 0; i < caminhos.size(); ++i) {
    const auto& c = caminhos[i];
    Foto f;
    f.indice = i;
    // A root or a path ending in ".." has no last component.
    const auto ultimo = c.filename();
    f.nome = (ultimo.empty() || ultimo == "..") ? std::string() : nucleo::texto_caminho(ultimo);
    f.caminho = nucleo::texto_caminho(c);
    std::error_code ec;
    // The non-throwing overload: a missing file, a folder or any other error leaves bytes at 0
    // instead of failing the whole listing.
    const auto tamanho = std::filesystem::file_size(c, ec);
    f.bytes = ec ? 0 : tamanho;
    fotos.push_back(std::move(f));
  }
  return fotos;
}

std::string escrever_fotos(const std::vector<Foto>& fotos) {
  std::string out = "[";
  for (std::size_t i = 0; i < fotos.size(); ++i) {
    if (i) out.push_back(',');
    ObjetoJson o(out);
    o.inteiro("indice", fotos[i].indice);
    o.texto("nome", fotos[i].nome);
    o.texto("caminho", fotos[i].caminho);
    o.inteiro("bytes", fotos[i].bytes);
    o.fechar();
  }
  out.push_back(']');
  return out;
}

// A failure rejects with the message encoded as a JSON string literal, quotes included.
void responder_fotos(Resposta& resposta, std::expected<std::vector<Foto>, std::string> fotos) {
  if (fotos)
    resposta.resolver(escrever_fotos(*fotos));
  else
    resposta.rejeitar(json_texto(fotos.error()));
}

// ---- Replies of the other commands ---------------------------------------------

std::string json_texto(std::string_view texto) {
  std::string out;
  escrever_texto(out, texto);
  return out;
}

std::string escrever_situacoes(const std::vector<restauro::SituacaoFerramenta>& situacoes) {
  std::string out = "[";
  for (std::size_t i = 0; i < situacoes.size(); ++i) {
    if (i) out.push_back(',');
    const auto& s = situacoes[i];
    ObjetoJson o(out);
    escrever_ferramenta(o, s.ferramenta);
    o.booleano("instalado", s.instalado);
    o.inteiro("bytes_faltando", s.bytes_faltando);
    o.inteiro("bytes_total", s.bytes_total);
    escrever_textos(o.membro("modelos"), s.modelos);
    escrever_textos(o.membro("licencas"), s.licencas);
    o.fechar();
  }
  out.push_back(']');
  return out;
}

void responder_situacoes(Resposta& resposta,
                         std::expected<std::vector<restauro::SituacaoFerramenta>, std::string> situacoes) {
  if (situacoes)
    resposta.resolver(escrever_situacoes(*situacoes));
  else
    resposta.rejeitar(json_texto(situacoes.error()));
}

// Base64 of the JPEG bytes behind a data: prefix, so the page can use it as an image source
// without any file.
std::string url_jpeg(std::span<const std::uint8_t> jpeg) {
  return "data:image/jpeg;base64," + nucleo::para_base64(jpeg);
}

std::string escrever_miniatura(std::string_view src, std::uint32_t largura, std::uint32_t altura) {
  std::string out;
  ObjetoJson o(out);
  o.texto("src", src);
  o.inteiro("largura", largura);
  o.inteiro("altura", altura);
  o.fechar();
  return out;
}

std::string escrever_previa(const ResultadoPrevia& previa) {
  std::string out;
  ObjetoJson o(out);
  o.texto("antes", previa.antes);
  o.texto("depois", previa.depois);
  // The steps array goes into the same buffer: membro returns it, and each inner ObjetoJson
  // appends its object there before the outer object goes on with avisos.
  std::string& passos = o.membro("passos");
  passos.push_back('[');
  for (std::size_t i = 0; i < previa.passos.size(); ++i) {
    if (i) passos.push_back(',');
    ObjetoJson p(passos);
    p.texto("texto", previa.passos[i].texto);
    p.booleano("ia", previa.passos[i].ia);
    p.fechar();
  }
  passos.push_back(']');
  escrever_textos(o.membro("avisos"), previa.avisos);
  o.booleano("monocromatica", previa.monocromatica);
  o.inteiro("rostos", previa.rostos);
  o.fechar();
  return out;
}

void escrever_itens(ObjetoJson& o, const std::vector<restauro::ItemLote>& itens) {
  std::string& out = o.membro("itens");
  out.push_back('[');
  for (std::size_t i = 0; i < itens.size(); ++i) {
    if (i) out.push_back(',');
    const auto& it = itens[i];
    ObjetoJson item(out);
    item.texto("original", it.original);
    item.texto("sha256_original", it.sha256_original);
    // Absent saida, depois and erro are written as null, so every item carries the same keys.
    if (it.saida)
      item.texto("saida", *it.saida);
    else
      item.nulo("saida");
    // escrever_tamanho writes [largura,altura], e.g. [640,480].
    escrever_tamanho(item.membro("antes"), it.antes.largura, it.antes.altura);
    if (it.depois)
      escrever_tamanho(item.membro("depois"), it.depois->largura, it.depois->altura);
    else
      item.nulo("depois");
    std::string& passos = item.membro("passos");
    passos.push_back('[');
    for (std::size_t k = 0; k < it.passos.size(); ++k) {
      if (k) passos.push_back(',');
      ObjetoJson p(passos);
      p.texto("id", it.passos[k].id);
      p.texto("texto", it.passos[k].texto);
      p.booleano("ia", it.passos[k].ia);
      p.fechar();
    }
    passos.push_back(']');
    escrever_textos(item.membro("avisos"), it.avisos);
    item.inteiro("rostos", it.rostos);
    if (it.erro)
      item.texto("erro", *it.erro);
    else
      item.nulo("erro");
    item.fechar();
  }
  out.push_back(']');
}

// restauradas and com_erro are copied from the lote, not recounted from its items.
std::string escrever_resultado_lote(const restauro::ResultadoLote& lote) {
  std::string out;
  ObjetoJson o(out);
  o.texto("pasta", lote.pasta);
  o.texto("relatorio", lote.relatorio);
  o.inteiro("restauradas", lote.restauradas);
  o.inteiro("com_erro", lote.com_erro);
  escrever_itens(o, lote.itens);
  // The originals whose check failed; the page vouches for the originals
  // only when there is none.
  std::vector<std::string> mudaram;
  for (const restauro::ItemLote& it : lote.itens)
    if (it.original_falhou) mudaram.push_back(it.original);
  escrever_textos(o.membro("mudaram"), mudaram);
  o.fechar();
  return out;
}

// ---- Errors ------------------------------------------------------------------

std::string texto_erro_es(const nucleo::ErroIo& erro) { return erro.texto(); }

// Every error starts as "outro" with the engine's text; Cancelado, FaltaModelo and Ia get their
// own code, and only FaltaModelo names a tool.
ErroComando erro_do_motor(restauro::ErroRestauro erro) {
  using E = restauro::ErroRestauro;
  ErroComando c{"outro", erro.texto(), std::nullopt};
  if (const auto* cancelado = std::get_if<E::Cancelado>(&erro.caso)) {
    c.codigo = "cancelado";
    // What a batch cancelled midway saved, for the page to show.
    if (!cancelado->desfecho.empty()) c.mensagem = cancelado->desfecho;
  } else if (const auto* f = std::get_if<E::FaltaModelo>(&erro.caso)) {
    c.codigo = "falta_modelo";
    c.ferramenta = f->ferramenta;
  } else if (erro.eh<E::Ia>()) {
    c.codigo = "ia";
  }
  return c;
}

ErroComando erro_trava_envenenada() { return erro_outro(std::string(TEXTO_TRAVA_ENVENENADA)); }

ErroComando erro_outro(std::string mensagem) { return ErroComando{"outro", std::move(mensagem), std::nullopt}; }

// The ferramenta key is always present and is null when the error names no tool; codigo and
// mensagem are always texts.
std::string escrever_erro_comando(const ErroComando& erro) {
  std::string out;
  ObjetoJson o(out);
  o.texto("codigo", erro.codigo);
  if (erro.ferramenta) {
    escrever_ferramenta(o, *erro.ferramenta);
  } else {
    o.nulo("ferramenta");
  }
  o.texto("mensagem", erro.mensagem);
  o.fechar();
  return out;
}

}  // namespace app
