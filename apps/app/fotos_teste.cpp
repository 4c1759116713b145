#include "fotos.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <atomic>
#include <climits>
#include <functional>
#include <set>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "teste/app_comandos.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/sistema.hpp"
#include "teste/isolado.hpp"
#include "teste/modelos.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using teste::Chamador;
using teste::Pasta;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(Caminhos, OrdemPorComponentesEBytes) {
  std::vector<fs::path> v = {"/f/a b/1.jpg",  "/f/foto2.jpg", "/f/a/z.jpg", "/f/b.jpg",
                             "/f/foto10.jpg", "/f/B.jpg",     "/f/é.jpg",   "/f/a"};
  std::stable_sort(v.begin(), v.end(), antes_na_ordem);
  EXPECT_THAT(v, ElementsAre("/f/B.jpg", "/f/a", "/f/a/z.jpg", "/f/a b/1.jpg", "/f/b.jpg", "/f/foto10.jpg",
                             "/f/foto2.jpg", "/f/é.jpg"));
}

TEST(Caminhos, NomesDaPastaDeSaidaNosNoveIdiomas) {
  EXPECT_THAT(nomes_pasta_saida(), ElementsAre("Fotos restauradas", "Fotografias restauradas", "Restored photos",
                                               "Fotos restauradas", "Photos restaurées", "Restaurierte Fotos",
                                               "Foto restaurate", "修復した写真", "الصور المرممة"));
}

// A tree with links, output folders, things that are not photos and more
// than ten levels of folders.
class Arvore : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"b.JPG", "a.png", "notas.txt", "Fotos restauradas/c.jpg", "sub/Restored photos/d.jpg",
                          "sub/修復した写真/e.jpg", "sub/restored photos/f.jpg", "sub/Fotos restauradas (2)/g.jpg",
                          "sub/h.webp", "fora/link-alvo.jpg", "fora/dentro/i.jpg"})
      teste::gravar(p / "raiz" / f, "x");
    fs::create_symlink(p / "raiz" / "fora" / "link-alvo.jpg", p / "raiz" / "atalho.jpg");
    fs::create_directory_symlink(p / "raiz" / "fora" / "dentro", p / "raiz" / "pasta-atalho");
    fs::create_directory_symlink(p / "raiz", p / "raiz" / "sub" / "ciclo");
    fs::create_directory(p / "raiz" / "falsa.jpg");
    ASSERT_EQ(::mkfifo((p / "raiz" / "fila.jpg").c_str(), 0644), 0);
    fs::path fundo = p / "raiz" / "fundo";
    for (int i = 0; i < 14; ++i) {
      fundo /= "n" + std::to_string(i);
      teste::gravar(fundo / ("f" + std::to_string(i) + ".jpg"), "x");
    }
  }

  std::vector<fs::path> esperados() const {
    std::vector<fs::path> r = {p / "raiz" / "a.png", p / "raiz" / "b.JPG"};
    fs::path fundo = p / "raiz" / "fundo";
    std::vector<fs::path> fundos;
    for (int i = 0; i < 14; ++i) {
      fundo /= "n" + std::to_string(i);
      fundos.push_back(fundo / ("f" + std::to_string(i) + ".jpg"));
    }
    r.push_back(p / "raiz" / "fora" / "dentro" / "i.jpg");
    r.push_back(p / "raiz" / "fora" / "link-alvo.jpg");
    // Deeper folders sort after the photo beside them ("f0.jpg" < "n1").
    r.insert(r.end(), fundos.begin(), fundos.end());
    r.push_back(p / "raiz" / "sub" / "Fotos restauradas (2)" / "g.jpg");
    r.push_back(p / "raiz" / "sub" / "h.webp");
    r.push_back(p / "raiz" / "sub" / "restored photos" / "f.jpg");
    return r;
  }

  Pasta p;
};

TEST_F(Arvore, PercorrerAchaSoArquivosComunsDeFotoSemSeguirLinks) {
  auto achados = percorrer_pasta(p / "raiz").fotos;
  // The walk itself yields the output folders' photos too; the command drops them.
  EXPECT_EQ(achados.size(), esperados().size() + 3);
  std::stable_sort(achados.begin(), achados.end(), antes_na_ordem);
  for (const auto& a : achados) {
    EXPECT_TRUE(a.native().starts_with((p / "raiz/").native())) << a;
    EXPECT_EQ(a.native().find("/./"), std::string::npos) << a;
  }
  EXPECT_THAT(caminhos_novos({p / "raiz"}), ElementsAreArray(esperados()));
}

TEST_F(Arvore, PastaInicialQueELinkESeguida) {
  fs::create_directory_symlink(p / "raiz", p / "link-raiz");
  auto esperado = esperados();
  for (auto& e : esperado) e = p / "link-raiz" / fs::relative(e, p / "raiz");
  EXPECT_THAT(caminhos_novos({p / "link-raiz"}), ElementsAreArray(esperado));
  // With a trailing separator the paths are the same components.
  const auto com_barra = caminhos_novos({fs::path((p / "link-raiz").native() + "/")});
  ASSERT_EQ(com_barra.size(), esperado.size());
  for (std::size_t i = 0; i < esperado.size(); ++i) EXPECT_TRUE(nucleo::mesmo_caminho(com_barra[i], esperado[i]));
}

TEST_F(Arvore, OrigensDiretasMantemAOrdemESoPassamPeloTesteDeExtensao) {
  const auto novos = caminhos_novos({p / "raiz" / "b.JPG", p / "raiz" / "a.png", p / "raiz" / "atalho.jpg",
                                     p / "nao-existe.jpg", p / "nao-existe.txt", p / "raiz" / "notas.txt",
                                     p / "raiz" / "Fotos restauradas" / "c.jpg", p / "raiz" / "a.png"});
  // The last a.png is no neighbour of the first: only the merge into the list drops it.
  EXPECT_THAT(novos, ElementsAre(p / "raiz" / "b.JPG", p / "raiz" / "a.png", p / "raiz" / "atalho.jpg",
                                 p / "nao-existe.jpg", p / "raiz" / "a.png"));
}

TEST_F(Arvore, DuplicatasVizinhasSaemAntesDaLista) {
  const fs::path a = p / "raiz" / "a.png";
  EXPECT_THAT(caminhos_novos({a, fs::path(a.parent_path().native() + "//a.png"), p / "raiz" / "b.JPG", a}),
              ElementsAre(a, p / "raiz" / "b.JPG", a));
}

TEST(PercorrerPasta, PastaSemLeituraEPulada) {
  Pasta p;
  teste::gravar(p / "a.jpg", "x");
  teste::gravar(p / "trancada" / "b.jpg", "x");
  teste::gravar(p / "z" / "c.jpg", "x");
  fs::permissions(p.caminho(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(p / "trancada", fs::perms::none);
  const std::vector<fs::path> esperado = {p / "a.jpg", p / "z" / "c.jpg"};
  if (::geteuid() != 0) {
    EXPECT_EQ(caminhos_novos({p.caminho()}), esperado);
  } else {
    // Permission bits do not stop root: walk as nobody, in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
          std::_Exit(caminhos_novos({p.caminho()}) == esperado ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  fs::permissions(p / "trancada", fs::perms::owner_all);
}

// A chain of folders made and removed through handles, so that it can go
// deeper than the longest path the system takes.
class Corrente {
 public:
  // `niveis` folders named by `nome(i)` under `raiz`; `foto(i)` tells whether
  // level i holds a photo "f.jpg".
  Corrente(const fs::path& raiz, int niveis, const std::function<std::string(int)>& nome,
           const std::function<bool(int)>& foto)
      : raiz_(raiz) {
    int fd = ::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string caminho = raiz.native();
    for (int i = 0; i < niveis && fd >= 0; ++i) {
      nomes_.push_back(nome(i));
      ::mkdirat(fd, nomes_.back().c_str(), 0755);
      const int filho = ::openat(fd, nomes_.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = filho;
      caminho += "/" + nomes_.back();
      if (foto(i)) {
        const int f = ::openat(fd, "f.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (f >= 0) ::close(f);
        fotos_.push_back(caminho + "/f.jpg");
      }
    }
    if (fd >= 0) ::close(fd);
  }
  ~Corrente() {
    // From the bottom up: every level is reached from the top by handles.
    for (std::size_t fim = nomes_.size(); fim > 0; --fim) {
      int fd = ::open(raiz_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      for (std::size_t i = 0; i + 1 < fim && fd >= 0; ++i) {
        const int filho = ::openat(fd, nomes_[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = filho;
      }
      if (fd < 0) return;
      const int ultimo = ::openat(fd, nomes_[fim - 1].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (ultimo >= 0) {
        ::unlinkat(ultimo, "f.jpg", 0);
        ::close(ultimo);
      }
      ::unlinkat(fd, nomes_[fim - 1].c_str(), AT_REMOVEDIR);
      ::close(fd);
    }
  }
  Corrente(const Corrente&) = delete;
  Corrente& operator=(const Corrente&) = delete;
  const std::vector<std::string>& fotos() const { return fotos_; }

 private:
  fs::path raiz_;
  std::vector<std::string> nomes_;
  std::vector<std::string> fotos_;
};

TEST(PercorrerPasta, CaminhoLongoDemaisNaoParaOResto) {
  // 30 photos, 30 sub-folders with one photo each, and a chain of folders
  // whose paths pass the system's limit, with a photo at every fifth level.
  Pasta p;
  for (int i = 0; i < 30; ++i) {
    teste::gravar(p / fmt::format("foto{:02}.jpg", i), "x");
    teste::gravar(p / fmt::format("sub{:02}", i) / "g.jpg", "x");
  }
  const Corrente corrente(
      p.caminho(), 40, [](int i) { return fmt::format("{:c}{}", 'a' + i % 26, std::string(200, 'x')); },
      [](int i) { return i % 5 == 4; });
  ASSERT_GT(corrente.fotos().back().size(), std::size_t{PATH_MAX});

  const auto achados = caminhos_novos({p.caminho()});
  std::size_t rasas = 0;
  for (const auto& a : achados) rasas += a.parent_path() == p.caminho() || a.filename() == "g.jpg";
  EXPECT_EQ(rasas, 60u);
  // Every photo of the chain too, those past the limit included.
  for (const std::string& f : corrente.fotos())
    EXPECT_NE(std::find(achados.begin(), achados.end(), fs::path(f)), achados.end()) << f.size();
  EXPECT_EQ(achados.size(), 60u + corrente.fotos().size());
}

TEST(PercorrerPasta, PastasFechadasPeloLimiteSaoRetomadas) {
  // 25 levels, each with photos and a side folder beside the way down: the
  // upper levels are closed on the way down and must be taken up again.
  Pasta p;
  std::vector<fs::path> esperado;
  fs::path nivel = p.caminho();
  for (int i = 0; i < 25; ++i) {
    for (const char* nome : {"a.jpg", "m.jpg", "z.jpg"}) {
      teste::gravar(nivel / nome, "x");
      esperado.push_back(nivel / nome);
    }
    teste::gravar(nivel / "lado" / "l.jpg", "x");
    esperado.push_back(nivel / "lado" / "l.jpg");
    nivel /= "n";
  }
  std::vector<fs::path> achados = percorrer_pasta(p.caminho()).fotos;
  std::sort(achados.begin(), achados.end());
  std::sort(esperado.begin(), esperado.end());
  EXPECT_EQ(achados, esperado);
}

// A deep walk with few descriptors left to the process: with ten free it
// keeps within them; with fewer it closes older folders when an open fails
// for lack of descriptors, and tries again. Nothing is lost either way.
TEST(PercorrerPasta, PoucosDescritoresLivres) {
  Pasta p;
  const Corrente corrente(
      p.caminho(), 200, [](int) { return std::string("d"); }, [](int) { return true; });
  ASSERT_EQ(corrente.fotos().size(), 200u);
  for (const int livres : {10, 3, 2}) {
    SCOPED_TRACE(livres);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          // The lowest limit under which exactly `livres` descriptors are free.
          rlimit r{};
          ::getrlimit(RLIMIT_NOFILE, &r);
          rlim_t limite = 0;
          for (int vistos = 0; vistos < livres; ++limite)
            if (::fcntl(static_cast<int>(limite), F_GETFD) < 0) ++vistos;
          r.rlim_cur = limite;
          if (::setrlimit(RLIMIT_NOFILE, &r) != 0) std::_Exit(2);
          const auto achados = percorrer_pasta(p.caminho()).fotos;
          std::_Exit(achados.size() == 200 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Another thread takes every free descriptor for 2 ms at a time while a
// deep tree is walked: the walk waits those moments out and finds every
// photo, the starting folder's own open included.
TEST(PercorrerPasta, OutroFioTomaTodosOsDescritores) {
  Pasta p;
  const Corrente corrente(
      p.caminho(), 60, [](int) { return std::string("d"); }, [](int) { return true; });
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        rlimit r{};
        ::getrlimit(RLIMIT_NOFILE, &r);
        r.rlim_cur = 128;
        if (::setrlimit(RLIMIT_NOFILE, &r) != 0) std::_Exit(2);
        std::atomic<bool> fim{false};
        std::thread ladrao([&] {
          while (!fim) {
            std::vector<int> tomados;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) tomados.push_back(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (const int fd : tomados) ::close(fd);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
          }
        });
        bool tudo = true;
        for (int i = 0; i < 5 && tudo; ++i) {
          const auto achados = percorrer_pasta(p.caminho());
          tudo = achados.fotos.size() == 60 && achados.pulados.empty();
        }
        fim = true;
        ladrao.join();
        std::_Exit(tudo ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The regular files under `raiz`, as the tree stands now.
std::set<fs::path> arquivos_em(const fs::path& raiz) {
  std::set<fs::path> r;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (e.is_regular_file()) r.insert(e.path());
  return r;
}

// A tree deeper than the folders the walk keeps open, with a photo and a
// side folder holding one at every level. Each reopen of a closed folder in
// turn fails once for lack of handles, fails for good, or finds that the
// folder it comes from was just moved out of the tree: every photo still in
// the tree is found, and nothing is reported skipped.
TEST(PercorrerPasta, CadaReaberturaFalhaPorSuaVez) {
  Pasta p;
  const auto montar = [&] {
    fs::remove_all(p / "raiz");
    fs::remove_all(p / "fora");
    fs::create_directories(p / "fora");
    fs::path nivel = p / "raiz";
    for (int i = 0; i < 14; ++i) {
      teste::gravar(nivel / "f.jpg", "x");
      teste::gravar(nivel / "lado" / "l.jpg", "x");
      nivel /= "n";
    }
  };
  montar();
  int reaberturas = 0;
  const auto limpa = percorrer_pasta(p / "raiz", [&](int de, const char* nome, int opcoes) {
    reaberturas += std::string_view(nome) == "..";
    return ::openat(de, nome, opcoes);
  });
  ASSERT_EQ(limpa.fotos.size(), 28u);
  ASSERT_GT(reaberturas, 3);

  enum class Falha { sem_descritores, negada, pasta_movida };
  for (const Falha falha : {Falha::sem_descritores, Falha::negada, Falha::pasta_movida})
    for (int k = 0; k < reaberturas; ++k) {
      SCOPED_TRACE(fmt::format("falha {} na reabertura {}", static_cast<int>(falha), k));
      montar();
      int vistas = 0;
      const auto r = percorrer_pasta(p / "raiz", [&](int de, const char* nome, int opcoes) {
        if (std::string_view(nome) == ".." && vistas++ == k) {
          if (falha == Falha::sem_descritores) {
            errno = EMFILE;
            return -1;
          }
          if (falha == Falha::negada) {
            errno = EACCES;
            return -1;
          }
          std::error_code ec;
          fs::rename(fs::read_symlink(fmt::format("/proc/self/fd/{}", de)), p / "fora" / "movida", ec);
          EXPECT_FALSE(ec) << ec.message();
        }
        return ::openat(de, nome, opcoes);
      });
      const std::set<fs::path> achados(r.fotos.begin(), r.fotos.end());
      EXPECT_EQ(achados.size(), r.fotos.size()) << "a photo listed twice";
      for (const fs::path& f : arquivos_em(p / "raiz")) EXPECT_TRUE(achados.contains(f)) << f;
      EXPECT_THAT(r.pulados, IsEmpty());
    }
}

// The starting folder's own open: a momentary lack of handles is waited
// out; a folder that cannot be opened is reported, not taken for an empty
// one.
TEST(PercorrerPasta, PastaInicialQueNaoAbre) {
  Pasta p;
  teste::gravar(p / "raiz" / "a.jpg", "x");
  for (const int erro : {EMFILE, EACCES}) {
    SCOPED_TRACE(erro);
    int falhas = 0;
    const auto r = percorrer_pasta(p / "raiz", [&](int de, const char* nome, int opcoes) {
      if (de == AT_FDCWD && falhas < 3) {
        ++falhas;
        errno = erro;
        return -1;
      }
      return ::openat(de, nome, opcoes);
    });
    if (erro == EMFILE) {
      EXPECT_THAT(r.fotos, ElementsAre(p / "raiz" / "a.jpg"));
      EXPECT_THAT(r.pulados, IsEmpty());
    } else {
      EXPECT_THAT(r.fotos, IsEmpty());
      EXPECT_THAT(r.pulados, ElementsAre(p / "raiz"));
    }
  }
}

// A folder of the tree bind-mounted below itself (in a process with mounts
// of its own) is walked once: no photo is listed twice.
TEST(PercorrerPasta, MontagemDeUmAncestralNaoRepeteFotos) {
  if (const std::string porque = restauro::teste::sem_montagens_privadas(); !porque.empty()) GTEST_SKIP() << porque;
  Pasta p;
  for (const char* f : {"a.jpg", "b/c.jpg", "b/d/e.jpg", "b/d/laco/.fica"}) teste::gravar(p / "raiz" / f, "x");
  nucleo::teste::em_processo_novo([&]() -> std::string {
    if (!restauro::teste::isolar_montagens() ||
        !restauro::teste::montar_sobre(p / "raiz", p / "raiz" / "b" / "d" / "laco"))
      return "could not bind-mount the folder";
    const auto r = percorrer_pasta(p / "raiz");
    std::vector<fs::path> achados = r.fotos;
    std::sort(achados.begin(), achados.end());
    const std::vector<fs::path> esperado = {p / "raiz" / "a.jpg", p / "raiz" / "b" / "c.jpg",
                                            p / "raiz" / "b" / "d" / "e.jpg"};
    if (achados != esperado) return fmt::format("{} photos found, not 3", achados.size());
    if (!r.pulados.empty()) return "a folder reported skipped";
    return "";
  });
}

TEST(PercorrerPasta, TextoDadoMantidoNoInicioDeCadaCaminho) {
  Pasta p;
  teste::gravar(p / "f" / "abcdefghijklmnop.jpg", "x");
  for (const std::string& dado : {(p / "f").native() + "//", (p / "f").native() + "/.", (p / "f").native()})
    EXPECT_THAT(percorrer_pasta(dado).fotos, ElementsAre(fs::path(dado) / "abcdefghijklmnop.jpg")) << dado;
}

TEST(JuntarFotos, SoOQueNaoEstaNaListaNaOrdemDada) {
  ListaFotos lista = {"/f/a.jpg", "/f/b.jpg"};
  juntar_fotos(lista, {"/f/c.jpg", "/f//a.jpg", "/f/b.jpg/", "/f/c.jpg", "/f/./d.jpg", "/f/C.jpg", "/f/d.jpg"});
  EXPECT_THAT(lista, ElementsAre("/f/a.jpg", "/f/b.jpg", "/f/c.jpg", "/f/./d.jpg", "/f/C.jpg"));
}

// ---- The commands ----------------------------------------------------------------

class ListaDeFotos : public ::testing::Test {
 protected:
  std::string args(const std::vector<fs::path>& origens) {
    nlohmann::json a = {{"origens", nlohmann::json::array()}};
    for (const auto& o : origens) a["origens"].push_back(o.native());
    return a.dump();
  }
  std::vector<std::string> caminhos(teste::RespostaTeste& r) {
    std::vector<std::string> v;
    for (const auto& f : r.valor()) v.push_back(f["caminho"]);
    return v;
  }

  Pasta p;
  Chamador c{criar_estado(restauro::Motor{})};
};

TEST_F(ListaDeFotos, AdicionarAMesmaPastaDuasVezes) {
  teste::gravar(p / "f" / "c.jpg", "ccc");
  teste::gravar(p / "f" / "a.jpg", "a");
  auto r1 = c.responder("adicionar_fotos", args({p / "f"}));
  auto r2 = c.responder("adicionar_fotos", args({p / "f", fs::path((p / "f").native() + "/")}));
  ASSERT_TRUE(r1->resolvida());
  EXPECT_EQ(r2->json(), r1->json());
  EXPECT_EQ(r1->json(), fmt::format(R"([{{"indice":0,"nome":"a.jpg","caminho":"{}","bytes":1}},)"
                                    R"({{"indice":1,"nome":"c.jpg","caminho":"{}","bytes":3}}])",
                                    (p / "f" / "a.jpg").native(), (p / "f" / "c.jpg").native()));
}

TEST_F(ListaDeFotos, OrigensSoltasNaOrdemDadaEArquivoAusenteComZeroBytes) {
  teste::gravar(p / "c.jpg", "c");
  teste::gravar(p / "a.jpg", "a");
  auto r = c.responder("adicionar_fotos", args({p / "c.jpg", p / "a.jpg", p / "x.jpg", p / "x.txt"}));
  EXPECT_THAT(caminhos(*r), ElementsAre(p / "c.jpg", p / "a.jpg", p / "x.jpg"));
  EXPECT_EQ(r->valor()[2]["bytes"], 0);
  // An entry whose file went away stays listed, with 0 bytes.
  fs::remove(p / "c.jpg");
  auto r2 = c.responder("adicionar_fotos", args({}));
  EXPECT_EQ(r2->valor()[0]["bytes"], 0);
  EXPECT_EQ(r2->valor()[1]["bytes"], 1);
}

// A folder that cannot be read is named to the user (the photos around it
// are added all the same); with none, nothing is said. Permission bits do
// not stop root: the walk runs as nobody, in a child process.
TEST_F(ListaDeFotos, PastaQueNaoSeLeEAvisada) {
  teste::gravar(p / "a.jpg", "x");
  teste::gravar(p / "trancada" / "b.jpg", "x");
  fs::permissions(p.caminho(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(p / "trancada", fs::perms::none);
  const std::string aviso =
      nlohmann::json{{"mensagem", nucleo::frase("erro-pastas-puladas", {{"pastas", (p / "trancada").native()}})}}
          .dump();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
        auto r = c.responder("adicionar_fotos", args({p.caminho()}));
        if (!r->resolvida() || caminhos(*r) != std::vector<std::string>{(p / "a.jpg").native()}) std::_Exit(3);
        if (c.eventos->de("fotos-puladas") != std::vector<std::string>{aviso}) std::_Exit(4);
        c.responder("adicionar_fotos", args({p / "a.jpg"}));
        std::_Exit(c.eventos->de("fotos-puladas").size() == 1 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  fs::permissions(p / "trancada", fs::perms::owner_all);
  // Three folders are named at most.
  EXPECT_EQ(texto_pastas_puladas({"/a", "/b", "/c", "/d"}),
            nucleo::frase("erro-pastas-puladas", {{"pastas", "/a, /b, /c, …"}}));
}

TEST_F(ListaDeFotos, TirarFoto) {
  c.responder("adicionar_fotos", args({p / "a.jpg", p / "b.jpg", p / "c.jpg"}));
  auto fora = c.responder("tirar_foto", R"({"indice":3})");
  EXPECT_THAT(caminhos(*fora), ElementsAre(p / "a.jpg", p / "b.jpg", p / "c.jpg"));
  auto r = c.responder("tirar_foto", R"({"indice":0})");
  ASSERT_TRUE(r->resolvida());
  EXPECT_EQ(r->valor()[0]["indice"], 0);
  EXPECT_EQ(r->valor()[0]["nome"], "b.jpg");
  EXPECT_THAT(caminhos(*r), ElementsAre(p / "b.jpg", p / "c.jpg"));
  auto enorme = c.responder("tirar_foto", R"({"indice":18446744073709551615})");
  EXPECT_THAT(caminhos(*enorme), ElementsAre(p / "b.jpg", p / "c.jpg"));
}

TEST_F(ListaDeFotos, Limpar) {
  auto vazia = c.responder("limpar");
  EXPECT_TRUE(vazia->resolvida());
  EXPECT_EQ(vazia->json(), "null");
  c.responder("adicionar_fotos", args({p / "a.jpg"}));
  EXPECT_EQ(c.responder("limpar")->json(), "null");
  EXPECT_EQ(c.responder("adicionar_fotos", args({}))->json(), "[]");
}

TEST_F(ListaDeFotos, ListaEnvenenada) {
  c.responder("adicionar_fotos", args({p / "a.jpg"}));
  teste::envenenar(*c.estado->fotos);
  const std::string texto = "\"poisoned lock: another task failed inside\"";
  for (const auto& [comando, a] : std::vector<std::pair<std::string, std::string>>{
           {"adicionar_fotos", args({p / "b.jpg"})}, {"tirar_foto", R"({"indice":0})"}}) {
    auto r = c.responder(comando, a);
    EXPECT_FALSE(r->resolvida()) << comando;
    EXPECT_EQ(r->json(), texto) << comando;
  }
  // limpar answers null and leaves the list as it was.
  auto r = c.responder("limpar");
  EXPECT_TRUE(r->resolvida());
  EXPECT_EQ(r->json(), "null");
  auto lista = c.estado->fotos->travar();
  EXPECT_TRUE(lista.envenenada());
  EXPECT_THAT(*lista, ElementsAre(p / "a.jpg"));
}

}  // namespace
}  // namespace app
