// Memory kept warm between heavy tasks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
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

bool paginas_grandes_a_pedido() {
  std::ifstream modo("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string texto((std::istreambuf_iterator<char>(modo)), {});
  return texto.find("[madvise]") != std::string::npos;
}

// Runs `programa` as ReinicioDaPartidaFilho with this process's environment
// less the start-up variables, plus `extra`, and gives what it noted (or why
// it could not run). A start that still runs after 5 s is ended.
std::string notas_da_partida(const std::string& programa, const std::vector<std::string>& extra) {
  char modelo[] = "/tmp/ormelle-partida-XXXXXX";
  const int fd = ::mkstemp(modelo);
  if (fd < 0) return "mkstemp";
  ::close(fd);
  const std::string saida = modelo;
  std::vector<std::string> ambiente = {"ORMELLE_TESTE_SAIDA=" + saida};
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("GLIBC_TUNABLES=") && !v.starts_with("ORMELLE_GLIBC_TUNABLES_ANTES=") &&
        !v.starts_with("ORMELLE_TESTE_SAIDA="))
      ambiente.emplace_back(v);
  }
  ambiente.insert(ambiente.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : ambiente) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filtro = "--gtest_filter=ReinicioDaPartidaFilho.AnotaOAmbiente";
  std::string arg0 = programa;
  char* argv[] = {arg0.data(), filtro.data(), nullptr};
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int erro = ::posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  std::string notas;
  if (erro != 0) {
    notas = "posix_spawn failed";
  } else {
    int st = 0;
    for (int i = 0; i < 500 && ::waitpid(pid, &st, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool parado = ::waitpid(pid, &st, WNOHANG) == 0;
    if (parado) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
    }
    std::ifstream f(saida);
    notas.assign((std::istreambuf_iterator<char>(f)), {});
    if (const auto n = std::count(notas.begin(), notas.end(), '\n'); n > 6)
      notas = "partida x " + std::to_string(n) + "\n";
    if (parado)
      notas += "(still starting after 5 s)\n";
    else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
      notas += "(failed)\n";
  }
  ::unlink(saida.c_str());
  return notas;
}

std::string esperado(int partidas, const std::string& depois) {
  std::string r;
  for (int i = 0; i < partidas; ++i) r += "partida\n";
  return r + "GLIBC_TUNABLES=" + depois + "\nmarca=nao\n";
}

// Start-up restarts once with the huge-page setting added, and trusts the
// marker it leaves for the second start only when GLIBC_TUNABLES holds
// exactly what the first start added. With a marker there, it never starts
// over again. Whatever comes in, what the program hands on to its own
// children is what the user set.
TEST(ReinicioDaPartida, MarcaSoValeComOAjusteExato) {
  if (!paginas_grandes_a_pedido()) GTEST_SKIP() << "transparent huge pages are not in madvise mode here";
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
      {"marca sem GLIBC_TUNABLES (apagado pelo glibc)", "", {}, 1, "(unset)"},
      {"marca com outro GLIBC_TUNABLES", "glibc.malloc.tcache_count=3", tcache, 1, tcache},
      {"marca herdada e o usuario ja escolheu", "", "glibc.malloc.hugetlb=0", 1, "glibc.malloc.hugetlb=0"},
      {"marca vazia com o ajuste e mais", "", tcache + ":glibc.malloc.hugetlb=1", 1,
       tcache + ":glibc.malloc.hugetlb=1"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::vector<std::string> extra;
    if (c.marca) extra.push_back("ORMELLE_GLIBC_TUNABLES_ANTES=" + *c.marca);
    if (c.glibc) extra.push_back("GLIBC_TUNABLES=" + *c.glibc);
    EXPECT_EQ(notas_da_partida("/proc/self/exe", extra), esperado(c.partidas, c.depois));
  }
}

// A setgid copy of this program runs in glibc's secure mode, which erases
// GLIBC_TUNABLES: it starts once, and never loops.
TEST(ReinicioDaPartida, ProgramaSetgidComecaUmaVez) {
  if (!paginas_grandes_a_pedido()) GTEST_SKIP() << "transparent huge pages are not in madvise mode here";
  if (::geteuid() != 0) GTEST_SKIP() << "giving a copy another group takes root";
  char modelo[] = "/tmp/ormelle-setgid-XXXXXX";
  ASSERT_NE(::mkdtemp(modelo), nullptr);
  const std::filesystem::path pasta = modelo;
  const std::filesystem::path copia = pasta / "copia";
  std::error_code ec;
  std::filesystem::copy_file("/proc/self/exe", copia, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(::chmod(pasta.c_str(), 0755), 0);
  ASSERT_EQ(::chown(copia.c_str(), static_cast<uid_t>(-1), 65534), 0);
  ASSERT_EQ(::chmod(copia.c_str(), 02755), 0);
  const std::pair<const char*, std::vector<std::string>> casos[] = {
      {"primeira partida", {}},
      {"com a marca", {"ORMELLE_GLIBC_TUNABLES_ANTES="}},
  };
  for (const auto& [nome, extra] : casos) {
    SCOPED_TRACE(nome);
    const std::string notas = notas_da_partida(copia, extra);
    if (notas.empty()) GTEST_SKIP() << "the setgid copy does not run here (a nosuid mount, or a sanitizer)";
    EXPECT_EQ(notas, esperado(1, "(unset)"));
  }
  std::filesystem::remove_all(pasta, ec);
}

}  // namespace
