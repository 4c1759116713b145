/*
 * Tests how tags resolve to a catalogue language, that the stored language is shared by all
 * threads, and how decimals and integers are formatted in each language. The formatting tests
 * write their expected text once, with "." as decimal mark and "," as group separator, and rewrite
 * it for each language. The tests that change the language hold an IdiomaPadrao, so the
 * process-wide language is pt-BR again when they end.
 */
#include "nucleo/idioma.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nucleo::escolher_idioma;

// Restores the default language after a test that changes it.
struct IdiomaPadrao {
  // The destructor also runs when a test returns after a failed EXPECT, so the next test still
  // starts with pt-BR.
  ~IdiomaPadrao() { escolher_idioma("pt-BR"); }
};

TEST(Idioma, ResolverEtiquetas) {
  struct Caso {
    std::string tag;
    const char* esperado;
  };
  std::vector<Caso> casos = {
      {"", "pt-BR"},
      {"   ", "pt-BR"},
      {"\t\r\n\v\f", "pt-BR"},
      {"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\u0085", "pt-BR"},
      {"-BR", "pt-BR"},
      {"_", "pt-BR"},
      {"pt", "pt-BR"},
      {"pt-br", "pt-BR"},
      {"pt-", "pt-BR"},
      {"pt-Latn-PT", "pt-BR"},
      {"pt-PTE", "pt-BR"},
      {"pt-us", "pt-BR"},
      {"pt_PT", "pt-PT"},
      {"  PT-ao  ", "pt-PT"},
      {"\u3000pt-ao\u00A0", "pt-PT"},
      {"pt-MZ", "pt-PT"},
      {"pt-pt-x", "pt-PT"},
      {"pt-cv", "pt-PT"},
      {"pt-GW", "pt-PT"},
      {"pt-st", "pt-PT"},
      {"pt-TL", "pt-PT"},
      {"EN-us", "en"},
      {"en_GB", "en"},
      {"de-CH", "de"},
      {"ja-JP", "ja"},
      {"fr-CA", "fr"},
      {"ES", "es"},
      {"it-IT", "it"},
      {"ar-EG", "ar"},
      {"\u2029de\u202F", "de"},
      {"zh-Hans", "en"},
      {"eng", "en"},
      {"x", "en"},
      {"nl", "en"},
      {"ptx", "en"},
      {"\u200Bpt", "en"},  // a zero-width space is not white space
      {"p\xFF", "en"},
      {"\xFF", "en"},
  };
  // Each catalogue code must resolve to itself; c.data() works as a C string because every view in
  // IDIOMAS comes from a string literal.
  for (std::string_view c : nucleo::IDIOMAS) casos.push_back({std::string(c), c.data()});
  // The brackets in the message make leading or trailing white space in a tag visible.
  for (const auto& c : casos) EXPECT_EQ(nucleo::resolver_idioma(c.tag), c.esperado) << "[" << c.tag << "]";
}

TEST(Idioma, EscolherValeParaTodasAsThreads) {
  IdiomaPadrao padrao;
  // This holds only because no earlier test leaves another language stored.
  EXPECT_EQ(nucleo::idioma_atual(), "pt-BR");
  EXPECT_EQ(escolher_idioma("fr-CA"), "fr");
  std::vector<std::string> vistos(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own element and all are joined before reading, so the vector needs
  // no lock.
  for (auto& v : vistos) threads.emplace_back([&v] { v = nucleo::idioma_atual(); });
  for (auto& t : threads) t.join();
  for (const auto& v : vistos) EXPECT_EQ(v, "fr");
  // Spaces are trimmed, '_' becomes '-' and letters are lowercased, so this resolves as "pt-pt"
  // and gives pt-PT.
  EXPECT_EQ(escolher_idioma(" PT_pt "), "pt-PT");
  EXPECT_EQ(nucleo::idioma_atual(), "pt-PT");
}

// These languages use "." as decimal mark and "," as group separator.
const std::vector<std::string_view> PONTO = {"en", "ja", "ar"};
bool usa_ponto(std::string_view i) { return std::find(PONTO.begin(), PONTO.end(), i) != PONTO.end(); }

TEST(Idioma, TextoDecimal) {
  IdiomaPadrao padrao;
  struct Caso {
    double valor;
    const char* texto;  // with "."; "," in the languages that use it
  };
  const std::vector<Caso> casos = {
      {12.345, "12.3"}, {0.05, "0.1"},   {100, "100.0"},
      {0, "0.0"},       {0.35, "0.3"},  // the double just below 0.35: a naive x*10 rounding gives 0.4
      {0.25, "0.2"},                    // an exact tie goes to the even digit
      {99.96, "100.0"}, {-1.26, "-1.3"}, {1234567.89, "1234567.9"},
  };
  for (std::string_view idioma : nucleo::IDIOMAS) {
    escolher_idioma(idioma);
    for (const auto& c : casos) {
      std::string esperado = c.texto;
      // In the other six languages, "12.3" becomes "12,3".
      if (!usa_ponto(idioma)) std::replace(esperado.begin(), esperado.end(), '.', ',');
      EXPECT_EQ(nucleo::texto_decimal(c.valor), esperado) << idioma << " " << c.valor;
    }
  }
}

TEST(Idioma, TextoInteiro) {
  IdiomaPadrao padrao;
  struct Caso {
    std::uint64_t valor;
    const char* texto;  // with "," as the separator
  };
  const std::vector<Caso> casos = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (std::string_view idioma : nucleo::IDIOMAS) {
    escolher_idioma(idioma);
    // In de, 1234567 becomes "1.234.567"; in fr, the groups are split by U+202F instead.
    const std::string sep = usa_ponto(idioma) ? "," : idioma == "fr" ? "\u202F" : ".";
    for (const auto& c : casos) {
      std::string esperado;
      for (const char* p = c.texto; *p; ++p) {
        if (*p == ',')
          esperado += sep;
        else
          esperado += *p;
      }
      EXPECT_EQ(nucleo::texto_inteiro(c.valor), esperado) << idioma << " " << c.valor;
    }
  }
}

}  // namespace
