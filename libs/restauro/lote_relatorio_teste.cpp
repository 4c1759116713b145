// The batch reports: the HTML page byte for byte against a checked copy, the
// JSON document's layout and contents.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "nucleo/frases.hpp"
#include "nucleo/idioma.hpp"
#include "restauro/lote.hpp"

namespace restauro {
namespace {

namespace fs = std::filesystem;

class Relatorio : public ::testing::Test {
 protected:
  // English is chosen so that the expected page file and the literal "880 x 590" below match what
  // the phrases produce. The teardown sets pt-BR back for the tests that follow.
  void SetUp() override { nucleo::escolher_idioma("en"); }
  void TearDown() override { nucleo::escolher_idioma("pt-BR"); }
};

// A restored photo whose name and steps need escaping, and one that vanished
// before it could be hashed.
std::vector<ItemLote> itens_exemplo() {
  // The restored item's path, output name, step texts and warning hold &, <, > and quotes, so the
  // page must escape them. Its size goes from 900 x 600 before to 880 x 590 after.
  ItemLote feita;
  feita.original = "/fotos/casa & <jardim>.jpg";
  feita.sha256_original = std::string(64, 'a');
  feita.saida = "/saida/casa & <jardim> - restored.jpg";
  feita.antes = {900, 600};
  feita.depois = Tamanho{880, 590};
  // The JSON test reads the second step back with ia true and the third with ia false.
  feita.passos = {Passo{"Scanner border trimmed (880 x 590 pixels kept)", "borda", false, true},
                  Passo{"Filled \"1 < 2\" & more", "riscos", true, true},
                  Passo{"No faces found", "rostos", false, false}};
  feita.avisos = {"It's <already> coloured"};
  feita.rostos = 0;

  // Only the path and error are set, so its hash stays empty and its output and after-size stay
  // unset. The JSON shows these as "", null and null. original_falhou puts its path in "mudaram".
  ItemLote sumida;
  sumida.original = "/fotos/sumida.jpg";
  sumida.erro = "file not found: /fotos/sumida.jpg";
  sumida.original_falhou = true;
  return {feita, sumida};
}

// Pictures go to items by position: the first item gets two short byte sequences, and the second
// gets an empty FigurasRelatorio.
std::vector<FigurasRelatorio> figuras_exemplo() {
  return {FigurasRelatorio{{0xFF, 0xD8, 0xFF}, {1, 2, 3, 4}}, FigurasRelatorio{}};
}

// Reads the file in binary mode, so the page is compared byte for byte. A missing file yields an
// empty string and the test fails.
std::string ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(Relatorio, PaginaComoAEsperada) {
  // The counts 1 and 1 match the two sample items.
  const std::string html = montar_relatorio_html(itens_exemplo(), figuras_exemplo(), 1, 1, "0.1.1");
  // The expected page is found beside this source file through __FILE__, so the source tree must
  // be present when the test runs.
  const fs::path esperado = fs::path(__FILE__).parent_path() / "lote_relatorio_esperado.html";
  EXPECT_EQ(html, ler(esperado));
}

TEST_F(Relatorio, IdiomaEDirecao) {
  struct Caso {
    const char* idioma;
    const char* inicio;
  } casos[] = {{"ar", "<!doctype html><html lang=\"ar\" dir=\"rtl\">"},
               {"pt-BR", "<!doctype html><html lang=\"pt-BR\" dir=\"ltr\">"},
               {"ja", "<!doctype html><html lang=\"ja\" dir=\"ltr\">"}};
  for (const Caso& c : casos) {
    nucleo::escolher_idioma(c.idioma);
    // An empty batch is enough, since only the page's opening is checked.
    const std::string html = montar_relatorio_html({}, {}, 0, 0, "0.1.1");
    // rfind with position 0 returns 0 only when the page starts with the expected text. On
    // failure, the first 60 characters are shown.
    EXPECT_EQ(html.rfind(c.inicio, 0), 0u) << html.substr(0, 60);
  }
}

TEST_F(Relatorio, LoteSemFotos) {
  const std::string html = montar_relatorio_html({}, {}, 0, 0, "0.1.1");
  EXPECT_EQ(html.find("<section>"), std::string::npos);
  // The two counts and the program name with its version are joined by " · ", escaped together and
  // wrapped in one paragraph. Each count phrase gets both the number n and its text qtd.
  const std::string resumo = "<p>" +
                             escapar_html(nucleo::frase("rel-restauradas", {{"n", 0}, {"qtd", "0"}}) + " · " +
                                          nucleo::frase("rel-com-erro", {{"n", 0}, {"qtd", "0"}}) +
                                          " · Ormelle 0.1.1") +
                             "</p>\n";
  EXPECT_NE(html.find(resumo), std::string::npos);
  // Nothing follows the summary paragraph but the closing tag.
  EXPECT_TRUE(html.ends_with("</p>\n</html>"));
  // Two-space indentation, the key order shown, [] for empty arrays, and no final newline.
  EXPECT_EQ(escrever_relatorio_json("/saida", "/saida/Report.html", 0, 0, {}),
            "{\n"
            "  \"pasta\": \"/saida\",\n"
            "  \"relatorio\": \"/saida/Report.html\",\n"
            "  \"restauradas\": 0,\n"
            "  \"com_erro\": 0,\n"
            "  \"itens\": [],\n"
            "  \"mudaram\": []\n"
            "}");
}

TEST_F(Relatorio, JsonDeUmaFotoQueFalhou) {
  ItemLote it;
  // The path holds a quote, a backslash and <&>. JSON escapes only the quote and the backslash,
  // and the newline in the error becomes \n.
  it.original = "/fotos/a\"<&>\\.jpg";
  it.erro = "linha\num";
  // A failed item still has every field: "" for its hash, null for output and after-size, and [0,
  // 0] for before.
  EXPECT_EQ(escrever_relatorio_json("/saida", "/saida/Report.html", 0, 1, {it}),
            "{\n"
            "  \"pasta\": \"/saida\",\n"
            "  \"relatorio\": \"/saida/Report.html\",\n"
            "  \"restauradas\": 0,\n"
            "  \"com_erro\": 1,\n"
            "  \"itens\": [\n"
            "    {\n"
            "      \"original\": \"/fotos/a\\\"<&>\\\\.jpg\",\n"
            "      \"sha256_original\": \"\",\n"
            "      \"saida\": null,\n"
            "      \"antes\": [\n"
            "        0,\n"
            "        0\n"
            "      ],\n"
            "      \"depois\": null,\n"
            "      \"passos\": [],\n"
            "      \"avisos\": [],\n"
            "      \"rostos\": 0,\n"
            "      \"erro\": \"linha\\num\"\n"
            "    }\n"
            "  ],\n"
            "  \"mudaram\": []\n"
            "}");
}

TEST_F(Relatorio, JsonLidoDeVoltaCampoACampo) {
  const auto itens = itens_exemplo();
  const std::string texto = escrever_relatorio_json("/saida", "/saida/Report (2).html", 1, 1, itens);
  // ordered_json keeps keys in document order, so the key lists below check the writer's own
  // order.
  const auto j = nlohmann::ordered_json::parse(texto);
  std::vector<std::string> chaves;
  for (const auto& [k, v] : j.items()) chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"pasta", "relatorio", "restauradas", "com_erro", "itens", "mudaram"}));
  // Only the item marked original_falhou is listed, by its original path.
  EXPECT_EQ(j["mudaram"], nlohmann::ordered_json::array({"/fotos/sumida.jpg"}));
  EXPECT_EQ(j["pasta"], "/saida");
  EXPECT_EQ(j["relatorio"], "/saida/Report (2).html");
  EXPECT_EQ(j["restauradas"], 1);
  EXPECT_EQ(j["com_erro"], 1);
  ASSERT_EQ(j["itens"].size(), 2u);

  const auto& a = j["itens"][0];
  std::vector<std::string> campos;
  for (const auto& [k, v] : a.items()) campos.push_back(k);
  EXPECT_EQ(campos, (std::vector<std::string>{"original", "sha256_original", "saida", "antes", "depois", "passos",
                                              "avisos", "rostos", "erro"}));
  EXPECT_EQ(a["original"], "/fotos/casa & <jardim>.jpg");
  EXPECT_EQ(a["sha256_original"], std::string(64, 'a'));
  EXPECT_EQ(a["saida"], "/saida/casa & <jardim> - restored.jpg");
  EXPECT_EQ(a["antes"], nlohmann::ordered_json::array({900, 600}));
  EXPECT_EQ(a["depois"], nlohmann::ordered_json::array({880, 590}));
  ASSERT_EQ(a["passos"].size(), 3u);
  std::vector<std::string> chaves_passo;
  for (const auto& [k, v] : a["passos"][1].items()) chaves_passo.push_back(k);
  // Each step is written as id, then texto, then ia.
  EXPECT_EQ(chaves_passo, (std::vector<std::string>{"id", "texto", "ia"}));
  EXPECT_EQ(a["passos"][1]["id"], "riscos");
  EXPECT_EQ(a["passos"][1]["texto"], "Filled \"1 < 2\" & more");
  EXPECT_EQ(a["passos"][1]["ia"], true);
  EXPECT_EQ(a["passos"][2]["ia"], false);
  EXPECT_EQ(a["avisos"], nlohmann::ordered_json::array({"It's <already> coloured"}));
  EXPECT_EQ(a["rostos"], 0);
  // A successful item keeps the erro key, set to null.
  EXPECT_TRUE(a["erro"].is_null());

  const auto& b = j["itens"][1];
  EXPECT_EQ(b["sha256_original"], "");
  EXPECT_TRUE(b["saida"].is_null());
  EXPECT_EQ(b["antes"], nlohmann::ordered_json::array({0, 0}));
  EXPECT_TRUE(b["depois"].is_null());
  EXPECT_TRUE(b["passos"].empty());
  EXPECT_EQ(b["erro"], "file not found: /fotos/sumida.jpg");
  // The text ends at the closing brace, with no newline.
  EXPECT_NE(texto.back(), '\n');
}

TEST_F(Relatorio, TextoPixels) {
  // texto_pixels is the rel-pixels phrase filled with width and height, the same form the sample's
  // first step text uses.
  EXPECT_EQ(texto_pixels(880, 590), nucleo::frase("rel-pixels", {{"largura", 880}, {"altura", 590}}));
  EXPECT_EQ(texto_pixels(880, 590), "880 x 590");
}

}  // namespace
}  // namespace restauro
