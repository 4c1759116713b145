#include "nucleo/hash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "nucleo/idioma.hpp"
#include "teste/isolado.hpp"
#include "teste/pasta.hpp"

namespace {

namespace fs = std::filesystem;
using nucleo::ErroArquivo;

class Hash : public nucleo::teste::PastaTemporaria {
 protected:
  Hash() : PastaTemporaria("nucleo-hash") {}
};

// Bytes that do not repeat with the 4 MiB block, so a dropped or doubled block shows.
std::string conteudo(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xFF);
  return s;
}

TEST_F(Hash, Sha256PorTamanho) {
  constexpr std::size_t M = 4u << 20;
  struct Caso {
    std::size_t tamanho;
    const char* resumo;
  };
  const std::vector<Caso> casos = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {3, "0f8f7dd276f172ec541e9cfbb686de7730c82ba9e25a36b279f53cb6707af020"},
      {65536, "51b9ecf3220e7e09b7873c47bf2c573641a71ff111a634b46d59689bf86fe84f"},
      {M - 1, "a81d5ed9da6da07ed7a888a9f1f347fd4d0840228092ee17b180c513b88d7bb6"},
      {M, "d618a494404f87ed996c7fb48be8bdf28325d10cc78c7f4cf0eaa141dd2f5505"},
      {M + 1, "26159cbcdfef5e71af248b05be963a24c483803e3ab0a207c3e7c7c193701635"},
      {2 * M, "d42a38de5064db86d9835cd889f7894c68eca6e71b3d9964557157986d39cc11"},
      {3 * M + 17, "9c92f11a6a91e5bcb8045c7f2f744a0ffaf524c2c4e4eda0d6dc308161e02468"},
  };
  for (const auto& c : casos) {
    const auto p = escrever("f" + std::to_string(c.tamanho), conteudo(c.tamanho));
    const auto h = nucleo::sha256_arquivo(p);
    ASSERT_TRUE(h.has_value()) << c.tamanho << ": " << h.error().texto();
    EXPECT_EQ(*h, c.resumo) << c.tamanho;
  }
}

TEST_F(Hash, Sha256ErrosDoSistema) {
  const auto ausente = nucleo::sha256_arquivo(pasta_ / "nada");
  ASSERT_FALSE(ausente.has_value());
  EXPECT_EQ(ausente.error().codigo, ENOENT);
  EXPECT_EQ(ausente.error().texto(), "No such file or directory (os error 2)");

  const auto pasta = nucleo::sha256_arquivo(pasta_);
  ASSERT_FALSE(pasta.has_value());
  EXPECT_EQ(pasta.error().codigo, EISDIR);

  // A FIFO nobody writes (an original replaced by one before it is checked
  // again) and a device are refused at once, not waited for or read. In a
  // process of its own with an alarm, so that a wait fails the test.
  const fs::path fila = pasta_ / "fila.jpg";
  ASSERT_EQ(::mkfifo(fila.c_str(), 0644), 0);
  nucleo::teste::em_processo_novo([&]() -> std::string {
    ::alarm(20);
    for (const fs::path& p : {fila, fs::path("/dev/zero")}) {
      const auto r = nucleo::sha256_arquivo(p);
      if (r || r.error().codigo != EINVAL) return p.native() + ": " + (r ? "read" : r.error().texto());
    }
    const auto c = nucleo::conferir_original(fila, "0");
    if (c || c.error().texto() != "erro de leitura: Invalid argument (os error 22)") return "conferir_original";
    return "";
  });
}

TEST_F(Hash, HashOriginalDistingueOsCasos) {
  const auto foto = escrever("foto.jpg", "abc");
  fs::create_directory(pasta_ / "album.jpg");
  fs::create_symlink(foto, pasta_ / "atalho.jpg");
  fs::create_symlink(pasta_ / "sumiu.jpg", pasta_ / "quebrado.jpg");
  const fs::path estranho = pasta_ / "a\xFFz.jpg";
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string p = pasta_.string();

  struct Caso {
    fs::path caminho;
    std::string esperado;  // the digest, or the error's text
    bool ok;
  };
  const std::vector<Caso> casos = {
      {foto, abc, true},
      {pasta_ / "atalho.jpg", abc, true},  // a link is followed to its target
      {pasta_ / "album.jpg", "não é um arquivo: " + p + "/album.jpg", false},
      {pasta_ / "nada.jpg", "arquivo não encontrado: " + p + "/nada.jpg", false},
      {pasta_ / "quebrado.jpg", "arquivo não encontrado: " + p + "/quebrado.jpg", false},
      {pasta_ / "foto.jpg" / "x", "arquivo não encontrado: " + p + "/foto.jpg/x", false},
      {estranho, "arquivo não encontrado: " + p + "/a\uFFFDz.jpg", false},
  };
  for (const auto& c : casos) {
    const auto r = nucleo::hash_original(c.caminho);
    ASSERT_EQ(r.has_value(), c.ok) << c.caminho;
    EXPECT_EQ(c.ok ? *r : r.error().texto(), c.esperado);
  }
  const auto r = nucleo::hash_original(pasta_ / "album.jpg");
  ASSERT_TRUE(std::holds_alternative<ErroArquivo::NaoEArquivo>(r.error().caso));
  EXPECT_EQ(std::get<ErroArquivo::NaoEArquivo>(r.error().caso).caminho, pasta_ / "album.jpg");
}

TEST_F(Hash, ConferirOriginal) {
  const auto foto = escrever("foto.jpg", "abc");
  const auto antes = nucleo::hash_original(foto);
  ASSERT_TRUE(antes.has_value());
  EXPECT_TRUE(nucleo::conferir_original(foto, *antes).has_value());

  // Replaced by another file between the two checks.
  escrever("outra.jpg", "abd");
  fs::rename(pasta_ / "outra.jpg", foto);
  const auto depois = nucleo::sha256_arquivo(foto);
  ASSERT_TRUE(depois.has_value());
  const auto mudou = nucleo::conferir_original(foto, *antes);
  ASSERT_FALSE(mudou.has_value());
  EXPECT_EQ(mudou.error().texto(), "o original mudou durante o trabalho (SHA-256 " + *antes + " -> " + *depois + ")");

  // Compared as text: the same digest in upper case is a different text.
  std::string maiusculo = *depois;
  for (char& c : maiusculo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(nucleo::conferir_original(foto, maiusculo).has_value());

  fs::remove(foto);
  const auto sumiu = nucleo::conferir_original(foto, *depois);
  ASSERT_FALSE(sumiu.has_value());
  EXPECT_EQ(sumiu.error().texto(), "erro de leitura: No such file or directory (os error 2)");
}

// The texts of a failed check are in the current language; paths, system
// errors and digests go in as they are.
TEST(ErroArquivo, TextoNoIdiomaAtual) {
  const std::string a(64, 'a'), b(64, 'b');
  const ErroArquivo erros[] = {
      {ErroArquivo::NaoEncontrado{"/f/x.jpg"}},
      {ErroArquivo::NaoEArquivo{"/f/x.jpg"}},
      {ErroArquivo::Leitura{nucleo::ErroIo{EIO}}},
      {ErroArquivo::Mudou{a, b}},
  };
  const struct {
    const char* idioma;
    std::vector<std::string> textos;
  } casos[] = {
      {"en",
       {"file not found: /f/x.jpg", "not a file: /f/x.jpg", "read error: Input/output error (os error 5)",
        "the original changed during the work (SHA-256 " + a + " -> " + b + ")"}},
      {"fr",
       {"fichier introuvable : /f/x.jpg", "ce n’est pas un fichier : /f/x.jpg",
        "erreur de lecture : Input/output error (os error 5)",
        "l’original a changé pendant le travail (SHA-256 " + a + " -> " + b + ")"}},
      {"ar",
       {"الملف غير موجود: /f/x.jpg", "ليس ملفًا: /f/x.jpg", "خطأ في القراءة: Input/output error (os error 5)",
        "تغيّر الأصل أثناء العمل (SHA-256 " + a + " -> " + b + ")"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.idioma);
    nucleo::escolher_idioma(c.idioma);
    for (std::size_t k = 0; k < std::size(erros); ++k) EXPECT_EQ(erros[k].texto(), c.textos[k]);
  }
  nucleo::escolher_idioma("pt-BR");
}

// The last look at an original sees it gone, replaced (even by the same
// bytes), written to, or touched; a file left alone, even one read, keeps
// its mark.
TEST_F(Hash, MesmaMarca) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> mexer;
    bool mesma;
  };
  const Caso casos[] = {
      {"intacta", [](const fs::path&) {}, true},
      {"lida", [](const fs::path& f) { (void)nucleo::sha256_arquivo(f); }, true},
      {"apagada", [](const fs::path& f) { fs::remove(f); }, false},
      {"pasta no lugar",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       false},
      {"escrita", [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "d"; }, false},
      {"trocada pelos mesmos bytes",
       [](const fs::path& f) {
         fs::copy_file(f, f.string() + ".copia");
         fs::rename(f.string() + ".copia", f);
       },
       false},
      {"data mudada",
       [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(1)); }, false},
      {"permissoes mudadas",
       [](const fs::path& f) { fs::permissions(f, fs::perms::owner_write, fs::perm_options::remove); }, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path foto = pasta_ / (std::string(c.nome) + ".jpg");
    escrever(foto.filename().string(), "abc");
    nucleo::MarcaArquivo marca;
    ASSERT_TRUE(nucleo::hash_original(foto, nullptr, &marca).has_value());
    c.mexer(foto);
    EXPECT_EQ(nucleo::mesma_marca(foto, marca), c.mesma);
  }
}

TEST(MontarCaminho, JuntaBaseSufixoExtensao) {
  struct Caso {
    const char* pasta;
    const char* base;
    const char* sufixo;
    const char* ext;
    const char* esperado;
  };
  for (const auto& c : std::vector<Caso>{{"/d", "foto", "", "jpg", "/d/foto.jpg"},
                                         {"/d", "foto", " (2)", "jpg", "/d/foto (2).jpg"},
                                         {"/d", "foto", "", "", "/d/foto"},
                                         {"/d", "foto", " (2)", "", "/d/foto (2)"},
                                         {"/d/", "a.b", "", "png", "/d/a.b.png"},
                                         {"", "foto", "", "jpg", "foto.jpg"}}) {
    EXPECT_EQ(nucleo::montar_caminho(c.pasta, c.base, c.sufixo, c.ext).string(), c.esperado);
  }
}

// A name FAT, exFAT or NTFS would refuse (or, for a final dot or blank,
// silently change) gets a stand-in for each such character, and nothing else.
TEST(NomeGravavel, SoOQueWindowsRecusaMuda) {
  const struct {
    std::string nome;
    std::string esperado;
  } casos[] = {
      {R"(12:30 "Vó" <casa>?)", "12_30 _Vó_ _casa__"},
      {R"(a*b|c\d/e)", "a_b_c_d_e"},
      {"tab\there\nnl\x1f\x7f", "tab_here_nl__"},
      {"fim.", "fim_"},
      {"fim ", "fim_"},
      {"fim. .", "fim. _"},
      {".hidden", ".hidden"},
      {"Relatório · été", "Relatório · été"},
      {"修復した写真", "修復した写真"},
      {"الصور المرممة", "الصور المرممة"},
      {"a\xff", "a\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(nucleo::nome_gravavel(c.nome), c.esperado) << c.nome;
}

// A long base is cut so that the whole name fits in 255 bytes, between two
// characters as a reader sees them; the suffix and extension stay whole.
TEST(MontarCaminho, CortaABaseLonga) {
  const auto vezes = [](std::string_view s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
  };
  const std::string e_agudo = "\xC3\xA9";                           // é, one code point
  const std::string e_com_acento = "e\xCC\x81";                     // e + combining acute: one character, 3 bytes
  const std::string bandeira = "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7";  // two regional indicators, one flag
  const struct {
    const char* caso;
    std::string base;
    std::string sufixo;
    std::string ext;
    std::string nome;  // expected
  } casos[] = {
      {"ASCII que cabe", vezes("a", 251), "", "jpg", vezes("a", 251) + ".jpg"},
      {"ASCII um a mais", vezes("a", 252), "", "jpg", vezes("a", 251) + ".jpg"},
      {"com contador", vezes("a", 300), " (2)", "jpg", vezes("a", 247) + " (2).jpg"},
      {"dois bytes", vezes(e_agudo, 130), "", "jpg", vezes(e_agudo, 125) + ".jpg"},
      {"dois bytes, limite no meio de um", vezes(e_agudo, 130), "", "jpeg", vezes(e_agudo, 125) + ".jpeg"},
      {"dois bytes, contador", vezes(e_agudo, 130), " (2)", "jpg", vezes(e_agudo, 123) + " (2).jpg"},
      {"acento combinado", vezes(e_com_acento, 90), "", "jpg", vezes(e_com_acento, 83) + ".jpg"},
      {"bandeiras", vezes(bandeira, 40), "", "png", vezes(bandeira, 31) + ".png"},
      {"um caractere sem fim", "e" + vezes("\xCC\x81", 200), "", "jpg", "e" + vezes("\xCC\x81", 125) + ".jpg"},
      {"corte deixa ponto final", vezes("a", 250) + ".", "", "", vezes("a", 250) + "_"},
      {"sem extensao", vezes("a", 300), " (12)", "", vezes("a", 250) + " (12)"},
  };
  for (const auto& c : casos) {
    const std::string nome = nucleo::montar_caminho("/d", c.base, c.sufixo, c.ext).filename().string();
    EXPECT_EQ(nome, c.nome) << c.caso;
    EXPECT_LE(nome.size(), nucleo::MAIOR_NOME) << c.caso;
  }
}

TEST_F(Hash, CaminhoLivre) {
  struct Caso {
    const char* nome;
    std::vector<std::string> arquivos;  // "nome/" is a folder, "nome@" a link to "alvo", "nome!" a dangling link
    const char* ext;
    const char* esperado;
  };
  const std::vector<Caso> casos = {
      {"pasta vazia", {}, "jpg", "foto.jpg"},
      {"um ocupado", {"foto.jpg"}, "jpg", "foto (2).jpg"},
      {"dois ocupados", {"foto.jpg", "foto (2).jpg"}, "jpg", "foto (3).jpg"},
      {"primeiro buraco", {"foto.jpg", "foto (3).jpg"}, "jpg", "foto (2).jpg"},
      {"pasta com o nome", {"foto.jpg/"}, "jpg", "foto (2).jpg"},
      {"outra extensão não conta", {"foto.png"}, "jpg", "foto.jpg"},
      {"sem extensão", {}, "", "foto"},
      {"sem extensão, ocupado", {"foto", "foto (2)"}, "", "foto (3)"},
      {"link para arquivo existente", {"alvo", "foto.jpg@"}, "jpg", "foto (2).jpg"},
      {"link quebrado também ocupa", {"foto.jpg!"}, "jpg", "foto (2).jpg"},
      {"outra caixa ocupa", {"FOTO.JPG"}, "jpg", "foto (2).jpg"},
      {"outra caixa, contador", {"foto.jpg", "Foto (2).jpg"}, "jpg", "foto (3).jpg"},
  };
  for (const auto& c : casos) {
    const fs::path d = pasta_ / c.nome;
    fs::create_directory(d);
    for (std::string a : c.arquivos) {
      const char tipo = a.back();
      if (tipo == '/' || tipo == '@' || tipo == '!') a.pop_back();
      if (tipo == '/')
        fs::create_directory(d / a);
      else if (tipo == '@')
        fs::create_symlink(d / "alvo", d / a);
      else if (tipo == '!')
        fs::create_symlink(d / "nao-existe", d / a);
      else
        std::ofstream(d / a) << "x";
    }
    EXPECT_EQ(nucleo::caminho_livre(d, "foto", c.ext), d / c.esperado) << c.nome;
  }
}

// The search always ends: a name the system cannot hold, a cancel, or a
// folder where every name tried is taken.
TEST_F(Hash, CaminhoLivreDesiste) {
  const fs::path d = pasta_ / "cheia";
  fs::create_directory(d);
  std::ofstream(d / "foto.jpg") << "x";
  std::atomic<bool> parar{false};
  // With the NUL the system would see only "<pasta>/cheia", which exists.
  const std::string com_nul = d.native() + std::string("\0x", 2);
  const struct {
    const char* nome;
    fs::path pasta;
    std::string base;
    std::string ext;
    int erro;
  } casos[] = {
      {"NUL na pasta", com_nul, "foto", "jpg", EINVAL},
      {"NUL no nome", pasta_, "cheia" + std::string(1, '\0') + "x", "", EINVAL},
      {"NUL na extensao", d, "foto", std::string("jpg\0", 4), EINVAL},
      // Names no system could write: nothing counts as free.
      {"extensao longa demais", d, "foto", std::string(300, 'x'), ENAMETOOLONG},
      {"caminho longo demais", pasta_ / std::string(4000, 'p') / "q", "foto", "jpg", ENAMETOOLONG},
  };
  for (const auto& c : casos) {
    const auto r = nucleo::caminho_livre(c.pasta, c.base, c.ext, &parar);
    ASSERT_FALSE(r.has_value()) << c.nome;
    EXPECT_EQ(r.error().codigo, c.erro) << c.nome;
  }

  parar = true;
  auto cancelado = nucleo::caminho_livre(d, "foto", "jpg", &parar);
  ASSERT_FALSE(cancelado.has_value());
  EXPECT_EQ(cancelado.error().codigo, ECANCELED);
  // A free first name needs no search, cancel or not.
  EXPECT_EQ(nucleo::caminho_livre(d, "outra", "jpg", &parar), d / "outra.jpg");
  parar = false;

  for (std::uint64_t i = 2; i <= nucleo::TENTATIVAS_NOME_LIVRE; ++i)
    std::ofstream(d / fmt::format("foto ({}).jpg", i)) << "x";
  auto esgotado = nucleo::caminho_livre(d, "foto", "jpg", &parar);
  ASSERT_FALSE(esgotado.has_value());
  EXPECT_EQ(esgotado.error().codigo, EEXIST);
  fs::remove(d / fmt::format("foto ({}).jpg", nucleo::TENTATIVAS_NOME_LIVRE));
  EXPECT_EQ(nucleo::caminho_livre(d, "foto", "jpg"), d / fmt::format("foto ({}).jpg", nucleo::TENTATIVAS_NOME_LIVRE));
}

// Names that FAT, exFAT and Windows take for one: equal under Unicode case
// folding, not only ASCII; and names they refuse, which the search gives with
// stand-ins, counted taken under those.
TEST_F(Hash, CaminhoLivreSemNomesQueWindowsConfunde) {
  const struct {
    const char* base;
    std::vector<std::string> arquivos;
    const char* esperado;
  } casos[] = {
      {"été", {"ÉTÉ.jpg"}, "été (2).jpg"},
      {"straße", {"STRASSE.jpg"}, "straße (2).jpg"},
      {"κοσμος", {"ΚΟΣΜΟΣ.jpg"}, "κοσμος (2).jpg"},
      {"été", {"ete.jpg", "e\xCC\x81te\xCC\x81.jpg"}, "été.jpg"},
      {"12:30", {}, "12_30.jpg"},
      {"12:30", {"12_30.jpg"}, "12_30 (2).jpg"},
      {"a?b", {"A_B.jpg", "a_b (2).jpg"}, "a_b (3).jpg"},
  };
  int i = 0;
  for (const auto& c : casos) {
    const fs::path d = pasta_ / std::to_string(i++);
    fs::create_directory(d);
    for (const std::string& a : c.arquivos) std::ofstream(d / a) << "x";
    EXPECT_EQ(nucleo::caminho_livre(d, c.base, "jpg"), d / c.esperado) << c.base;
  }
}

// A name that fits once fits again with a counter: the base gives way to it.
TEST_F(Hash, CaminhoLivreComNomeLongo) {
  const std::string longa(300, 'a');
  const auto primeiro = nucleo::caminho_livre(pasta_, longa, "jpg");
  ASSERT_TRUE(primeiro.has_value()) << primeiro.error().texto();
  EXPECT_EQ(primeiro->filename().string(), std::string(251, 'a') + ".jpg");
  std::ofstream(*primeiro) << "x";
  ASSERT_TRUE(fs::exists(*primeiro));
  const auto segundo = nucleo::caminho_livre(pasta_, longa, "jpg");
  ASSERT_TRUE(segundo.has_value()) << segundo.error().texto();
  EXPECT_EQ(segundo->filename().string(), std::string(247, 'a') + " (2).jpg");
  std::ofstream(*segundo) << "x";
  EXPECT_TRUE(fs::exists(*segundo));
}

TEST_F(Hash, CaminhoLivreNumaPastaQueNaoExiste) {
  EXPECT_EQ(nucleo::caminho_livre(pasta_ / "nao" / "existe", "foto", "jpg"), pasta_ / "nao" / "existe" / "foto.jpg");
}

}  // namespace
