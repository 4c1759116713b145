// Memory kept warm between heavy tasks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include "nucleo/memoria.hpp"

extern char** environ;

namespace {

TEST(Memoria, LimiteDaMemoriaRetida) {
  // One full-size working set, never more than a gigabyte.
  EXPECT_GE(nucleo::memoria_retida(), std::size_t{128} << 20);
  EXPECT_LE(nucleo::memoria_retida(), std::size_t{1} << 30);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(Memoria, OQueUmaTarefaLiberaFicaParaAProxima) { GTEST_SKIP() << "the sanitizer's allocator replaces malloc"; }
#else
TEST(Memoria, OQueUmaTarefaLiberaFicaParaAProxima) {
  // The heap as reter_memoria leaves it (without its restart for huge pages).
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  constexpr std::size_t TAMANHO = 96u << 20;
  ASSERT_LT(TAMANHO, nucleo::memoria_retida());
  {
    const nucleo::TrabalhoPesado pesado;
    std::vector<char> imagem(TAMANHO);
    std::memset(imagem.data(), 1, imagem.size());
  }
  // The last task has ended, and the memory it freed is still there.
  EXPECT_GE(mallinfo2().fordblks, TAMANHO);
}
#endif

TEST(Memoria, TarefasSobrepostasEmVariosFios) {
  // Tasks that start and end on several threads at once, some nested.
  std::vector<std::thread> fios;
  for (int f = 0; f < 8; ++f)
    fios.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        const nucleo::TrabalhoPesado a;
        std::vector<char> v(1u << 16, 1);
        const nucleo::TrabalhoPesado b;
        ASSERT_EQ(v[100], 1);
      }
    });
  for (auto& f : fios) f.join();
  const nucleo::TrabalhoPesado depois;  // a new one after all ended
}

using Resultado = std::expected<int, std::string>;

TEST(OuSemMemoria, SoAFaltaDeMemoriaViraOValorDeFalha) {
  const auto sem_memoria = [] { return Resultado(std::unexpected("sem memória")); };
  EXPECT_EQ(nucleo::ou_sem_memoria([] { return Resultado(7); }, sem_memoria), Resultado(7));
  EXPECT_EQ(nucleo::ou_sem_memoria([]() -> Resultado { throw std::bad_alloc(); }, sem_memoria), sem_memoria());
  // A vector asked for more than it can ever hold.
  EXPECT_EQ(nucleo::ou_sem_memoria(
                []() -> Resultado {
                  std::vector<double> v;
                  v.reserve(v.max_size() + 1);
                  return 0;
                },
                sem_memoria),
            sem_memoria());
  // Any other failure is not this one's business.
  EXPECT_THROW(nucleo::ou_sem_memoria([]() -> Resultado { throw std::runtime_error("x"); }, sem_memoria),
               std::runtime_error);
  EXPECT_THROW(nucleo::ou_sem_memoria([]() -> Resultado { throw std::out_of_range("x"); }, sem_memoria),
               std::out_of_range);
}


// Run by ReinicioDaPartida in a process of its own: notes each start, then
// what start-up left in the environment.
TEST(ReinicioDaPartidaFilho, AnotaOAmbiente) {
  const char* saida = std::getenv("ORMELLE_TESTE_SAIDA");
  if (!saida) GTEST_SKIP() << "started by ReinicioDaPartida only";
  { std::ofstream(saida, std::ios::app) << "partida\n"; }
  nucleo::reter_memoria();
  const char* glibc = std::getenv("GLIBC_TUNABLES");
  std::ofstream(saida, std::ios::app) << "GLIBC_TUNABLES=" << (glibc ? glibc : "(unset)") << "\n"
                                      << "marca=" << (std::getenv("ORMELLE_GLIBC_TUNABLES_ANTES") ? "sim" : "nao")
                                      << "\n";
}

// Start-up restarts once with the huge-page setting added, and trusts the
// marker it leaves for the second start only when GLIBC_TUNABLES holds
// exactly what the first start added. Whatever comes in, what the program
// hands on to its own children is what the user set.
TEST(ReinicioDaPartida, MarcaSoValeComOAjusteExato) {
  {
    std::ifstream modo("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string texto((std::istreambuf_iterator<char>(modo)), {});
    if (texto.find("[madvise]") == std::string::npos)
      GTEST_SKIP() << "transparent huge pages are not in madvise mode here";
  }
  const std::string tcache = "glibc.malloc.tcache_count=7";
  struct Caso {
    const char* nome;
    std::optional<std::string> marca;  // ORMELLE_GLIBC_TUNABLES_ANTES
    std::optional<std::string> glibc;  // GLIBC_TUNABLES
    int partidas;
    std::string depois;  // GLIBC_TUNABLES left for the program's children
  };
  const std::vector<Caso> casos = {
      {"nada", {}, {}, 2, "(unset)"},
      {"do usuario", {}, tcache, 2, tcache},
      {"o usuario ja escolheu", {}, "glibc.malloc.hugetlb=0", 1, "glibc.malloc.hugetlb=0"},
      {"segunda partida, antes vazio", "", "glibc.malloc.hugetlb=1", 1, "(unset)"},
      {"segunda partida, antes do usuario", tcache, tcache + ":glibc.malloc.hugetlb=1", 1, tcache},
      {"marca herdada sem GLIBC_TUNABLES", "", {}, 2, "(unset)"},
      {"marca herdada com outro GLIBC_TUNABLES", "glibc.malloc.tcache_count=3", tcache, 2, tcache},
      {"marca herdada e o usuario ja escolheu", "", "glibc.malloc.hugetlb=0", 1, "glibc.malloc.hugetlb=0"},
      {"marca vazia com o ajuste e mais", "", tcache + ":glibc.malloc.hugetlb=1", 1,
       tcache + ":glibc.malloc.hugetlb=1"},
  };
  char modelo[] = "/tmp/ormelle-partida-XXXXXX";
  const int fd = ::mkstemp(modelo);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string saida = modelo;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::ofstream(saida, std::ios::trunc).flush();
    std::vector<std::string> ambiente = {"ORMELLE_TESTE_SAIDA=" + saida};
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("GLIBC_TUNABLES=") && !v.starts_with("ORMELLE_GLIBC_TUNABLES_ANTES=") &&
          !v.starts_with("ORMELLE_TESTE_SAIDA="))
        ambiente.emplace_back(v);
    }
    if (c.marca) ambiente.push_back("ORMELLE_GLIBC_TUNABLES_ANTES=" + *c.marca);
    if (c.glibc) ambiente.push_back("GLIBC_TUNABLES=" + *c.glibc);
    std::vector<char*> envp;
    for (auto& e : ambiente) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filtro = "--gtest_filter=ReinicioDaPartidaFilho.AnotaOAmbiente";
    std::string programa = "/proc/self/exe";
    char* argv[] = {programa.data(), filtro.data(), nullptr};
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", &acoes, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&acoes);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    std::ifstream f(saida);
    std::string texto((std::istreambuf_iterator<char>(f)), {});
    std::string esperado;
    for (int i = 0; i < c.partidas; ++i) esperado += "partida\n";
    esperado += "GLIBC_TUNABLES=" + c.depois + "\nmarca=nao\n";
    EXPECT_EQ(texto, esperado);
  }
  ::unlink(saida.c_str());
}

}  // namespace
