/*
 * Unit tests for the shell's pure helpers: the MIME lookup, the mapping of scheme addresses to
 * embedded page files, the navigation allow-list, building the context from an environment, the
 * web data folder fallback and the parsing of dropped URI lists. Every test reads its environment
 * through `ambiente`, not the process's, so each outcome depends only on the map given.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell.hpp"

namespace app::shell {
namespace {

// Builds a reader from a fixed map. A name missing from the map reads as unset (nullopt), which
// differs from a name mapped to an empty string; the PastaDados cases depend on that difference.
LerAmbiente ambiente(std::map<std::string, std::string> valores) {
  return [valores = std::move(valores)](const char* nome) -> std::optional<std::string> {
    const auto it = valores.find(nome);
    if (it == valores.end()) return std::nullopt;
    return it->second;
  };
}

TEST(TipoMime, PorExtensaoSemCaixa) {
  // Case is ignored (".CSS" gives text/css). Only the last extension counts, so "x.js.map" is
  // JSON. A dot inside a folder name, as in "pasta.d/arquivo", is not an extension, and unknown or
  // missing ones fall back to application/octet-stream.
  const std::pair<const char*, const char*> casos[] = {
      {"index.html", "text/html"},
      {"assets/index-4f3a.js", "text/javascript"},
      {"assets/x.CSS", "text/css"},
      {"assets/inter-latin-400-normal.woff2", "font/woff2"},
      {"assets/inter-latin-400-normal.woff", "font/woff"},
      {"logo.png", "image/png"},
      {"icone.svg", "image/svg+xml"},
      {"assets/x.js.map", "application/json"},
      {"sem-extensao", "application/octet-stream"},
      {"pasta.d/arquivo", "application/octet-stream"},
      {"x.desconhecida", "application/octet-stream"},
  };
  for (const auto& [caminho, tipo] : casos) EXPECT_EQ(tipo_mime(caminho), tipo) << caminho;
}

TEST(Endereco, SoOsArquivosDaPagina) {
  const nucleo::ArquivoEmbutido pagina[] = {
      {"index.html", "<!doctype html>"}, {"assets/a b.js", "1"}, {"assets/app.js", "2"}};
  auto contexto = montar_contexto(pagina, ambiente({}));
  ASSERT_TRUE(contexto.has_value());
  // The host must be exactly "app". Query and fragment are ignored, and percent escapes are
  // decoded before the lookup. Dot-dot segments, whether raw or escaped, a NUL escape, a malformed
  // escape, another host, a longer host or another scheme all find nothing.
  const std::pair<const char*, const char*> casos[] = {
      {"ormelle://app/index.html", "<!doctype html>"},
      {"ormelle://app/", "<!doctype html>"},
      {"ormelle://app", "<!doctype html>"},
      {"ormelle://app/index.html?x=1#topo", "<!doctype html>"},
      {"ormelle://app/assets/app.js", "2"},
      {"ormelle://app/assets/a%20b.js", "1"},
      {"ormelle://app/assets/../index.html", nullptr},
      {"ormelle://app/assets/%2e%2e/index.html", nullptr},
      {"ormelle://app/nada.js", nullptr},
      {"ormelle://app/index.html%00", nullptr},
      {"ormelle://app/%zz", nullptr},
      {"ormelle://outro/index.html", nullptr},
      {"ormelle://application/index.html", nullptr},
      {"file:///etc/passwd", nullptr},
      {"https://app/index.html", nullptr},
  };
  for (const auto& [endereco, dados] : casos) {
    const Recurso* r = recurso_do_endereco(*contexto, endereco);
    if (dados == nullptr) {
      EXPECT_EQ(r, nullptr) << endereco;
    } else {
      ASSERT_NE(r, nullptr) << endereco;
      EXPECT_EQ(r->dados, dados) << endereco;
    }
  }
  // The served resource's type comes from its own path, as tipo_mime gives it.
  EXPECT_EQ(recurso_do_endereco(*contexto, "ormelle://app/assets/app.js")->tipo, "text/javascript");
}

// Only the app host passes, with or without a path. Hosts that merely start with "app" ("apps",
// "app.exemplo") are refused, as are other schemes.
TEST(Endereco, NavegacaoPermitida) {
  EXPECT_TRUE(endereco_permitido("ormelle://app/index.html"));
  EXPECT_TRUE(endereco_permitido("ormelle://app"));
  EXPECT_FALSE(endereco_permitido("ormelle://app.exemplo/"));
  EXPECT_FALSE(endereco_permitido("ormelle://apps/"));
  EXPECT_FALSE(endereco_permitido("https://exemplo.com/"));
  EXPECT_FALSE(endereco_permitido("file:///home/"));
  EXPECT_FALSE(endereco_permitido("about:blank"));
}

TEST(Contexto, ExigeAPaginaDeEntrada) {
  const nucleo::ArquivoEmbutido sem_entrada[] = {{"assets/app.js", "1"}};
  // With no index.html among the files there is no context at all.
  EXPECT_FALSE(montar_contexto(sem_entrada, ambiente({})).has_value());
  const nucleo::ArquivoEmbutido pagina[] = {{"index.html", "x"}};
  auto c = montar_contexto(pagina, ambiente({{"LANG", "de_AT.UTF-8"}, {"XDG_DATA_HOME", "/dados"}}));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->titulo, "Ormelle");
  EXPECT_EQ(c->rotulo, "main");
  EXPECT_EQ(
      c->politica,
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:");
  // LANG "de_AT.UTF-8" becomes "de-AT": the encoding is dropped and the underscore becomes a
  // hyphen.
  EXPECT_EQ(c->idioma_webview, "de-AT");
  EXPECT_EQ(c->pasta_dados, std::filesystem::path("/dados/Kavrin/Ormelle/webview"));
}

TEST(PastaDados, DoAmbiente) {
  // A non-empty XDG_DATA_HOME wins. An empty one counts as unset and falls back to HOME plus
  // ".local/share". With neither variable set, the folder is relative to the working directory.
  const std::pair<std::map<std::string, std::string>, const char*> casos[] = {
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/u"}}, "/x/Kavrin/Ormelle/webview"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/Kavrin/Ormelle/webview"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/Kavrin/Ormelle/webview"},
      {{}, "./Kavrin/Ormelle/webview"},
  };
  for (const auto& [valores, esperado] : casos) {
    EXPECT_EQ(pasta_dados_web(ambiente(valores)), std::filesystem::path(esperado));
  }
}

TEST(Soltos, CaminhosDaListaDeUris) {
  // Comment lines and non-file URIs are skipped, and both CRLF and LF end a line. Blank lines are
  // ignored, escapes decode as UTF-8 ("%C3%B3" gives "ó"), and a "localhost" host is accepted.
  const auto caminhos = caminhos_da_lista(
      "# comentario\r\nfile:///home/u/Fotos/vov%C3%B3%201950.jpg\r\nhttps://exemplo.com/x.jpg\r\n"
      "file:///home/u/Pasta%20Nova\r\n\r\nfile://localhost/tmp/a.png\nnao-e-uri");
  EXPECT_EQ(caminhos, (std::vector<std::string>{"/home/u/Fotos/vovó 1950.jpg", "/home/u/Pasta Nova", "/tmp/a.png"}));
  EXPECT_TRUE(caminhos_da_lista("").empty());
}

}  // namespace
}  // namespace app::shell
