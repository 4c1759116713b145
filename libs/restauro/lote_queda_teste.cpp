// A batch killed (kill -9) while it writes, at several points: whatever stands
// under a final name is complete, and the next batch in the same destination
// succeeds and clears what the killed one left half-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "nucleo/arquivo_novo.hpp"
#include "nucleo/idioma.hpp"
#include "restauro/lote.hpp"
#include "teste/processo.hpp"
#include "teste/temporaria.hpp"

namespace restauro {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

PedidoLote pedido_de(const fs::path& fotos, const fs::path& destino) {
  PedidoLote pedido;
  for (const auto& e : fs::directory_iterator(fotos)) pedido.fotos.push_back(e.path());
  std::sort(pedido.fotos.begin(), pedido.fotos.end());
  pedido.destino = destino;
  pedido.ajustes = teste::nada();
  pedido.versao = "0.1.1";
  return pedido;
}

// A file under a final name that is whole: a photo that ends where its
// format ends and opens, a report that ends or parses.
bool inteiro(const std::string& nome, const std::vector<std::uint8_t>& b) {
  if (nome.ends_with(".jpg"))
    return b.size() > 4 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9 && abrir_foto(b).has_value();
  if (nome.ends_with(".html")) return std::string(b.begin(), b.end()).ends_with("</html>");
  if (nome.ends_with(".json")) return nlohmann::json::accept(b.begin(), b.end());
  return false;
}

// What stands in the output folder, judged by content rather than by name,
// so that a file written in place under its final name is seen as well.
struct Pasta {
  std::size_t fotos_inteiras = 0;
  std::uintmax_t maior_por_acabar = 0;  // the largest file that is not whole yet
  std::vector<std::string> finais_quebrados;
  std::vector<std::string> temporarios;
};

Pasta olhar(const fs::path& pasta) {
  Pasta p;
  std::error_code ec;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    const auto b = ler(it->path());
    const bool temporario = nucleo::nome_temporario(nome);
    if (temporario) p.temporarios.push_back(nome);
    if (!temporario && inteiro(nome, b)) {
      p.fotos_inteiras += nome.ends_with(".jpg");
    } else {
      p.maior_por_acabar = std::max<std::uintmax_t>(p.maior_por_acabar, b.size());
      if (!temporario) p.finais_quebrados.push_back(nome + " (" + std::to_string(b.size()) + " bytes)");
    }
  }
  return p;
}

constexpr const char* VAR_DESTINO = "ORMELLE_QUEDA_DESTINO";
constexpr const char* VAR_FOTOS = "ORMELLE_QUEDA_FOTOS";

// Starts this test program again, with slow writes, to run only
// LoteQueda.Lote on `fotos` into `destino`.
pid_t iniciar_lote(const fs::path& fotos, const fs::path& destino) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("LD_PRELOAD", ORMELLE_ESCRITA_LENTA, 1);
  ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  ::setenv(VAR_DESTINO, destino.c_str(), 1);
  ::setenv(VAR_FOTOS, fotos.c_str(), 1);
  std::freopen("/dev/null", "w", stdout);
  ::execl("/proc/self/exe", "lote", "--gtest_filter=LoteQueda.Lote", static_cast<char*>(nullptr));
  std::_Exit(127);
}

}  // namespace

// The batch that the test below kills; it runs only when started by it.
TEST(LoteQueda, Lote) {
  const char* destino = std::getenv(VAR_DESTINO);
  if (!destino) GTEST_SKIP() << "started by LoteQueda.ArquivosComNomeFinalEstaoInteiros";
  nucleo::escolher_idioma("en");
  teste::PastaModelos modelos;
  Motor motor = modelos.motor();
  Diario diario;
  Parar parar{false};
  const auto r = restaurar_lote(motor, pedido_de(std::getenv(VAR_FOTOS), destino), diario, parar, {});
  EXPECT_TRUE(r.has_value());
}

TEST(LoteQueda, ArquivosComNomeFinalEstaoInteiros) {
  nucleo::escolher_idioma("en");
  const nucleo::teste::Temporaria fotos("ormelle-queda-fotos");
  constexpr std::size_t FOTOS = 3;
  for (unsigned i = 0; i < FOTOS; ++i) {
    const auto jpeg = *gravar_jpeg(teste::ruido(500, 400, i, 0.0f, 1.0f), 95, std::nullopt, std::nullopt);
    std::ofstream(fotos / ("f" + std::to_string(i) + ".jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }

  // Each point is reached while a file of more than one slowed write is
  // being written (a photo's or a report's), or just after a photo.
  struct Ponto {
    const char* nome;
    std::function<bool(const Pasta&)> agora;
  } pontos[] = {
      {"during a photo's write", [](const Pasta& p) { return p.fotos_inteiras == 0 && p.maior_por_acabar >= 65536; }},
      {"between photos", [](const Pasta& p) { return p.fotos_inteiras == 1; }},
      {"during the reports", [](const Pasta& p) { return p.fotos_inteiras == FOTOS && p.maior_por_acabar >= 65536; }},
  };
  for (const Ponto& ponto : pontos) {
    SCOPED_TRACE(ponto.nome);
    const nucleo::teste::Temporaria destino("ormelle-queda-destino");
    const fs::path saida = destino / "Restored photos";
    const pid_t filho = iniciar_lote(fotos.caminho(), destino.caminho());
    ASSERT_GT(filho, 0);
    bool chegou = false;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!chegou && std::chrono::steady_clock::now() < limite) {
      chegou = ponto.agora(olhar(saida));
      if (!chegou) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(filho, SIGKILL);
    int status = 0;
    ::waitpid(filho, &status, 0);
    ASSERT_TRUE(chegou) << "the batch never got there";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before it was killed";

    const Pasta morto = olhar(saida);
    EXPECT_EQ(morto.finais_quebrados, std::vector<std::string>{});

    // The next batch in the same destination.
    teste::PastaModelos modelos;
    Motor motor = modelos.motor();
    Diario diario;
    Parar parar{false};
    const auto r = restaurar_lote(motor, pedido_de(fotos.caminho(), destino.caminho()), diario, parar, {});
    ASSERT_TRUE(r.has_value()) << r.error().texto();
    EXPECT_EQ(r->restauradas, FOTOS);
    const Pasta depois = olhar(saida);
    EXPECT_EQ(depois.fotos_inteiras, morto.fotos_inteiras + FOTOS);
    EXPECT_EQ(depois.finais_quebrados, std::vector<std::string>{});
    EXPECT_EQ(depois.temporarios, std::vector<std::string>{});
  }
}

}  // namespace restauro
