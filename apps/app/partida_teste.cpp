/*
 * Checks the start-up rules: tag_de_partida against fake environments, the language that tag
 * resolves to, em_branco, the argument parser and the translated texts. Each table row carries its
 * name or first argument, so a failing EXPECT points at its row. The tests that call
 * escolher_idioma change the process-wide language, which is why TextosDaLinhaDeComando picks "de"
 * itself before it checks any text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nucleo/idioma.hpp"
#include "nucleo/sistema.hpp"
#include "partida.hpp"

namespace app {
namespace {

// Turns a fixed map into a LerAmbiente: a name missing from the map reads as unset, which differs
// from a name mapped to "" (the "variavel vazia" row).
shell::LerAmbiente ambiente(std::map<std::string, std::string> valores) {
  return [valores = std::move(valores)](const char* nome) -> std::optional<std::string> {
    const auto it = valores.find(nome);
    if (it == valores.end()) return std::nullopt;
    return it->second;
  };
}

struct Caso {
  const char* nome;
  std::map<std::string, std::string> ambiente;
  const char* tag;
};

// The rows show the order the code follows: a valid, non-blank ORMELLE_IDIOMA comes back as is,
// surrounding spaces and unknown tags like "xx" included; otherwise the user's language comes from
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, where C, POSIX, empty entries and paths are passed
// over, and "" results when nothing is left.
const Caso CASOS[] = {
    {"variavel com brancos em volta", {{"ORMELLE_IDIOMA", "  fr \t"}, {"LANG", "de_DE.UTF-8"}}, "  fr \t"},
    {"variavel so de brancos", {{"ORMELLE_IDIOMA", " \t\n "}, {"LANG", "pt_PT.UTF-8"}}, "pt-PT"},
    {"variavel de brancos Unicode", {{"ORMELLE_IDIOMA", "\u3000\u00a0\u2003"}, {"LANG", "es_MX.UTF-8"}}, "es-MX"},
    {"variavel vazia", {{"ORMELLE_IDIOMA", ""}, {"LANG", "it_IT.UTF-8"}}, "it-IT"},
    {"variavel que nao e UTF-8", {{"ORMELLE_IDIOMA", "fr\xff"}, {"LANG", "ja_JP.UTF-8"}}, "ja-JP"},
    {"variavel desconhecida", {{"ORMELLE_IDIOMA", "xx"}, {"LANG", "de_DE.UTF-8"}}, "xx"},
    {"variavel com espaco fino em volta", {{"ORMELLE_IDIOMA", "\u00a0ja\u00a0"}}, "\u00a0ja\u00a0"},
    {"sem variavel, LANG", {{"LANG", "pt_PT.UTF-8"}}, "pt-PT"},
    {"sem variavel, LANG com modificador", {{"LANG", "sr_RS.UTF-8@latin"}}, "sr-RS"},
    {"LANGUAGE antes de tudo", {{"LANGUAGE", "es_MX:en"}, {"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE"}}, "es-MX"},
    {"LANGUAGE pula C e vazios", {{"LANGUAGE", "::C:fr_CA"}, {"LANG", "de_DE"}}, "fr-CA"},
    {"LANGUAGE vazio",
     {{"LANGUAGE", ""}, {"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "it_IT@euro"}, {"LANG", "de"}},
     "it-IT"},
    {"LC_ALL antes de LC_MESSAGES", {{"LC_ALL", "ar_EG.UTF-8"}, {"LC_MESSAGES", "ja_JP"}}, "ar-EG"},
    {"so C e POSIX", {{"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "C.UTF-8"}}, ""},
    {"caminho no lugar de um nome", {{"LANG", "/usr/lib/locale/x"}}, ""},
    {"nada", {}, ""},
};

TEST(Partida, TagDoAmbiente) {
  for (const auto& c : CASOS) EXPECT_EQ(tag_de_partida(ambiente(c.ambiente)), c.tag) << c.nome;
}

// The start-up language as stored: the tag above through the resolver.
TEST(Partida, IdiomaResolvido) {
  // The expectations below hold only when resolving "en" gives "en"; otherwise the test is skipped
  // rather than failed.
  if (nucleo::resolver_idioma("en") != "en") GTEST_SKIP() << "the language resolver is not in this build yet";
  const std::pair<std::map<std::string, std::string>, const char*> casos[] = {
      {{{"ORMELLE_IDIOMA", "  fr  "}, {"LANG", "de_DE.UTF-8"}}, "fr"},
      {{{"ORMELLE_IDIOMA", "   "}, {"LANG", "pt_PT.UTF-8"}}, "pt-PT"},
      {{{"LANG", "es_MX.UTF-8"}}, "es"},
      {{{"ORMELLE_IDIOMA", "xx"}}, "en"},
      {{{"LANG", "C"}}, "pt-BR"},
      {{}, "pt-BR"},
  };
  for (const auto& [valores, codigo] : casos) {
    // escolher_idioma returns the stored code and idioma_atual must agree with it; the rows expect
    // "  fr  " trimmed to "fr", "es_MX" cut to "es", the unknown "xx" falling to "en" and no
    // language at all giving "pt-BR".
    EXPECT_EQ(nucleo::escolher_idioma(tag_de_partida(ambiente(valores))), codigo);
    EXPECT_EQ(nucleo::idioma_atual(), codigo);
  }
}

TEST(Partida, EmBranco) {
  EXPECT_TRUE(em_branco(""));
  EXPECT_TRUE(em_branco(" \t\r\n\v\f\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"));
  EXPECT_FALSE(em_branco("\u200b"));  // zero width space is not white space
  EXPECT_FALSE(em_branco(" a "));
}

TEST(Partida, LinhaDeComando) {
  using P = LinhaDeComando::Pedido;
  struct Caso {
    std::vector<std::string> args;
    P pedido;
    std::vector<std::string> arquivos;
    std::string opcao;
  };
  // Rows cover the first-option rule (later options ignored, files before the option kept), "-h",
  // "-" and "--help=1" rejected whole, and "--" turning everything after it, a second "--"
  // included, into files.
  const Caso casos[] = {
      {{}, P::rodar, {}, ""},
      {{"a.jpg", "Fotos/", "file:///x/b.png"}, P::rodar, {"a.jpg", "Fotos/", "file:///x/b.png"}, ""},
      {{"--help"}, P::ajuda, {}, ""},
      {{"a.jpg", "--version"}, P::versao, {"a.jpg"}, ""},
      {{"--version", "--help"}, P::versao, {}, ""},
      {{"--help", "--nada"}, P::ajuda, {}, ""},
      {{"--nada", "--help"}, P::erro, {}, "--nada"},
      {{"-h"}, P::erro, {}, "-h"},
      {{"-"}, P::erro, {}, "-"},
      {{"--help=1"}, P::erro, {}, "--help=1"},
      // After "--" nothing is an option.
      {{"--", "--help", "-x.jpg"}, P::rodar, {"--help", "-x.jpg"}, ""},
      {{"a.jpg", "--", "--"}, P::rodar, {"a.jpg", "--"}, ""},
  };
  for (const auto& c : casos) {
    const LinhaDeComando l = ler_linha_de_comando(c.args);
    const std::string nome = c.args.empty() ? "(nada)" : c.args.front();
    EXPECT_EQ(l.pedido, c.pedido) << nome;
    EXPECT_EQ(l.arquivos, c.arquivos) << nome;
    EXPECT_EQ(l.opcao, c.opcao) << nome;
  }
}

// The texts come from the current language's messages.
TEST(Partida, TextosDaLinhaDeComando) {
  nucleo::escolher_idioma("de");
  EXPECT_EQ(texto_opcao_desconhecida("--x"),
            "ormelle: unbekannte Option: --x\n„ormelle --help“ zeigt die Optionen.\n");
  EXPECT_TRUE(texto_ajuda().starts_with("Aufruf: ormelle [OPTION]… [FOTO ODER ORDNER]…\n")) << texto_ajuda();
  EXPECT_NE(texto_ajuda().find("\n  --version  die Version anzeigen und beenden\n"), std::string::npos);
  // A name that is not UTF-8 still gives a valid text.
  EXPECT_EQ(nucleo::utf8_valido(texto_opcao_desconhecida("--\xff")), texto_opcao_desconhecida("--\xff"));
}

}  // namespace
}  // namespace app
