/*
 * Tests the sistema functions: error text, path equality and hashing, UTF-8 repair and reading
 * files under a size limit. Most tests walk a table of cases, naming the failing one through
 * SCOPED_TRACE or the failure message. The LerArquivo fixture provides the temporary folder and
 * the files written into it, and the out-of-memory case runs in a separate process whose address
 * space is limited.
 */
#include "nucleo/sistema.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "teste/isolado.hpp"
#include "teste/pasta.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Sistema, TextoDoErroDoSistema) {
  // These expect glibc's English messages; the number in parentheses is the raw errno value.
  EXPECT_EQ(nucleo::ErroIo{ENOENT}.texto(), "No such file or directory (os error 2)");
  EXPECT_EQ(nucleo::ErroIo{EACCES}.texto(), "Permission denied (os error 13)");
  // de_errno reads errno when called, so it has to follow the failing call before anything else
  // can change errno.
  errno = EISDIR;
  EXPECT_EQ(nucleo::ErroIo::de_errno().codigo, EISDIR);
}

TEST(Sistema, CaminhosIguaisPorComponentes) {
  const struct {
    const char* a;
    const char* b;
    bool igual;
  } casos[] = {
      {"/f/a.jpg", "/f/a.jpg", true},
      {"/f//a.jpg", "/f/a.jpg", true},
      {"/f/sub/", "/f/sub", true},
      {"//f/a.jpg", "/f/a.jpg", true},
      {"/f/./a.jpg", "/f/a.jpg", true},
      {"/f/A.jpg", "/f/a.jpg", false},
      {"f/a.jpg", "/f/a.jpg", false},
      {"./a.jpg", "a.jpg", false},
      {"/f/../a.jpg", "/a.jpg", false},
      {"/fa/b.jpg", "/f/ab.jpg", false},
      {"/", "//", true},
      {"", ".", false},
  };
  // Hashes are compared only for equal pairs, since different paths may hash alike; the one
  // unequal pair that must differ is checked after the loop.
  for (const auto& c : casos) {
    EXPECT_EQ(nucleo::mesmo_caminho(c.a, c.b), c.igual) << c.a << " vs " << c.b;
    if (c.igual) {
      EXPECT_EQ(nucleo::hash_caminho(c.a), nucleo::hash_caminho(c.b)) << c.a << " vs " << c.b;
    }
  }
  // Names that run into each other when the separators are dropped hash apart.
  EXPECT_NE(nucleo::hash_caminho("/fa/b.jpg"), nucleo::hash_caminho("/f/ab.jpg"));
}

TEST(Sistema, Utf8InvalidoViraSubstituto) {
  const std::string R = "\uFFFD";
  struct Caso {
    std::string entrada;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"", ""},
      {"foto.jpg", "foto.jpg"},
      {"Relatório 修復 😀", "Relatório 修復 😀"},
      {"a\xFFz", "a" + R + "z"},
      {"\x80", R},                          // lone continuation byte
      {"\xC3", R},                          // cut at the end
      {"\xE2\x82z", R + "z"},               // one replacement for the cut prefix
      {"\xC0\x80", R + R},                  // overlong
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98", R},                  // cut four-byte sequence
  };
  for (const auto& c : casos) EXPECT_EQ(nucleo::utf8_valido(c.entrada), c.esperado);
  EXPECT_EQ(nucleo::texto_caminho(std::filesystem::path("/d/a\xFF.jpg")), "/d/a" + R + ".jpg");
}

class LerArquivo : public nucleo::teste::PastaTemporaria {
 protected:
  LerArquivo() : PastaTemporaria("nucleo-ler") {}
};

TEST_F(LerArquivo, ArquivoMaiorQueOLimiteNaoELido) {
  constexpr std::uint64_t GiB = 1ull << 30;
  struct Caso {
    const char* nome;
    fs::path caminho;
    std::uint64_t limite;
    std::optional<std::string> esperado;  // else the error
    int erro = 0;
  };
  // The braced elements are evaluated in order, so the first case writes "dez" before the next two
  // name it through pasta_.
  const std::vector<Caso> casos = {
      {"sem limite", escrever("dez", "0123456789"), UINT64_MAX, "0123456789"},
      {"no limite", pasta_ / "dez", 10, "0123456789"},
      {"um byte além", pasta_ / "dez", 9, std::nullopt, EFBIG},
      {"vazio com limite zero", escrever("vazio", ""), 0, ""},
      // Refused from its size: reading 64 GiB would take minutes and the memory.
      {"esparso enorme", esparso("enorme.jpg", 64 * GiB), GiB, std::nullopt, EFBIG},
      // No size to go by: stopped once it has given more than the limit.
      {"sem fim", "/dev/zero", 1 << 20, std::nullopt, EFBIG},
      {"ausente", pasta_ / "nada", GiB, std::nullopt, ENOENT},
  };
  // A case with esperado must succeed with exactly that content; any other case must fail with the
  // given code.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto r = nucleo::ler_arquivo(c.caminho, c.limite);
    if (c.esperado) {
      ASSERT_TRUE(r.has_value()) << r.error().texto();
      EXPECT_EQ(std::string(r->begin(), r->end()), *c.esperado);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().codigo, c.erro);
    }
  }
}

TEST_F(LerArquivo, SemMemoriaParaOConteudoDaENOMEM) {
  if (!nucleo::teste::LIMITE_DE_ESPACO_VALE)
    GTEST_SKIP() << "sem limite de espaço de endereços sob o AddressSanitizer";
  // Made in the test's own process; the new process only reads it.
  const fs::path grande = esparso("grande.tif", 256ull << 20);
  nucleo::teste::em_processo_novo([&]() -> std::string {
    // With 64 MiB of address space, the reserve for a 256 MiB file cannot succeed, which
    // ler_arquivo must report as ENOMEM rather than throw.
    if (auto erro = nucleo::teste::limitar_espaco(64ull << 20); !erro.empty()) return erro;
    const auto r = nucleo::ler_arquivo(grande);
    TearDown();  // this process ends without it
    // Returns an empty string only when reading failed with ENOMEM; any other text says what
    // happened instead.
    if (r) return "lido com o espaço limitado";
    return r.error().codigo == ENOMEM ? "" : "esperava ENOMEM: " + r.error().texto();
  });
}

}  // namespace
