/*
 * Tests for the Fluent parser and resolver. Most cases parse a source with analisar, load it into
 * a Pacote made by Pacote::criar and format message "m", comparing the text produced. Each table
 * case runs twice, once as written and once with every LF turned into CRLF, so both line ends must
 * give the same text and the same error lines. Error cases check the 1-based line of each
 * ErroSintaxe and that texto() starts with "linha N: ". The last tests cover carregar_pacotes,
 * where a broken file, a repeated id or a bad language code must abort the process.
 */
#include "nucleo/fluent.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nucleo::Args;
using nucleo::fluent::analisar;
using nucleo::fluent::Pacote;

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb"; input must be LF-only, or a CRLF would
// turn into CR CR LF.
std::string crlf(std::string s) {
  std::string r;
  for (char c : s) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// Parses `fonte`, which must be free of errors, and formats message `id`.
std::string formatar(const std::string& fonte, const std::string& id, const Args& args = {},
                     const char* idioma = "en") {
  // Any syntax error or repeated id fails the test but does not stop it, so callers may pass only
  // sources that parse cleanly.
  auto a = analisar(fonte);
  for (const auto& e : a.erros) ADD_FAILURE() << e.texto() << "\n" << fonte;
  auto p = Pacote::criar(idioma);
  EXPECT_TRUE(p.has_value());
  EXPECT_TRUE(p->adicionar(std::move(a.recurso)).empty());
  const auto* m = p->mensagem(id);
  // A message made only of attributes has no value; it is reported and yields an empty string.
  if (!m || !m->valor) {
    ADD_FAILURE() << "sem valor: " << id;
    return {};
  }
  // Resolver errors are dropped; the test at the end of this group checks them by calling
  // Pacote::formatar directly.
  std::vector<std::string> erros;
  return p->formatar(*m->valor, args, erros);
}

struct CasoPadrao {
  const char* nome;
  std::string fonte;
  Args args;
  std::string esperado;
};

TEST(Fluent, PadroesComLFeCRLF) {
  // The default *[other] sits between [1] and [zero], so the default need not come last. With n =
  // 1 the numeric key matches exactly; with 1.5 or 2 nothing matches [1] and the English category
  // "other" is chosen; without n the default is used and the variable prints as "{$n}".
  const std::string sel = "m = { $n ->\n    [1] um\n   *[other] { $n } outros\n    [zero] nada\n}\n";
  const std::vector<CasoPadrao> casos = {
      {"texto simples", "m = olá mundo\n", {}, "olá mundo"},
      {"sem fim de linha no fim do texto", "m = a", {}, "a"},
      {"brancos à direita caem", "m = a   \n\n\n", {}, "a"},
      {"várias linhas", "m =\n    linha um\n    linha dois\n", {}, "linha um\nlinha dois"},
      {"recuo além do comum fica", "m =\n    um\n      dois\n", {}, "um\n  dois"},
      {"primeira linha não conta no recuo", "m = um\n      dois\n   três\n", {}, "um\n   dois\ntrês"},
      {"linhas vazias no meio ficam", "m =\n    um\n\n    dois\n", {}, "um\n\ndois"},
      {"linha só com espaços conta como vazia", "m =\n    um\n  \n    dois\n", {}, "um\n\ndois"},
      {"placeable na coluna 1 continua", "m =\n    a\n{ $x }\n", {{"x", "X"}}, "    a\nX"},
      {"placeable em bloco", "m =\n    { $x }\n", {{"x", "X"}}, "X"},
      {"espaços dentro do texto ficam", "m = a  { $x }  b\n", {{"x", "X"}}, "a  X  b"},
      {"número inteiro sem separador", "m = { $n }\n", {{"n", 1234567}}, "1234567"},
      {"número com decimais", "m = { $n }\n", {{"n", 2.5}}, "2.5"},
      {"variável ausente", "m = a { $x } b\n", {}, "a {$x} b"},
      {"literal de texto", "m = { \"{\" }\n", {}, "{"},
      {"escapes no literal", "m = { \"\\\"\\\\\\u00e9\\U01F600\" }\n", {}, "\"\\é😀"},
      {"escape fora do Unicode vira U+FFFD", "m = { \"\\UFFFFFF\" }\n", {}, "\xEF\xBF\xBD"},
      {"literal numérico guarda as casas", "m = { 1.50 } { 7 } { -2 }\n", {}, "1.50 7 -2"},
      {"literal com muitas casas", "m = { 1." + std::string(450, '0') + " }\n", {}, "1." + std::string(450, '0')},
      {"placeable aninhado", "m = { { $x } }\n", {{"x", "X"}}, "X"},
      {"chave numérica exata", sel, {{"n", 1}}, "um"},
      {"chave numérica não arredonda", sel, {{"n", 1.5}}, "1.5 outros"},
      {"padrão pode vir no meio", sel, {{"n", 2}}, "2 outros"},
      {"seletor ausente usa o padrão", sel, {}, "{$n} outros"},
      {"seletor de texto", "m = { $g ->\n   *[masc] o\n    [fem] a\n}\n", {{"g", "fem"}}, "a"},
      {"texto não casa com categoria", "m = { $g ->\n    [one] um\n   *[other] outro\n}\n", {{"g", "1"}}, "outro"},
      {"seletor em linha com texto ao redor",
       "m = a { $n ->\n    [one] um\n   *[other] vários\n } b\n",
       {{"n", 1}},
       "a um b"},
      {"variante em várias linhas",
       "m =\n    { $n ->\n        [one]\n            um\n            só\n       *[other] mais\n    }\n",
       {{"n", 1}},
       "um\nsó"},
      {"chaves com brancos", "m = { $n ->\n    [ 1 ] um\n   *[ other ] outro\n}\n", {{"n", 1}}, "um"},
      {"comentários de todos os níveis", "### r\n## g\n# c\n#\nm = a\n", {}, "a"},
      {"mensagem com atributo", "m = valor\n    .dica = outra\n", {}, "valor"},
  };
  // Both runs must agree. In "placeable na coluna 1 continua" the line "{ $x }" at column 0 still
  // continues the pattern and makes the common indent zero, so "    a" keeps its four spaces.
  for (const auto& c : casos) {
    EXPECT_EQ(formatar(c.fonte, "m", c.args), c.esperado) << c.nome;
    EXPECT_EQ(formatar(crlf(c.fonte), "m", c.args), c.esperado) << c.nome << " (CRLF)";
  }
}

TEST(Fluent, CategoriasDePluralDoIdioma) {
  // The same select message is resolved under each language, so only its plural rules decide the
  // variant: French puts 0 in "one", Arabic has "two" and "few", and Japanese has only "other".
  const std::string fonte = "m = { $n ->\n    [one] um\n    [two] dois\n    [few] poucos\n   *[other] outros\n}\n";
  struct Caso {
    const char* idioma;
    double n;
    const char* esperado;
  };
  for (const auto& c : std::vector<Caso>{{"en", 1, "um"},
                                         {"en", 0, "outros"},
                                         {"fr", 0, "um"},
                                         {"fr", 1, "um"},
                                         {"fr", 2, "outros"},
                                         {"ar", 2, "dois"},
                                         {"ar", 3, "poucos"},
                                         {"ja", 1, "outros"}}) {
    EXPECT_EQ(formatar(fonte, "m", {{"n", c.n}}, c.idioma), c.esperado) << c.idioma << " " << c.n;
  }
}

// Unlike "b =" followed by a new entry, which is an error, an id followed only by indented
// attributes parses as a message without a value.
TEST(Fluent, MensagemSoComAtributosNaoTemValor) {
  auto a = analisar("m =\n    .dica = x\n");
  ASSERT_TRUE(a.erros.empty());
  ASSERT_EQ(a.recurso.mensagens.size(), 1u);
  EXPECT_FALSE(a.recurso.mensagens[0].valor.has_value());
  EXPECT_EQ(a.recurso.mensagens[0].atributos.size(), 1u);
}

TEST(Fluent, ErrosDeSintaxeTrazemALinha) {
  struct Caso {
    const char* nome;
    std::string fonte;
    std::vector<std::size_t> linhas;
  };
  const std::vector<Caso> casos = {
      {"sem igual", "a = x\nb\n", {2}},
      {"comentário sem espaço", "a = x\n#b\n", {2}},
      {"quatro cerquilhas", "####\n", {1}},
      {"mensagem sem valor", "a = x\nb =\nc = y\n", {2}},
      {"fecha-chaves solto", "a = x }\n", {1}},
      {"seleção sem padrão", "a = { $n ->\n    [one] x\n}\n", {3}},
      {"dois padrões", "a = { $n ->\n   *[one] x\n   *[other] y\n}\n", {3}},
      {"seleção sem variantes", "a = { $n ->\n}\n", {2}},
      {"variante sem valor", "a = { $n ->\n   *[one]\n}\n", {2}},
      {"seleção numa linha só", "a = { $n -> *[other] x }\n", {1}},
      {"termo", "-marca = Ormelle\n", {1}},
      {"referência a termo", "a = { -marca }\n", {1}},
      {"referência a mensagem", "a = { b }\n", {1}},
      {"literal sem fim", "a = { \"abc }\n", {1}},
      {"escape inválido", "a = { \"\\n\" }\n", {1}},
      {"entrada recuada", "a = x\n\n b = y\n\n  c\n", {}},  // indented lines continue the pattern
      {"entrada começando com espaço", " a = x\n", {1}},
      {"placeable sem fim", "ok = sim\nerr = { $x\nfim = bom\n", {3}},
      {"vários erros", "a = x\nb\nc = y\nd = }\ne = z\n", {2, 4}},
  };
  for (const auto& c : casos) {
    // The CRLF run must report the same lines, so a CR is never counted as a line break of its
    // own.
    for (const auto& fonte : {c.fonte, crlf(c.fonte)}) {
      const auto a = analisar(fonte);
      std::vector<std::size_t> linhas;
      for (const auto& e : a.erros) {
        linhas.push_back(e.linha);
        // rfind with position 0 matches only at the start, so this checks the "linha N: " prefix.
        EXPECT_EQ(e.texto().rfind("linha " + std::to_string(e.linha) + ": ", 0), 0u) << e.texto();
      }
      EXPECT_EQ(linhas, c.linhas) << c.nome;
    }
  }
}

// Placeables nested d deep on one line, and select expressions nested d deep,
// one level per line (the placeable of level k opens on line k).
std::string placeables(std::size_t d) { return std::string(d, '{') + " $x " + std::string(d, '}'); }
// For d = 3 this yields "m = { $n ->", two "   *[a] { $n ->" lines, "   *[a] fundo" and three "}"
// lines. Level k therefore opens on line k, and with d = limite + 1 the error falls on line limite
// + 1.
std::string selecoes(std::size_t d) {
  std::string s = "m = { $n ->\n";
  for (std::size_t k = 1; k < d; ++k) s += "   *[a] { $n ->\n";
  s += "   *[a] fundo\n";
  for (std::size_t k = 0; k < d; ++k) s += "}\n";
  return s;
}

TEST(Fluent, AninhamentoAlemDoLimiteEhErroNaSuaLinha) {
  using nucleo::fluent::PROFUNDIDADE_MAXIMA;
  const std::size_t limite = PROFUNDIDADE_MAXIMA;
  struct Caso {
    const char* nome;
    std::string fonte;
    std::vector<std::size_t> linhas;  // of the errors; none: "m" formats as `esperado`
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"placeables no limite", "m = " + placeables(limite) + "\n", {}, "X"},
      {"seleções no limite", selecoes(limite), {}, "fundo"},
      {"um placeable além", "a = b\nm = " + placeables(limite + 1) + "\nz = y\n", {2}, ""},
      {"uma seleção além", selecoes(limite + 1) + "z = y\n", {limite + 1}, ""},
      // Deep enough to overflow the stack of a parser that recursed without a bound.
      {"cem mil placeables", "a = b\nm = " + placeables(100'000) + "\nz = y\n", {2}, ""},
      {"cem mil abertos sem fechar", "m = " + std::string(100'000, '{') + "\nz = y\n", {1}, ""},
  };
  for (const auto& c : casos) {
    for (const auto& fonte : {c.fonte, crlf(c.fonte)}) {
      SCOPED_TRACE(c.nome);
      auto a = analisar(fonte);
      std::vector<std::size_t> linhas;
      for (const auto& e : a.erros) {
        linhas.push_back(e.linha);
        // Each error reported in this test must be the depth error; an unclosed run of braces must
        // not add a second error for the missing closings.
        EXPECT_EQ(e.mensagem, "mais de 100 placeables aninhados");
      }
      EXPECT_EQ(linhas, c.linhas);
      // Broken sources skip formatting, since the helper would fail on their syntax errors; the
      // last entry "z" proves that parsing resumed.
      if (!c.linhas.empty()) {
        // The broken entry is skipped and the next one still parses.
        ASSERT_FALSE(a.recurso.mensagens.empty());
        EXPECT_EQ(a.recurso.mensagens.back().id, "z");
        continue;
      }
      // The resolver walks the deepest tree the parser lets through.
      EXPECT_EQ(formatar(fonte, "m", {{"x", "X"}, {"n", 1}}), c.esperado);
    }
  }
}

TEST(Fluent, RecuperaDepoisDeUmaEntradaQuebrada) {
  // The unclosed placeable in "err" and the bare "b" give two errors. The entries "ok", "fim" and
  // "z" around them are kept in order.
  const auto a = analisar("ok = sim\nerr = { $x\nfim = bom\nb\nz = w\n");
  std::vector<std::string> ids;
  for (const auto& m : a.recurso.mensagens) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"ok", "fim", "z"}));
  EXPECT_EQ(a.erros.size(), 2u);
}

TEST(Fluent, IdRepetidoEhRecusadoPeloPacote) {
  auto p = Pacote::criar("pt-BR");
  ASSERT_TRUE(p.has_value());
  auto a = analisar("a = um\nb = dois\na = três\n");
  ASSERT_TRUE(a.erros.empty());
  // adicionar reports the repeated id once and keeps the first definition, so "a" resolves to
  // "um", not "três".
  EXPECT_EQ(p->adicionar(std::move(a.recurso)), std::vector<std::string>{"a"});
  std::vector<std::string> erros;
  EXPECT_EQ(p->formatar(*p->mensagem("a")->valor, {}, erros), "um");
}

TEST(Fluent, CodigoDeIdiomaInvalido) {
  EXPECT_FALSE(Pacote::criar("not a tag!").has_value());
  EXPECT_TRUE(Pacote::criar("pt-BR").has_value());
}

TEST(Fluent, ErrosDoResolvedorSaoInformados) {
  auto p = Pacote::criar("en");
  auto a = analisar("m = { $a } { $n ->\n   *[other] x\n}\n");
  p->adicionar(std::move(a.recurso));
  std::vector<std::string> erros;
  // The missing $a prints as "{$a}" and the missing selector $n falls back to the default; each
  // adds one error, two in all.
  EXPECT_EQ(p->formatar(*p->mensagem("m")->valor, {}, erros), "{$a} x");
  EXPECT_EQ(erros.size(), 2u);
}

TEST(Fluent, TextoDeNumero) {
  struct Caso {
    double v;
    const char* t;
  };
  // 1e21 must print in full with no exponent. The literal 18446744073709551615.0 rounds to the
  // double 2^64, so its text ends in 616.
  for (const auto& c : std::vector<Caso>{{1024, "1024"},
                                         {2, "2"},
                                         {2.5, "2.5"},
                                         {0.1, "0.1"},
                                         {-3, "-3"},
                                         {1e21, "1000000000000000000000"},
                                         {18446744073709551615.0, "18446744073709551616"}}) {
    EXPECT_EQ(nucleo::fluent::texto_numero(c.v), c.t);
  }
}

}  // namespace

namespace {

using nucleo::ArquivoEmbutido;
using nucleo::fluent::carregar_pacotes;

TEST(Fluent, CarregarPacotes) {
  // The order of the codes differs from the order of the files, since each code finds its file by
  // the path "<code>/restauro.ftl". CRLF content must parse too.
  const std::string_view codigos[] = {"pt-BR", "en"};
  const ArquivoEmbutido arquivos[] = {{"en/restauro.ftl", "a = one\r\n"}, {"pt-BR/restauro.ftl", "a = um\r\n"}};
  const auto p = carregar_pacotes(codigos, arquivos);
  ASSERT_EQ(p.size(), 2u);
  std::vector<std::string> erros;
  EXPECT_EQ(p.at("en").formatar(*p.at("en").mensagem("a")->valor, {}, erros), "one");
}

TEST(FluentMorte, ArquivoQuebradoAborta) {
  // The threadsafe style runs each death statement in a freshly started child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string_view en[] = {"en"};
  const std::string_view ruim[] = {"not a tag!"};
  const ArquivoEmbutido quebrado[] = {{"en/restauro.ftl", "a = x\r\nb\r\nc = y\r\nd = }\r\n"}};
  const ArquivoEmbutido repetido[] = {{"en/restauro.ftl", "a = x\nb = y\na = z\n"}};
  const ArquivoEmbutido bom[] = {{"en/restauro.ftl", "a = x\n"}};
  // The abort message names the language and lists every syntax error with its line, as in "linha
  // 2: ...; linha 4: ", not just the first one.
  EXPECT_DEATH(carregar_pacotes(en, quebrado), "erro em locales/en: linha 2: .*; linha 4: ");
  EXPECT_DEATH(carregar_pacotes(en, repetido), "frases repetidas no \\.ftl");
  EXPECT_DEATH(carregar_pacotes(ruim, bom), "código de idioma válido");
}

}  // namespace
