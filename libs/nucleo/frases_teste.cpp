/*
 * Tests the phrase lookup: `frase_em` formats a message id in a named language with named
 * arguments, and `frase` does the same in the language last set by `escolher_idioma`. Table-driven
 * cases pin exact output, including the fallbacks for an unknown language, an unknown id and a
 * missing argument. `catalogo()` lists every id in file order with its variables. One test parses
 * each embedded `restauro.ftl` file against that list, line format and plural keys included.
 * Another formats every id in every language to catch leftover placeholders or isolation marks.
 */
#include "nucleo/frases.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "locales_restauro.hpp"
#include "nucleo/fluent.hpp"
#include "nucleo/idioma.hpp"

namespace {

using nucleo::Args;
using nucleo::frase_em;

// One row of the formatting table: language tag, message id, named arguments (numbers or text),
// and the exact text expected.
struct Caso {
  const char* idioma;
  const char* id;
  Args args;
  std::string esperado;
};

TEST(Frases, FormataComRecuos) {
  // The rows pin the fallbacks. "xx" and "" both give the pt-BR text. An unknown id comes back as
  // itself. `erro-ia` without `erro` keeps "{$erro}" literally. The plural branch follows the
  // number `n`, while the printed count is the text `qtd`: n 1234 with qtd "1.234" gives "1.234
  // fotos". Without `n`, "3 rostos" still takes the plural. French puts 0 in the singular and
  // English puts it in the plural.
  const std::vector<Caso> casos = {
      {"xx", "rel-antes", {}, "Antes"},
      {"", "rel-depois", {}, "Depois"},
      {"en", "rel-antes", {}, "Before"},
      {"en", "id-que-nao-existe", {}, "id-que-nao-existe"},
      {"pt-BR", "id-que-nao-existe", {}, "id-que-nao-existe"},
      {"pt-BR", "rel-pixels", {{"largura", 4000}, {"altura", 3000}}, "4000 x 3000"},
      {"en", "passo-ampliar", {{"fator", 2}, {"largura", 1024}, {"altura", 768}}, "Upscaled 2x (1024 x 768 pixels)"},
      {"en", "erro-nao-abre", {{"erro", "X"}}, "the photo won't open: X"},
      {"en", "erro-formato", {{"erro", "X"}}, "unsupported format: X"},
      {"en", "erro-memoria", {}, "there is not enough memory for this photo; close other programs and try again"},
      {"pt-BR",
       "aviso-ampliada-menos",
       {{"fator", 2}, {"pedido", 4}},
       "A foto é grande: foi ampliada 2x em vez de 4x."},
      {"pt-BR", "erro-ia", {}, "o recurso de IA falhou: {$erro}"},
      {"pt-BR", "erro-ia", {{"erro", "sem memória"}}, "o recurso de IA falhou: sem memória"},
      {"pt-BR", "erro-falta-modelo", {{"recurso", "rostos"}}, "o recurso \"rostos\" precisa ser baixado antes"},
      {"pt-BR", "passo-riscos", {{"porcento", "12,3"}}, "Riscos, poeira e manchas preenchidos (12,3% da foto)"},
      {"pt-BR", "passo-rostos", {{"n", 1}, {"qtd", "1"}}, "1 rosto restaurado"},
      {"pt-BR", "passo-rostos", {{"n", 0}, {"qtd", "0"}}, "0 rostos restaurados"},
      {"pt-BR", "passo-rostos", {{"n", 2}, {"qtd", "2"}}, "2 rostos restaurados"},
      {"pt-BR", "passo-rostos", {{"qtd", "3"}}, "3 rostos restaurados"},
      {"pt-PT", "rel-restauradas", {{"n", 1}, {"qtd", "1"}}, "1 fotografia restaurada"},
      {"pt-PT", "rel-restauradas", {{"n", 0}, {"qtd", "0"}}, "0 fotografias restauradas"},
      {"pt-BR", "rel-restauradas", {{"n", 1234}, {"qtd", "1.234"}}, "1.234 fotos restauradas"},
      {"fr", "passo-rostos", {{"n", 0}, {"qtd", "0"}}, "0 visage restauré"},
      {"fr", "passo-rostos", {{"n", 2}, {"qtd", "2"}}, "2 visages restaurés"},
      {"en", "passo-rostos", {{"n", 0}, {"qtd", "0"}}, "0 faces restored"},
      {"en", "passo-rostos", {{"n", 1}, {"qtd", "1"}}, "1 face restored"},
      {"de", "rel-restauradas", {{"n", 1}, {"qtd", "1"}}, "1 Foto restauriert"},
      {"ja", "passo-rostos", {{"n", 1}, {"qtd", "1"}}, "1 人の顔を修復しました"},
      {"ja", "passo-rostos", {{"n", 5}, {"qtd", "5"}}, "5 人の顔を修復しました"},
      {"ja", "rel-restauradas", {{"n", 1}, {"qtd", "1"}}, "修復した写真 1 枚"},
      {"ar", "passo-rostos", {{"n", 2}, {"qtd", "2"}}, "الوجوه المرممة: 2"},
      {"ar", "rel-restauradas", {{"n", 1}, {"qtd", "1"}}, "الصور المرممة: 1"},
      {"ar", "rel-restauradas", {{"n", 11}, {"qtd", "11"}}, "الصور المرممة: 11"},
  };
  // Language and id are streamed so that a failing row can be told apart from the others.
  for (const auto& c : casos) EXPECT_EQ(frase_em(c.idioma, c.id, c.args), c.esperado) << c.idioma << " " << c.id;
}

// Folder, output-file and report names per language, checked exactly because these names end up
// written to disk.
TEST(Frases, NomesGravadosNoDisco) {
  struct Nomes {
    const char* idioma;
    const char* pasta;
    const char* arquivo;
    const char* relatorio;
  };
  // The `arquivo` column holds the pattern with "{ $nome }", which the loop below replaces with
  // the argument value.
  const std::vector<Nomes> tabela = {
      {"pt-BR", "Fotos restauradas", "{ $nome } - restaurada", "Relatório"},
      {"pt-PT", "Fotografias restauradas", "{ $nome } - restaurada", "Relatório"},
      {"en", "Restored photos", "{ $nome } - restored", "Report"},
      {"es", "Fotos restauradas", "{ $nome } - restaurada", "Informe"},
      {"fr", "Photos restaurées", "{ $nome } - restaurée", "Rapport"},
      {"de", "Restaurierte Fotos", "{ $nome } - restauriert", "Bericht"},
      {"it", "Foto restaurate", "{ $nome } - restaurata", "Rapporto"},
      {"ja", "修復した写真", "{ $nome } - 修復済み", "レポート"},
      {"ar", "الصور المرممة", "{ $nome } - مرممة", "التقرير"},
  };
  for (const auto& t : tabela) {
    EXPECT_EQ(frase_em(t.idioma, "pasta-restauradas"), t.pasta);
    std::string arquivo = t.arquivo;
    // 9 is the length of "{ $nome }". Every row must contain it, or `find` gives npos and
    // `replace` throws.
    arquivo.replace(arquivo.find("{ $nome }"), 9, "IMG 0001");
    EXPECT_EQ(frase_em(t.idioma, "arquivo-restaurada", {{"nome", "IMG 0001"}}), arquivo);
    EXPECT_EQ(frase_em(t.idioma, "arquivo-relatorio"), t.relatorio);
  }
}

// `escolher_idioma` changes process-wide state. The test ends on pt-BR because tests that read the
// current language, such as the Portuguese error texts in the hash tests, expect it.
TEST(Frases, FraseSegueOIdiomaAtual) {
  nucleo::escolher_idioma("de");
  EXPECT_EQ(nucleo::frase("rel-antes"), "Vorher");
  EXPECT_EQ(nucleo::frase("erro-foto-nao-encontrada"), "Foto nicht gefunden.");
  nucleo::escolher_idioma("pt-BR");
  EXPECT_EQ(nucleo::frase("rel-antes"), "Antes");
}

// The catalogue the program's code relies on: every id with its variables.
const std::vector<std::pair<std::string, std::set<std::string>>>& catalogo() {
  // Order matters: `OsNoveArquivosTemOMesmoCatalogo` compares position by position. A new id must
  // go here at the same place as in every language file, with its full set of variables.
  static const std::vector<std::pair<std::string, std::set<std::string>>> c = {
      {"ferramenta-riscos", {}},
      {"ferramenta-rostos", {}},
      {"ferramenta-colorir", {}},
      {"ferramenta-ampliar", {}},
      {"passo-borda", {"largura", "altura"}},
      {"passo-riscos", {"porcento"}},
      {"passo-sem-riscos", {}},
      {"passo-contraste", {}},
      {"passo-cor", {}},
      {"passo-colorir", {}},
      {"passo-tom", {}},
      {"passo-ampliar", {"fator", "largura", "altura"}},
      {"passo-sem-rostos", {}},
      {"passo-rostos", {"n", "qtd"}},
      {"aviso-ja-tinha-cor", {}},
      {"aviso-nao-ampliada", {}},
      {"aviso-ampliada-menos", {"fator", "pedido"}},
      {"erro-falta-modelo", {"recurso"}},
      {"erro-ia", {"erro"}},
      {"erro-modelo-desconhecido", {"id"}},
      {"erro-formato", {"erro"}},
      {"erro-nao-abre", {"erro"}},
      {"erro-memoria", {}},
      {"erro-onnx-ausente", {"caminho"}},
      {"erro-onnx-carregar", {"caminho", "erro"}},
      {"erro-baixar", {"arquivo", "erro"}},
      {"erro-baixar-http", {"arquivo", "erro", "endereco"}},
      {"erro-download-parou", {"arquivo", "erro"}},
      {"erro-gravar-modelo", {"arquivo", "erro"}},
      {"erro-download-diferente", {"arquivo"}},
      {"erro-criar-pasta", {"pasta", "erro"}},
      {"erro-gravar", {"arquivo", "erro"}},
      {"erro-original-nao-encontrado", {"caminho"}},
      {"erro-original-nao-e-arquivo", {"caminho"}},
      {"erro-original-leitura", {"erro"}},
      {"erro-original-mudou", {"antes", "depois"}},
      {"erro-foto-nao-encontrada", {}},
      {"erro-pastas-puladas", {"pastas"}},
      {"abrir-nao-existe", {}},
      {"abrir-sem-programa", {}},
      {"abrir-falhou", {"codigo"}},
      {"pasta-restauradas", {}},
      {"arquivo-restaurada", {"nome"}},
      {"arquivo-relatorio", {}},
      {"xmp-descricao", {"passos"}},
      {"diario-restaurada", {"foto", "arquivo"}},
      {"diario-erro", {"foto", "erro"}},
      {"lote-pasta-falhou", {"pasta", "erro"}},
      {"lote-relatorio-falhou", {"arquivo", "erro"}},
      {"lote-salvas", {"n", "qtd", "pasta"}},
      {"lote-relatorio", {"arquivo"}},
      {"rel-titulo", {}},
      {"rel-h1", {}},
      {"rel-restauradas", {"n", "qtd"}},
      {"rel-com-erro", {"qtd"}},
      {"rel-nota", {}},
      {"rel-nota-mudaram", {"nomes"}},
      {"rel-antes", {}},
      {"rel-depois", {}},
      {"rel-pixels", {"largura", "altura"}},
      {"rel-ia", {}},
      {"rel-original", {"caminho"}},
      {"rel-restaurada", {"caminho"}},
      {"uso", {"programa"}},
      {"uso-descricao", {}},
      {"uso-ajuda", {}},
      {"uso-versao", {}},
      {"opcao-desconhecida", {"opcao"}},
      {"opcao-dica", {"programa"}},
  };
  return c;
}

// Finds the embedded "<idioma>/restauro.ftl" among `locales_restauro()`. It gives an empty view
// when the file is absent, which the caller turns into a failure.
std::string_view arquivo_de(std::string_view idioma) {
  for (const auto& a : locales_restauro())
    if (a.caminho == std::string(idioma) + "/restauro.ftl") return a.dados;
  return {};
}

TEST(Frases, OsNoveArquivosTemOMesmoCatalogo) {
  // The "## " headings each file must have, with exactly this text and in this order.
  const std::vector<std::string> grupos = {"## Recursos de IA", "## Passos feitos em cada foto (tela e relatório)",
                                           "## Erros",          "## O que o app grava",
                                           "## Relatório",      "## Linha de comando"};
  // Expected variant keys of a plural selection, with "*" marking the default. pt-BR and pt-PT use
  // the exact key "1", the other Latin-script languages the category "one". ja and ar keep only
  // the default.
  const std::map<std::string, std::vector<std::string>> chaves_plural = {
      {"pt-BR", {"1", "*other"}}, {"pt-PT", {"1", "*other"}}, {"en", {"one", "*other"}},
      {"es", {"one", "*other"}},  {"fr", {"one", "*other"}},  {"de", {"one", "*other"}},
      {"it", {"one", "*other"}},  {"ja", {"*other"}},         {"ar", {"*other"}},
  };
  // One embedded file per language in `IDIOMAS`, no more and no fewer.
  ASSERT_EQ(locales_restauro().size(), nucleo::IDIOMAS.size());
  for (std::string_view idioma : nucleo::IDIOMAS) {
    SCOPED_TRACE(std::string(idioma));
    const std::string_view texto = arquivo_de(idioma);
    ASSERT_FALSE(texto.empty());

    // CRLF everywhere, two opening comment lines, then the groups in order.
    std::vector<std::string> linhas;
    std::size_t ini = 0;
    // Splits on LF and requires a CR before each LF, the last line included. A line is stored
    // without its CRLF.
    while (ini < texto.size()) {
      const std::size_t lf = texto.find('\n', ini);
      ASSERT_NE(lf, std::string_view::npos) << "última linha sem fim";
      // `lf > ini` rules out an empty line without CR. It also keeps `texto[lf - 1]` from reading
      // the previous line's LF, or before the start when `ini` is 0.
      ASSERT_GT(lf, ini) << "LF sem CR";
      ASSERT_EQ(texto[lf - 1], '\r') << "LF sem CR";
      linhas.emplace_back(texto.substr(ini, lf - 1 - ini));
      ini = lf + 1;
    }
    ASSERT_GE(linhas.size(), 2u);
    // `rfind(prefix, 0) == 0` is a starts-with test. Both opening lines must be "### " comments,
    // and the second must mention "restauro-telas".
    EXPECT_EQ(linhas[0].rfind("### ", 0), 0u);
    EXPECT_EQ(linhas[1].rfind("### ", 0), 0u);
    EXPECT_NE(linhas[1].find("restauro-telas"), std::string::npos);
    std::vector<std::string> achados;
    for (const auto& l : linhas)
      if (l.rfind("## ", 0) == 0) achados.push_back(l);
    EXPECT_EQ(achados, grupos);

    // Same ids, same order, same variables; the plural keys of the language.
    auto analise = nucleo::fluent::analisar(texto);
    // Parse errors each add a failure without stopping, so every error of a file is shown at once.
    for (const auto& e : analise.erros) ADD_FAILURE() << e.texto();
    const auto& msgs = analise.recurso.mensagens;
    // The count check comes before the per-index id check. After the first wrong id every later
    // index would be shifted, hence `ASSERT_EQ` there.
    ASSERT_EQ(msgs.size(), catalogo().size());
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      const auto& [id, vars] = catalogo()[i];
      ASSERT_EQ(msgs[i].id, id);
      ASSERT_TRUE(msgs[i].valor.has_value()) << id;
      const auto v = nucleo::fluent::variaveis(*msgs[i].valor);
      EXPECT_EQ(std::set<std::string>(v.begin(), v.end()), vars) << id;
      // Together with the set comparison, this size check rejects a variable list that names one
      // variable twice.
      EXPECT_EQ(v.size(), vars.size()) << id;

      std::vector<std::string> chaves;
      // Collects the keys of every selection in the message, prefixing "*" to the default one. The
      // selector must always be `$n`.
      for (const auto& el : msgs[i].valor->elementos) {
        if (!el.expressao || el.expressao->tipo != nucleo::fluent::Expressao::Tipo::Selecao) continue;
        EXPECT_EQ(el.expressao->seletor->texto, "n") << id;
        for (std::size_t k = 0; k < el.expressao->variantes.size(); ++k)
          chaves.push_back((k == el.expressao->padrao ? "*" : "") + el.expressao->variantes[k].nome);
      }
      // A message with `n` must have exactly the language's plural keys. Any other message must
      // have no selection at all.
      if (vars.count("n"))
        EXPECT_EQ(chaves, chaves_plural.at(std::string(idioma))) << id;
      else
        EXPECT_TRUE(chaves.empty()) << id;
    }
  }
}

// Formats every id in every language with n, largura, altura, fator and pedido at 0, 1, 2, 5 and
// 1234, so that each plural branch runs. All other variables get "T".
TEST(Frases, NenhumTextoTemMarcasDeIsolamento) {
  for (std::string_view idioma : nucleo::IDIOMAS) {
    for (const auto& [id, vars] : catalogo()) {
      for (double n : {0.0, 1.0, 2.0, 5.0, 1234.0}) {
        Args args;
        for (const auto& v : vars) {
          if (v == "n" || v == "largura" || v == "altura" || v == "fator" || v == "pedido")
            args.push_back({v, n});
          else
            args.push_back({v, "T"});
        }
        const std::string t = frase_em(idioma, id, args);
        // U+2068 and U+2069 are the Unicode isolation marks; no formatted text may contain them.
        EXPECT_EQ(t.find("\u2068"), std::string::npos) << idioma << " " << id;
        EXPECT_EQ(t.find("\u2069"), std::string::npos) << idioma << " " << id;
        EXPECT_EQ(t.find("{$"), std::string::npos) << idioma << " " << id << ": " << t;
        // An unknown id comes back unchanged, so a result equal to the id means the lookup missed.
        EXPECT_NE(t, id);
      }
    }
  }
}

}  // namespace
