// The parts of the shell that need no window: the page's files and addresses,
// the storage folder, the user's language and the paths of a drop.
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "shell.hpp"

namespace app::shell {

// A variable that is set but empty gives "", not nullopt, and callers such as pasta_dados_web
// check for that separately.
std::optional<std::string> ler_ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

namespace {

// ASCII only and independent of the C locale, so bytes of multibyte UTF-8 characters are never
// changed.
char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string em_minusculas(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), minuscula);
  return r;
}

// "%41" -> 'A'; nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> decodificar_percentual(std::string_view s) {
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = minuscula(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      r += s[i];
      continue;
    }
    // Needs two characters after '%': for "%4", size 2, i + 2 == 2, so it fails.
    if (i + 2 >= s.size()) return std::nullopt;
    const int a = valor(s[i + 1]), b = valor(s[i + 2]);
    // Rejects non-hex digits and "%00", so a decoded path never holds a NUL byte.
    if (a < 0 || b < 0 || (a == 0 && b == 0)) return std::nullopt;
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return r;
}

// A locale name ("pt_BR.UTF-8@euro") as a language tag ("pt-BR"); "" when it names none.
std::string tag_do_locale(std::string_view nome) {
  // "pt_BR.UTF-8@euro" is cut at the first '.' or '@' to "pt_BR", which the loop turns into
  // "pt-BR".
  nome = nome.substr(0, nome.find_first_of(".@"));
  if (nome.empty() || nome == "C" || nome == "POSIX") return {};
  std::string tag;
  for (char c : nome) {
    const bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digito = c >= '0' && c <= '9';
    if (c == '_' || c == '-') {
      tag += '-';
    } else if (letra || digito) {
      tag += c;
    } else {
      return {};  // a path or some other value that is no language
    }
  }
  // The tag is non-empty here. A leading or trailing separator, as in "_BR" or "pt_", is refused.
  if (tag.front() == '-' || tag.back() == '-') return {};
  return tag;
}

}  // namespace

// Only the extension after the last dot of the last path segment counts, lowercased, so "a.PNG"
// gives image/png. No dot or an unknown extension gives application/octet-stream.
std::string_view tipo_mime(std::string_view caminho) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> tipos{{
      {"html", "text/html"}, {"htm", "text/html"},         {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},   {"json", "application/json"}, {"map", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},  {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"webp", "image/webp"},
      {"gif", "image/gif"},  {"ico", "image/x-icon"},      {"woff", "font/woff"},       {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},   {"otf", "font/otf"},          {"txt", "text/plain"},       {"wasm", "application/wasm"},
  }};
  const auto barra = caminho.rfind('/');
  const auto nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  const auto ponto = nome.rfind('.');
  if (ponto == std::string_view::npos) return "application/octet-stream";
  const std::string ext = em_minusculas(nome.substr(ponto + 1));
  for (const auto& [e, t] : tipos) {
    if (e == ext) return t;
  }
  return "application/octet-stream";
}

// The address must equal ORIGEM or continue it with '/'. An address that merely starts with the
// same text followed by another character is refused.
bool endereco_permitido(std::string_view endereco) {
  return endereco == ORIGEM ||
         (endereco.starts_with(ORIGEM) && endereco.size() > ORIGEM.size() && endereco[ORIGEM.size()] == '/');
}

const Recurso* recurso_do_endereco(const Contexto& contexto, std::string_view endereco) {
  if (!endereco_permitido(endereco)) return nullptr;
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the file name.
  // Leading slashes are dropped because the embedded files are keyed without one.
  std::string_view resto = endereco.substr(ORIGEM.size());
  resto = resto.substr(0, resto.find_first_of("?#"));
  while (resto.starts_with('/')) resto.remove_prefix(1);
  auto caminho = decodificar_percentual(resto);
  if (!caminho) return nullptr;
  // The bare origin, or the origin plus "/", serves index.html.
  if (caminho->empty()) *caminho = "index.html";
  const auto it = contexto.arquivos.find(*caminho);
  return it == contexto.arquivos.end() ? nullptr : &it->second;
}

std::filesystem::path pasta_dados_web(const LerAmbiente& ler) {
  std::filesystem::path base;
  // An empty XDG_DATA_HOME falls back to HOME/.local/share. Without HOME the folder is relative to
  // the current directory.
  if (auto xdg = ler("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    base = *xdg;
  } else if (auto home = ler("HOME")) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    base = ".";
  }
  return base / "Kavrin" / "Ormelle" / "webview";
}

std::string idioma_do_usuario(const LerAmbiente& ler) {
  // Checked in this precedence. The first variable that yields a valid tag wins, so LANGUAGE=C is
  // skipped in favour of LANG=fr_FR. With none valid the result is "".
  for (const char* nome : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto valor = ler(nome);
    if (!valor) continue;
    std::string_view resto = *valor;
    // LANGUAGE is a list ("fr:en"); the others hold one locale name.
    const bool lista = std::string_view(nome) == "LANGUAGE";
    while (true) {
      // For LANGUAGE=":fr" the empty first entry gives no tag, and the loop moves on to "fr".
      const auto fim = lista ? resto.find(':') : std::string_view::npos;
      if (auto tag = tag_do_locale(resto.substr(0, fim)); !tag.empty()) return tag;
      if (fim == std::string_view::npos) break;
      resto.remove_prefix(fim + 1);
    }
  }
  return {};
}

// Parses text/uri-list. Lines are split on LF and trailing CR and spaces are trimmed. Empty lines
// and '#' comment lines are skipped, and URIs that g_filename_from_uri cannot turn into a local
// path are dropped.
std::vector<std::string> caminhos_da_lista(std::string_view uri_list) {
  std::vector<std::string> caminhos;
  while (!uri_list.empty()) {
    const auto fim = uri_list.find('\n');
    std::string linha(uri_list.substr(0, fim));
    uri_list.remove_prefix(fim == std::string_view::npos ? uri_list.size() : fim + 1);
    while (!linha.empty() && (linha.back() == '\r' || linha.back() == ' ')) linha.pop_back();
    if (linha.empty() || linha.front() == '#') continue;
    if (gchar* arquivo = g_filename_from_uri(linha.c_str(), nullptr, nullptr)) {
      caminhos.emplace_back(arquivo);
      // The string is allocated by GLib, so it is released with g_free after being copied.
      g_free(arquivo);
    }
  }
  return caminhos;
}

// Each embedded file is keyed by its path, with its MIME type worked out once here. emplace keeps
// the first file of a duplicated path.
std::expected<Contexto, std::string> montar_contexto(std::span<const nucleo::ArquivoEmbutido> pagina,
                                                     const LerAmbiente& ler) {
  Contexto contexto;
  for (const auto& arquivo : pagina) {
    contexto.arquivos.emplace(std::string(arquivo.caminho), Recurso{arquivo.dados, tipo_mime(arquivo.caminho)});
  }
  // Required because recurso_do_endereco maps the bare origin to index.html.
  if (!contexto.arquivos.contains("index.html")) {
    return std::unexpected(std::string("the embedded page has no index.html"));
  }
  contexto.idioma_webview = idioma_do_usuario(ler);
  contexto.pasta_dados = pasta_dados_web(ler);
  return contexto;
}

}  // namespace app::shell
