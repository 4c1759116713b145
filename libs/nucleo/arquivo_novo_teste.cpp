// New files written whole before they take their names: what is left when a
// writer dies, which leftovers the next writer clears, and that a name in use
// is never replaced.
#include "nucleo/arquivo_novo.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "teste/temporaria.hpp"

namespace nucleo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> nomes_em(const fs::path& pasta) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(pasta)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

std::string conteudo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(NomeTemporario, SoOsNossos) {
  struct Caso {
    const char* nome;
    bool nosso;
  } casos[] = {
      {".ormelle-0123456789ab.parcial", true}, {".ormelle-0123456789AB.parcial", false},
      {".ormelle-0123456789a.parcial", false}, {"ormelle-0123456789ab.parcial", false},
      {".ormelle-0123456789ab.jpg", false},    {"foto - restaurada.jpg", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(nome_temporario(c.nome), c.nosso) << c.nome;
}

// A writer killed halfway leaves only a temporary file, which the next
// cleaning removes; a file another writer is still writing stays, and so do
// names that are not ours.
TEST(ArquivoTemporario, SobrasDeQuemMorreuSaoLimpas) {
  const teste::Temporaria pasta("ormelle-sobras");
  const pid_t filho = ::fork();
  if (filho == 0) {
    auto t = ArquivoTemporario::criar(pasta.caminho());
    const std::uint8_t meio[] = {1, 2, 3};
    if (t) (void)t->gravar(meio);
    ::kill(::getpid(), SIGKILL);  // no destructor runs
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(nomes_em(pasta.caminho()).size(), 1u);
  EXPECT_TRUE(nome_temporario(nomes_em(pasta.caminho())[0]));

  auto vivo = ArquivoTemporario::criar(pasta.caminho());
  ASSERT_TRUE(vivo.has_value());
  std::ofstream(pasta / ".ormelle-xyz.parcial") << "not ours";
  std::ofstream(pasta / "foto.jpg") << "a photo";
  fs::create_symlink("foto.jpg", pasta / ".ormelle-0123456789ab.parcial");

  EXPECT_EQ(limpar_temporarios(pasta.caminho()), 1u);
  std::vector<std::string> ficam{".ormelle-0123456789ab.parcial", ".ormelle-xyz.parcial",
                                 vivo->caminho().filename().string(), "foto.jpg"};
  std::sort(ficam.begin(), ficam.end());
  EXPECT_EQ(nomes_em(pasta.caminho()), ficam);
  EXPECT_EQ(conteudo(pasta / "foto.jpg"), "a photo");
}

// Publishing never replaces what stands under the name, even a dangling link;
// an object dropped unpublished takes its temporary file with it.
// Written in pieces, every byte lands where it belongs; a cancel stops the
// write before its next piece, and the temporary file goes with its object.
TEST(ArquivoTemporario, GravarEmPedacosEOCancelamento) {
  const teste::Temporaria pasta("ormelle-pedacos");
  std::vector<std::uint8_t> bytes(3 * PEDACO_DE_ES + 7);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
  {
    auto t = ArquivoTemporario::criar(pasta.caminho());
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(t->gravar(bytes).has_value());
    ASSERT_TRUE(t->publicar(pasta / "inteiro.bin").has_value());
  }
  EXPECT_EQ(conteudo(pasta / "inteiro.bin"), std::string(bytes.begin(), bytes.end()));

  const std::atomic<bool> parar{true};
  {
    auto t = ArquivoTemporario::criar(pasta.caminho());
    ASSERT_TRUE(t.has_value());
    const auto r = t->gravar(bytes, &parar);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().codigo, ECANCELED);
    EXPECT_EQ(fs::file_size(t->caminho()), 0u);
  }
  EXPECT_EQ(nomes_em(pasta.caminho()), (std::vector<std::string>{"inteiro.bin"}));
}

TEST(ArquivoTemporario, PublicarNuncaSubstitui) {
  const teste::Temporaria pasta("ormelle-publicar");
  std::ofstream(pasta / "ocupado.jpg") << "old";
  fs::create_symlink(pasta / "alvo", pasta / "link.jpg");
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  {
    auto t = ArquivoTemporario::criar(pasta.caminho());
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(t->gravar(bytes).has_value());
    for (const char* nome : {"ocupado.jpg", "link.jpg"}) {
      const auto r = t->publicar(pasta / nome);
      ASSERT_FALSE(r.has_value()) << nome;
      EXPECT_EQ(r.error().codigo, EEXIST) << nome;
    }
    ASSERT_TRUE(t->publicar(pasta / "livre.jpg").has_value());
  }
  EXPECT_EQ(conteudo(pasta / "ocupado.jpg"), "old");
  EXPECT_EQ(conteudo(pasta / "livre.jpg"), "new");
  EXPECT_FALSE(fs::exists(pasta / "alvo"));
  {
    auto t = ArquivoTemporario::criar(pasta.caminho());
    ASSERT_TRUE(t.has_value());
  }
  EXPECT_EQ(nomes_em(pasta.caminho()), (std::vector<std::string>{"link.jpg", "livre.jpg", "ocupado.jpg"}));
}

TEST(ConferirPastaGravavel, PastaQueSumiuOuNaoEPasta) {
  const teste::Temporaria pasta("ormelle-gravavel");
  EXPECT_TRUE(conferir_pasta_gravavel(pasta.caminho()).has_value());
  EXPECT_TRUE(fs::is_empty(pasta.caminho()));
  EXPECT_EQ(conferir_pasta_gravavel(pasta / "sumiu").error().codigo, ENOENT);
  std::ofstream(pasta / "arquivo") << "x";
  EXPECT_FALSE(conferir_pasta_gravavel(pasta / "arquivo").has_value());
}

}  // namespace nucleo
