/*
 * Tests the model catalogue: reading the built-in manifest and strict reading of other manifest
 * texts, choosing the models folder from environment variables, the installed check for each model
 * file, the per-tool status and the removal of a tool's model folders. Tests that only read
 * metadata share one parsed copy of the built-in catalogue. Tests that touch disk copy it and
 * point its folder at a temporary one. Files are then laid out as a finished download leaves them:
 * the file at its catalogue size, plus a stamp file holding its digest.
 */
#include "restauro/modelos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <numeric>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nucleo/sistema.hpp"
#include "teste/modelos.hpp"

namespace restauro {
namespace {

namespace fs = std::filesystem;
using teste::Ambiente;
using teste::PastaTemporaria;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The built-in manifest is parsed once, on first use, and must parse. The folder "/nenhum" is
// never read; tests that need a real folder copy the catalogue and replace it.
const Catalogo& embutido() {
  static const Catalogo c = *ler_catalogo(manifesto_embutido(), "/nenhum");
  return c;
}

// ---------------------------------------------------------------------------
// The built-in manifest

TEST(Catalogo, EmbutidoTemOsCincoModelos) {
  // One expected model: its fields, then its files as (name, byte size) pairs in manifest order.
  struct Esperado {
    const char* id;
    Ferramenta ferramenta;
    const char* nome;
    const char* licenca;
    const char* principal;
    std::vector<std::pair<const char*, std::uint64_t>> arquivos;
  };
  const std::vector<Esperado> esperados = {
      {"realesrgan-x4plus",
       Ferramenta::ampliar,
       "Real-ESRGAN x4plus",
       "BSD-3-Clause",
       "real_esrgan_x4plus.onnx",
       {{"real_esrgan_x4plus.onnx", 3158313}, {"real_esrgan_x4plus.data", 66737664}}},
      {"yunet-2023mar",
       Ferramenta::rostos,
       "YuNet",
       "MIT",
       "face_detection_yunet_2023mar.onnx",
       {{"face_detection_yunet_2023mar.onnx", 232589}}},
      {"gfpgan-1.4",
       Ferramenta::rostos,
       "GFPGAN 1.4",
       "Apache-2.0",
       "GFPGANv1.4.onnx",
       {{"GFPGANv1.4.onnx", 340256686}}},
      {"ddcolor-tiny",
       Ferramenta::colorir,
       "DDColor (paper tiny)",
       "Apache-2.0",
       "ddcolor.onnx",
       {{"ddcolor.onnx", 2750675}, {"ddcolor.data", 225312128}}},
      {"lama-big",
       Ferramenta::riscos,
       "LaMa (big-lama)",
       "Apache-2.0",
       "lama_fp32.onnx",
       {{"lama_fp32.onnx", 208044816}}},
  };
  const Catalogo& c = embutido();
  EXPECT_EQ(c.versao, 1u);
  EXPECT_TRUE(c.base.starts_with("https://")) << c.base;
  EXPECT_TRUE(c.base.ends_with("/ormelle/modelos/v1")) << c.base;
  ASSERT_EQ(c.modelos.size(), esperados.size());
  std::uint64_t soma = 0;
  // Models are compared by index, so the catalogue must keep manifest order, not just the same
  // set.
  for (std::size_t i = 0; i < esperados.size(); ++i) {
    const Modelo& m = c.modelos[i];
    const Esperado& e = esperados[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(m.id, e.id);
    EXPECT_EQ(m.ferramenta, e.ferramenta);
    EXPECT_EQ(m.nome, e.nome);
    EXPECT_EQ(m.licenca, e.licenca);
    EXPECT_EQ(m.principal, e.principal);
    EXPECT_FALSE(m.origem.empty());
    ASSERT_EQ(m.arquivos.size(), e.arquivos.size());
    bool principal_listado = false;
    for (std::size_t j = 0; j < e.arquivos.size(); ++j) {
      EXPECT_EQ(m.arquivos[j].nome, e.arquivos[j].first);
      EXPECT_EQ(m.arquivos[j].bytes, e.arquivos[j].second);
      EXPECT_EQ(m.arquivos[j].sha256.size(), 64u);
      // Digests must be exactly 64 lower-case hex characters; an upper-case letter fails here.
      EXPECT_EQ(m.arquivos[j].sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
      // Each model's main file must also be one of its listed files, so installing the listed
      // files always brings the main one.
      principal_listado |= m.arquivos[j].nome == m.principal;
      soma += m.arquivos[j].bytes;
    }
    EXPECT_TRUE(principal_listado);
  }
  // The four per-tool totals add up to every file of the catalogue.
  EXPECT_EQ(soma, 208044816u + 340489275u + 228062803u + 69895977u);
}

// Pins the manifest's text layout rather than its content: every line ends in CRLF, indents are
// multiples of two spaces, and keys appear in a fixed order.
TEST(Catalogo, ManifestoEmCrlfComRecuoDeDoisEspacos) {
  const std::string_view t = manifesto_embutido();
  std::size_t linhas = 0;
  for (std::size_t ini = 0; ini < t.size();) {
    const std::size_t fim = t.find('\n', ini);
    // A final line without a newline fails here, so the text must end in CRLF.
    ASSERT_NE(fim, std::string_view::npos) << "last line has no line end";
    // fim > ini rejects a bare "\n" line and keeps fim - 1 inside the line before the '\r' check.
    ASSERT_GT(fim, ini);
    ASSERT_EQ(t[fim - 1], '\r') << "line " << linhas + 1;
    const std::string_view linha = t.substr(ini, fim - 1 - ini);
    // For a line of only spaces this gives npos, which is odd, so blank lines also fail the
    // even-indent check.
    const std::size_t recuo = linha.find_first_not_of(' ');
    EXPECT_EQ(recuo % 2, 0u) << linha;
    ini = fim + 1;
    ++linhas;
  }
  // Each model's keys in their order, each file on one line.
  std::size_t pos = 0;
  // Each key is searched from where the previous one was found, so the seven keys must come in
  // this order in each of the five models. For each model after the first, "id" is searched only
  // after the previous model's "arquivos".
  for (int i = 0; i < 5; ++i) {
    for (const char* chave :
         {"\"id\"", "\"ferramenta\"", "\"nome\"", "\"licenca\"", "\"origem\"", "\"principal\"", "\"arquivos\""}) {
      const std::size_t p = t.find(chave, pos);
      ASSERT_NE(p, std::string_view::npos) << "model " << i << " " << chave;
      pos = p;
    }
  }
  // The three top-level keys must come in this order.
  EXPECT_LT(t.find("\"versao\""), t.find("\"base\""));
  EXPECT_LT(t.find("\"base\""), t.find("\"modelos\""));
  // Files are written one per line in this compact form, with the spacing shown.
  EXPECT_THAT(std::string(t), HasSubstr(R"({"nome": "ddcolor.data", "bytes": 225312128, "sha256": ")"));
}

TEST(Catalogo, ModelosDaFerramentaEmOrdem) {
  // Collects the ids the lookup returns, keeping its order, which follows the catalogue.
  auto ids = [](Ferramenta f) {
    std::vector<std::string> r;
    for (const Modelo* m : modelos_da_ferramenta(embutido(), f)) r.push_back(m->id);
    return r;
  };
  EXPECT_THAT(ids(Ferramenta::rostos), ElementsAre("yunet-2023mar", "gfpgan-1.4"));
  EXPECT_THAT(ids(Ferramenta::riscos), ElementsAre("lama-big"));
  EXPECT_THAT(ids(Ferramenta::colorir), ElementsAre("ddcolor-tiny"));
  EXPECT_THAT(ids(Ferramenta::ampliar), ElementsAre("realesrgan-x4plus"));
  // An empty catalogue gives an empty list for any tool.
  EXPECT_TRUE(modelos_da_ferramenta(Catalogo{}, Ferramenta::rostos).empty());
}

// ---------------------------------------------------------------------------
// The strict reader

// A valid manifest of one model; the cases below change one piece of it.
constexpr const char* ARQ = R"({"nome": "a.onnx", "bytes": 10, "sha256": "ab"})";
// Builds one model object. ferramenta is spliced in as raw JSON, so a case can pass a number.
// extra goes just before "arquivos" and must end in ", ". The doubled braces are fmt's escapes for
// literal braces.
std::string modelo_json(std::string arquivo = ARQ, std::string ferramenta = "\"riscos\"", std::string extra = "") {
  return fmt::format(R"({{"id": "m", "ferramenta": {}, "nome": "M", "licenca": "MIT", "origem": "o", )"
                     R"("principal": "a.onnx", {}"arquivos": [{}]}})",
                     ferramenta, extra, arquivo);
}
// Wraps model objects in a full manifest; extra goes before "base" and, like above, ends in ", ".
std::string manifesto(std::string modelos, std::string versao = "1", std::string extra = "") {
  return fmt::format(R"({{"versao": {}, {}"base": "https://h/ormelle/modelos/v1", "modelos": [{}]}})", versao, extra,
                     modelos);
}

// The reader accepts unknown keys at any depth and whitespace after the root. It rejects trailing
// text, duplicate keys (even inside objects it otherwise skips), missing keys and out-of-range
// numbers. Each error names the path where it happened, such as "modelos[0].arquivos[0]".
TEST(Catalogo, LeitorEstrito) {
  struct Caso {
    const char* nome;
    std::string texto;
    const char* erro;  // nullptr: loads
  };
  // Limits traced: versao 4294967295 (2^32 - 1) loads and 4294967296 fails; bytes
  // 18446744073709551615 (2^64 - 1) loads and one more fails. Negative, fractional ("1.0"
  // included) and quoted numbers all fail.
  const std::vector<Caso> casos = {
      {"valido", manifesto(modelo_json()), nullptr},
      {"sem modelos", manifesto(""), nullptr},
      {"chaves a mais em toda parte",
       manifesto(modelo_json(R"({"nome": "a.onnx", "x": [1, {}], "bytes": 10, "sha256": "ab"})", "\"riscos\"",
                             R"("nova": {"k": 1}, )"),
                 "1", R"("outra": null, )"),
       nullptr},
      {"espaco depois do fim", manifesto(modelo_json()) + " \r\n\t ", nullptr},
      {"versao no limite de 32 bits", manifesto(modelo_json(), "4294967295"), nullptr},
      {"bytes no limite de 64 bits",
       manifesto(modelo_json(R"({"nome": "a", "bytes": 18446744073709551615, "sha256": "ab"})")), nullptr},

      {"lixo depois do fim", manifesto(modelo_json()) + " x", "end of input"},
      {"segundo objeto depois do fim", manifesto(modelo_json()) + "{}", "end of input"},
      {"nao e json", "{\"versao\": 1,", "syntax error"},
      {"raiz que nao e objeto", "[]", "manifest: expected an object"},
      {"chave repetida na raiz", manifesto(modelo_json(), "1", R"("versao": 1, )"), "duplicate key \"versao\""},
      {"chave repetida no modelo", manifesto(modelo_json(ARQ, "\"riscos\"", R"("nome": "N", )")),
       "duplicate key \"nome\""},
      {"chave repetida no arquivo",
       manifesto(modelo_json(R"({"nome": "a", "bytes": 1, "bytes": 1, "sha256": "ab"})")), "duplicate key \"bytes\""},
      {"chave repetida em objeto ignorado", manifesto(modelo_json(), "1", R"("x": {"k": 1, "k": 2}, )"),
       "duplicate key \"k\""},
      {"sem versao", R"({"base": "b", "modelos": []})", "manifest: missing key \"versao\""},
      {"sem base", R"({"versao": 1, "modelos": []})", "manifest: missing key \"base\""},
      {"sem a chave modelos", R"({"versao": 1, "base": "b"})", "manifest: missing key \"modelos\""},
      {"sem sha256", manifesto(modelo_json(R"({"nome": "a", "bytes": 1})")),
       "modelos[0].arquivos[0]: missing key \"sha256\""},
      {"sem principal",
       manifesto(
           R"({"id": "m", "ferramenta": "riscos", "nome": "M", "licenca": "MIT", "origem": "o", "arquivos": []})"),
       "modelos[0]: missing key \"principal\""},
      {"quinta ferramenta", manifesto(modelo_json(ARQ, "\"pintar\"")), "modelos[0].ferramenta"},
      {"ferramenta que nao e texto", manifesto(modelo_json(ARQ, "1")), "modelos[0].ferramenta: expected a text"},
      {"tamanho negativo", manifesto(modelo_json(R"({"nome": "a", "bytes": -1, "sha256": "ab"})")),
       "modelos[0].arquivos[0].bytes"},
      {"tamanho fracionario", manifesto(modelo_json(R"({"nome": "a", "bytes": 1.5, "sha256": "ab"})")),
       "modelos[0].arquivos[0].bytes"},
      {"tamanho alem de 64 bits",
       manifesto(modelo_json(R"({"nome": "a", "bytes": 18446744073709551616, "sha256": "ab"})")),
       "modelos[0].arquivos[0].bytes"},
      {"tamanho em texto", manifesto(modelo_json(R"({"nome": "a", "bytes": "1", "sha256": "ab"})")),
       "modelos[0].arquivos[0].bytes"},
      {"versao negativa", manifesto(modelo_json(), "-1"), "manifest.versao"},
      {"versao alem de 32 bits", manifesto(modelo_json(), "4294967296"), "manifest.versao"},
      {"versao fracionaria", manifesto(modelo_json(), "1.0"), "manifest.versao"},
      {"modelos que nao e lista", R"({"versao": 1, "base": "b", "modelos": {}})",
       "manifest.modelos: expected a list"},
      {"arquivo que nao e objeto", manifesto(modelo_json("\"a.onnx\"")),
       "modelos[0].arquivos[0]: expected an object"},
      {"base que nao e texto", R"({"versao": 1, "base": 2, "modelos": []})", "manifest.base: expected a text"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The second argument becomes the catalogue's folder as given; the reader itself does not
    // touch the disk.
    const auto r = ler_catalogo(c.texto, "pasta");
    if (c.erro == nullptr) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->pasta, fs::path("pasta"));
    } else {
      ASSERT_FALSE(r.has_value());
      // Only a substring is checked, so the error text may carry more context around the path.
      EXPECT_THAT(r.error(), HasSubstr(c.erro));
    }
  }
}

// Checks that every field is copied and that files keep their manifest order, with the second file
// at index 1.
TEST(Catalogo, LeitorMontaOCatalogo) {
  const auto r = ler_catalogo(
      manifesto(modelo_json(
          R"({"nome": "a.onnx", "bytes": 10, "sha256": "ab"}, {"nome": "a.data", "bytes": 7, "sha256": "cd"})",
          "\"colorir\"")),
      "/m");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->pasta, fs::path("/m"));
  EXPECT_EQ(r->base, "https://h/ormelle/modelos/v1");
  EXPECT_EQ(r->versao, 1u);
  ASSERT_EQ(r->modelos.size(), 1u);
  const Modelo& m = r->modelos[0];
  EXPECT_EQ(m.ferramenta, Ferramenta::colorir);
  EXPECT_EQ(m.licenca, "MIT");
  EXPECT_EQ(m.origem, "o");
  ASSERT_EQ(m.arquivos.size(), 2u);
  EXPECT_EQ(m.arquivos[1].nome, "a.data");
  EXPECT_EQ(m.arquivos[1].bytes, 7u);
  EXPECT_EQ(m.arquivos[1].sha256, "cd");
}

TEST(CatalogoMorte, ManifestoComDefeitoEncerraOPrograma) {
  // The threadsafe style runs the death test in a freshly executed copy of the test binary, which
  // avoids forking a process that has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::string& texto : {manifesto(modelo_json(ARQ, "\"pintar\"")),
                                   manifesto(modelo_json(R"({"nome": "a", "bytes": -5, "sha256": "ab"})")),
                                   manifesto(modelo_json(R"({"nome": "a", "bytes": 5})"))}) {
    // The three defects (unknown tool, negative size, missing digest) must each end the program
    // with a message that includes the failing path. The pattern escapes '.', '[' and ']' because
    // it is a regular expression.
    EXPECT_DEATH(carregar_catalogo(texto), "modelos\\.json válido: modelos\\[0\\]");
  }
}

TEST(Catalogo, CarregarUsaOManifestoEmbutidoEAPasta) {
  // Ambiente sets the variable for this test's scope.
  Ambiente pasta("KAVRIN_MODELOS_PASTA", "/algum/lugar");
  // With no argument the built-in manifest is read, and the folder comes from the environment as
  // pasta_modelos chooses it.
  const Catalogo c = carregar_catalogo();
  EXPECT_EQ(c.pasta, fs::path("/algum/lugar"));
  EXPECT_EQ(c.modelos.size(), 5u);
}

// ---------------------------------------------------------------------------
// The models folder

TEST(PastaModelos, OrdemDasVariaveis) {
  using V = std::optional<std::string>;
  struct Caso {
    const char* nome;
    V kavrin, localappdata, xdg, home;
    fs::path esperado;
  };
  // Precedence: KAVRIN_MODELOS_PASTA is taken verbatim, even with a trailing space or when empty.
  // Otherwise "Kavrin/Ormelle/modelos" is appended to LOCALAPPDATA, then to XDG_DATA_HOME, then to
  // HOME plus ".local/share", and as a last resort to ".".
  const std::vector<Caso> casos = {
      {"KAVRIN_MODELOS_PASTA vence tudo, sem nada acrescentado", "/meus/modelos/ ", "/l", "/x", "/h",
       "/meus/modelos/ "},
      {"KAVRIN_MODELOS_PASTA vazia vale como dada", "", "/l", "/x", "/h", ""},
      {"LOCALAPPDATA antes de XDG_DATA_HOME", {}, "/l", "/x", "/h", "/l/Kavrin/Ormelle/modelos"},
      {"XDG_DATA_HOME", {}, {}, "/x/dados", "/h", "/x/dados/Kavrin/Ormelle/modelos"},
      {"so HOME", {}, {}, {}, "/home/u", "/home/u/.local/share/Kavrin/Ormelle/modelos"},
      {"nenhuma", {}, {}, {}, {}, "./Kavrin/Ormelle/modelos"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // An empty optional is passed to Ambiente for variables the case leaves out.
    Ambiente a("KAVRIN_MODELOS_PASTA", c.kavrin), b("LOCALAPPDATA", c.localappdata), x("XDG_DATA_HOME", c.xdg),
        h("HOME", c.home);
    EXPECT_EQ(pasta_modelos(), c.esperado);
    // Path equality compares element by element, so a doubled separator would still match;
    // comparing native strings pins the exact spelling.
    EXPECT_EQ(pasta_modelos().native(), c.esperado.native());
  }
}

// ---------------------------------------------------------------------------
// Installed test

void gravar(const fs::path& caminho, std::string_view conteudo) {
  // Parent folders are created first, and binary mode writes the bytes with no newline
  // translation.
  fs::create_directories(caminho.parent_path());
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
  ASSERT_TRUE(f.good()) << caminho;
}

// A file of the given size without writing its bytes (the content does not matter).
void criar_com_tamanho(const fs::path& caminho, std::uint64_t bytes) {
  fs::create_directories(caminho.parent_path());
  // Creates an empty file, then resize_file extends it. Sizes of hundreds of megabytes cost no
  // write loop, and the added bytes read as zeros.
  std::ofstream(caminho, std::ios::binary).close();
  fs::resize_file(caminho, bytes);
}

// Installs one file of a model as a finished download leaves it.
void instalar(const fs::path& pasta, const std::string& id, const Arquivo& a) {
  criar_com_tamanho(pasta / id / a.nome, a.bytes);
  // The stamp holds the catalogue digest, which is what the installed check compares against.
  gravar(caminho_selo(pasta, id, a), a.sha256);
}

TEST(Instalado, CaminhoDoSelo) {
  const Arquivo a{"lama_fp32.onnx", 1, "x"};
  // The stamp sits beside the file, in the model's own folder, named after the file plus
  // ".sha256".
  EXPECT_EQ(caminho_selo("/m", "lama-big", a), fs::path("/m/lama-big/lama_fp32.onnx.sha256"));
}

// A file counts as installed only if it exists at exactly the catalogue size and its stamp matches
// the digest. The stamp is compared after trimming surrounding whitespace, Unicode spaces included
// (U+00A0, U+3000, U+2029, U+0085). The comparison is case-sensitive, allows no inner blank and
// needs valid UTF-8.
TEST(Instalado, TamanhoESelo) {
  const std::string digest(64, 'a');
  const std::string maiusculo(64, 'A');
  const Arquivo a{"f.onnx", 100, digest};
  struct Caso {
    const char* nome;
    std::optional<std::uint64_t> tamanho;  // none: no model file
    std::optional<std::string> selo;       // none: no stamp
    bool esperado;
  };
  const std::vector<Caso> casos = {
      {"tamanho e selo certos", 100, digest, true},
      {"selo com fim de linha", 100, digest + "\n", true},
      {"selo com CRLF", 100, digest + "\r\n", true},
      {"selo entre brancos", 100, "  \t" + digest + "  ", true},
      {"selo entre espacos Unicode", 100, "\u00a0\u3000" + digest + "\u2029\u0085", true},
      {"selo em maiusculas", 100, maiusculo, false},
      {"selo com um caractere a menos", 100, digest.substr(1), false},
      {"selo com branco no meio", 100, digest.substr(0, 32) + " " + digest.substr(32), false},
      {"selo vazio", 100, "", false},
      {"selo que nao e UTF-8", 100, digest + "\xff", false},
      {"sem selo", 100, {}, false},
      {"um byte a menos", 99, digest, false},
      {"um byte a mais", 101, digest, false},
      {"sem o arquivo", {}, digest, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemporaria p;
    // An empty optional leaves the model file, or the stamp, absent.
    if (c.tamanho) criar_com_tamanho(p.caminho() / "m" / a.nome, *c.tamanho);
    if (c.selo) gravar(caminho_selo(p.caminho(), "m", a), *c.selo);
    EXPECT_EQ(arquivo_instalado(p.caminho(), "m", a), c.esperado);
  }
}

// The check uses only the size and the stamp, never the bytes, so it costs no hashing however
// large the file.
TEST(Instalado, NaoLeOConteudo) {
  PastaTemporaria p;
  const Arquivo a{"f.onnx", 5, std::string(64, 'b')};
  gravar(p.caminho() / "m" / a.nome, "12345");
  gravar(caminho_selo(p.caminho(), "m", a), a.sha256);
  ASSERT_TRUE(arquivo_instalado(p.caminho(), "m", a));
  // Damaged after the download, same size, stamp intact: still counts.
  gravar(p.caminho() / "m" / a.nome, "xxxxx");
  EXPECT_TRUE(arquivo_instalado(p.caminho(), "m", a));
  // A link to a file of the right size counts like the file.
  gravar(p.caminho() / "fora", "abcde");
  fs::remove(p.caminho() / "m" / a.nome);
  // The link is followed, so it is the target's size that is measured.
  fs::create_symlink(p.caminho() / "fora", p.caminho() / "m" / a.nome);
  EXPECT_TRUE(arquivo_instalado(p.caminho(), "m", a));
  // A dangling link does not.
  fs::remove(p.caminho() / "fora");
  // With the target gone, the size check fails, and so does the file.
  EXPECT_FALSE(arquivo_instalado(p.caminho(), "m", a));
}

// ---------------------------------------------------------------------------
// Tool status

TEST(Situacao, NadaInstalado) {
  // An empty folder and one that does not exist must both report nothing installed, without an
  // error.
  for (const char* pasta : {"vazia", "inexistente"}) {
    SCOPED_TRACE(pasta);
    PastaTemporaria p;
    Catalogo c = embutido();
    c.pasta = std::string_view(pasta) == "vazia" ? p.caminho() : p.caminho() / "nao" / "ha";
    const auto s = situacao_modelos(c);
    // Four tools in a fixed order (riscos, rostos, colorir, ampliar), which is not catalogue
    // order. Totals add the file sizes: rostos 232589 + 340256686 = 340489275, colorir 2750675 +
    // 225312128 = 228062803, ampliar 3158313 + 66737664 = 69895977.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].ferramenta, Ferramenta::riscos);
    EXPECT_EQ(s[0].bytes_total, 208044816u);
    EXPECT_THAT(s[0].modelos, ElementsAre("LaMa (big-lama)"));
    // Each license entry is the model name followed by its license in parentheses, in catalogue
    // order.
    EXPECT_THAT(s[0].licencas, ElementsAre("LaMa (big-lama) (Apache-2.0)"));
    EXPECT_EQ(s[1].ferramenta, Ferramenta::rostos);
    EXPECT_EQ(s[1].bytes_total, 340489275u);
    EXPECT_THAT(s[1].modelos, ElementsAre("YuNet", "GFPGAN 1.4"));
    EXPECT_THAT(s[1].licencas, ElementsAre("YuNet (MIT)", "GFPGAN 1.4 (Apache-2.0)"));
    EXPECT_EQ(s[2].ferramenta, Ferramenta::colorir);
    EXPECT_EQ(s[2].bytes_total, 228062803u);
    EXPECT_THAT(s[2].modelos, ElementsAre("DDColor (paper tiny)"));
    EXPECT_THAT(s[2].licencas, ElementsAre("DDColor (paper tiny) (Apache-2.0)"));
    EXPECT_EQ(s[3].ferramenta, Ferramenta::ampliar);
    EXPECT_EQ(s[3].bytes_total, 69895977u);
    EXPECT_THAT(s[3].modelos, ElementsAre("Real-ESRGAN x4plus"));
    EXPECT_THAT(s[3].licencas, ElementsAre("Real-ESRGAN x4plus (BSD-3-Clause)"));
    for (const auto& f : s) {
      EXPECT_FALSE(f.instalado);
      EXPECT_EQ(f.bytes_faltando, f.bytes_total);
    }
  }
}

TEST(Situacao, InstaladoEmParte) {
  PastaTemporaria p;
  Catalogo c = embutido();
  c.pasta = p.caminho();
  // Indices follow catalogue order: 0 is the upscaler, 1 and 2 are the two face models.
  const Modelo& yunet = c.modelos[1];
  instalar(c.pasta, yunet.id, yunet.arquivos[0]);
  const Modelo& real = c.modelos[0];
  instalar(c.pasta, real.id, real.arquivos[0]);
  instalar(c.pasta, real.id, real.arquivos[1]);

  const auto rostos = situacao_ferramenta(c, Ferramenta::rostos);
  EXPECT_FALSE(rostos.instalado);
  // Only the second face model is missing, so bytes_faltando is its single file (340256686), while
  // the total still counts both models: 232589 + 340256686.
  EXPECT_EQ(rostos.bytes_faltando, 340256686u);
  EXPECT_EQ(rostos.bytes_total, 340489275u);
  const auto ampliar = situacao_ferramenta(c, Ferramenta::ampliar);
  // A tool is installed only when every file of every one of its models is installed.
  EXPECT_TRUE(ampliar.instalado);
  EXPECT_EQ(ampliar.bytes_faltando, 0u);

  const Modelo& gfpgan = c.modelos[2];
  instalar(c.pasta, gfpgan.id, gfpgan.arquivos[0]);
  EXPECT_TRUE(situacao_ferramenta(c, Ferramenta::rostos).instalado);
}

// With no models, the tool holds vacuously: installed, with zero bytes and empty lists.
TEST(Situacao, FerramentaSemModelosContaComoInstalada) {
  Catalogo c = embutido();
  std::erase_if(c.modelos, [](const Modelo& m) { return m.ferramenta == Ferramenta::colorir; });
  const auto s = situacao_ferramenta(c, Ferramenta::colorir);
  EXPECT_TRUE(s.instalado);
  EXPECT_EQ(s.bytes_total, 0u);
  EXPECT_EQ(s.bytes_faltando, 0u);
  EXPECT_TRUE(s.modelos.empty());
  EXPECT_TRUE(s.licencas.empty());
}

// ---------------------------------------------------------------------------
// Removal

class Remover : public ::testing::Test {
 protected:
  // Each test gets its own copy of the built-in catalogue, whose models folder is created inside a
  // fresh temporary folder.
  void SetUp() override {
    c = embutido();
    c.pasta = p.caminho() / "modelos";
    fs::create_directories(c.pasta);
  }
  // A model folder with a file, a stamp, a partial download and a subfolder.
  void povoar(const std::string& id) {
    gravar(c.pasta / id / "a.onnx", "x");
    gravar(c.pasta / id / "a.onnx.sha256", "y");
    gravar(c.pasta / id / "a.parcial", "z");
    gravar(c.pasta / id / "sub" / "b", "w");
  }
  PastaTemporaria p;
  Catalogo c;
};

TEST_F(Remover, NadaParaApagar) {
  // With nothing to delete, removal succeeds and leaves the models folder in place.
  EXPECT_TRUE(remover_ferramenta(c, Ferramenta::rostos).has_value());
  EXPECT_TRUE(fs::is_directory(c.pasta));
  // Not even the models folder needs to exist.
  c.pasta = p.caminho() / "nao-ha";
  // A missing models folder is also success, and removal does not create it.
  EXPECT_TRUE(remover_ferramenta(c, Ferramenta::rostos).has_value());
  EXPECT_FALSE(fs::exists(c.pasta));
}

// Each model of the tool loses its whole folder: files, stamps, partial downloads and subfolders.
// Other tools' folders and loose files stay.
TEST_F(Remover, ApagaSoAsPastasDaFerramenta) {
  povoar("yunet-2023mar");
  povoar("gfpgan-1.4");
  povoar("lama-big");
  gravar(c.pasta / "solto", "s");
  ASSERT_TRUE(remover_ferramenta(c, Ferramenta::rostos).has_value());
  EXPECT_FALSE(fs::exists(c.pasta / "yunet-2023mar"));
  EXPECT_FALSE(fs::exists(c.pasta / "gfpgan-1.4"));
  EXPECT_TRUE(fs::exists(c.pasta / "lama-big" / "a.onnx"));
  EXPECT_TRUE(fs::exists(c.pasta / "solto"));
}

// Links are deleted as links and never followed, so their targets outside the models folder
// survive. This holds even when the model folder itself is a link.
TEST_F(Remover, LigacoesSaemComoLigacoes) {
  const fs::path fora = p.caminho() / "fora";
  gravar(fora / "guardado", "g");
  gravar(p.caminho() / "arquivo-fora", "h");
  povoar("lama-big");
  fs::create_directory_symlink(fora, c.pasta / "lama-big" / "link-pasta");
  fs::create_symlink(p.caminho() / "arquivo-fora", c.pasta / "lama-big" / "link-arquivo");
  // The model folder itself a link.
  fs::create_directory_symlink(fora, c.pasta / "ddcolor-tiny");

  ASSERT_TRUE(remover_ferramenta(c, Ferramenta::riscos).has_value());
  ASSERT_TRUE(remover_ferramenta(c, Ferramenta::colorir).has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(c.pasta / "lama-big")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(c.pasta / "ddcolor-tiny")));
  EXPECT_TRUE(fs::exists(fora / "guardado"));
  EXPECT_TRUE(fs::exists(p.caminho() / "arquivo-fora"));
}

TEST_F(Remover, ArquivoNoLugarDaPastaFalha) {
  povoar("yunet-2023mar");
  gravar(c.pasta / "gfpgan-1.4", "not a folder");
  const auto r = remover_ferramenta(c, Ferramenta::rostos);
  ASSERT_FALSE(r.has_value());
  // The error text is the I/O error's own text, which carries the system error number as "(os
  // error N)".
  EXPECT_EQ(r.error(), nucleo::ErroIo{ENOTDIR}.texto());
  EXPECT_THAT(r.error(), HasSubstr(fmt::format("(os error {})", ENOTDIR)));
  // The model before it in catalogue order is already gone; the file stays.
  EXPECT_FALSE(fs::exists(c.pasta / "yunet-2023mar"));
  EXPECT_TRUE(fs::is_regular_file(c.pasta / "gfpgan-1.4"));
}

// The first failure ends the removal, so models after it in catalogue order keep their files.
TEST_F(Remover, PrimeiraFalhaParaTudo) {
  gravar(c.pasta / "yunet-2023mar", "not a folder");
  povoar("gfpgan-1.4");
  const auto r = remover_ferramenta(c, Ferramenta::rostos);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), nucleo::ErroIo{ENOTDIR}.texto());
  // Later models are not touched.
  EXPECT_TRUE(fs::exists(c.pasta / "gfpgan-1.4" / "a.onnx"));
}

}  // namespace
}  // namespace restauro
