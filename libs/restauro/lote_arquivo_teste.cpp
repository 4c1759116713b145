// Opening photo files: what is not a regular file, the memory gate that
// counts the file's bytes, and cancelling an open that waits at it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "nucleo/hash.hpp"
#include "teste/isolado.hpp"
#include "teste/pasta.hpp"
#include "teste/imagem_amostras.hpp"
#include "restauro/lote.hpp"
#include "teste/processo.hpp"

namespace restauro {
namespace {

namespace fs = std::filesystem;
using amostras::Bytes;

void escrever(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string nao_e_arquivo(const fs::path& p) {
  return nucleo::ErroArquivo{nucleo::ErroArquivo::NaoEArquivo{p}}.texto();
}

// Waits (up to a generous while) for `cond`.
bool esperar(const std::function<bool()>& cond) {
  for (int i = 0; i < 2000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return cond();
}

}  // namespace

// Every way a photo is opened refuses what is not a regular file before
// reading it, at once: a FIFO that nobody writes (it would block the open
// for ever), a device that gives bytes without end, a folder. In a process
// of its own with an alarm, so that a read that blocks fails the test.
TEST(AbrirArquivoDeFoto, SoArquivoComum) {
  teste::em_processo_novo([]() -> std::string {
    ::alarm(20);
    const fs::path pasta = teste::pasta_temporaria("ormelle-nao-arquivo");
    const fs::path fila = pasta / "fila.jpg", subpasta = pasta / "pasta.jpg";
    if (::mkfifo(fila.c_str(), 0644) != 0) return "mkfifo";
    fs::create_directory(subpasta);
    std::string erro;
    for (const fs::path& p : {fila, fs::path("/dev/zero"), subpasta}) {
      const auto a = abrir_arquivo_de_foto(p);
      if (a || a.error() != nao_e_arquivo(p)) erro += fmt::format("{}: {}\n", p.native(), a ? "opened" : a.error());
      const auto m = abrir_miniatura_de_arquivo(p, LADO_MINIATURA);
      if (m || m.error() != nao_e_arquivo(p)) erro += fmt::format("{}: {}\n", p.native(), m ? "opened" : m.error());
    }
    if (portao_aberturas().em_uso() != 0) erro += "memory still booked";
    fs::remove_all(pasta);
    return erro;
  });
}

// An open that waits at the gate ends on its cancel flag with "cancelado",
// having booked nothing; the same open without a cancel still waits.
TEST(AbrirArquivoDeFoto, EsperaNoPortaoTerminaComOCancelamento) {
  const fs::path pasta = teste::pasta_temporaria("ormelle-portao");
  const fs::path foto = pasta / "a.png";
  escrever(foto, amostras::em_png(amostras::quadro_aleatorio(40, 30, 3, 1), PNG_COLOR_TYPE_RGB, 8));
  PortaoMemoria& portao = portao_aberturas();
  ASSERT_TRUE(portao.entrar(LIMITE_ABERTURAS));  // everything is booked
  std::atomic<bool> parar{false};
  std::atomic<bool> pronta{false};
  std::expected<FotoAberta, std::string> r = std::unexpected(std::string());
  std::thread t([&] {
    r = abrir_arquivo_de_foto(foto, &parar);
    pronta = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pronta) << "opened without room at the gate";
  parar = true;
  const bool terminou = esperar([&] { return pronta.load(); });
  EXPECT_TRUE(terminou) << "the cancelled open kept waiting";
  EXPECT_EQ(portao.em_uso(), LIMITE_ABERTURAS);
  portao.sair(LIMITE_ABERTURAS);
  t.join();
  if (terminou) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cancelado");
  }
  EXPECT_EQ(portao.em_uso(), 0u);
  parar = false;
  EXPECT_TRUE(abrir_arquivo_de_foto(foto, &parar));
  fs::remove_all(pasta);
}

// Eight thumbnails of one large uncompressed TIFF at once (a 4000 x 3000
// 16-bit RGB file is 72 MB, and each open needs that, its decoded picture
// and its float image: 288 MB) hold no more than the gate's bound: the
// file's bytes are booked before they are read, not read by all eight at
// once while the decodes wait their turn.
TEST(AbrirArquivoDeFoto, OitoMiniaturasDeUmArquivoGrandeCabemNoPortao) {
  if (!nucleo::teste::LIMITE_DE_ESPACO_VALE) GTEST_SKIP() << "needs the plain build's memory behaviour";
  teste::em_processo_novo([]() -> std::string {
    const fs::path pasta = teste::pasta_temporaria("ormelle-oito");
    const fs::path foto = pasta / "grande.tif";
    escrever(foto, amostras::tiff_por_linhas(4000, 3000, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, 64,
                                             [](std::uint32_t y, std::uint8_t* l) {
                                               for (std::uint32_t i = 0; i < 4000 * 3; ++i) {
                                                 const std::uint16_t v = std::uint16_t(i * 4 + y * 16);
                                                 std::memcpy(l + i * 2, &v, 2);
                                               }
                                             }));
    std::ifstream statm("/proc/self/statm");
    long paginas = 0, residentes = 0;
    statm >> paginas >> residentes;
    const double antes = double(residentes) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
    std::atomic<int> feitas{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
      ts.emplace_back([&] {
        const auto r = abrir_miniatura_de_arquivo(foto, LADO_MINIATURA);
        feitas += r && r->largura == 4000 && r->imagem.largura == LADO_MINIATURA;
      });
    for (auto& t : ts) t.join();
    fs::remove_all(pasta);
    if (feitas != 8) return "a thumbnail failed";
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double pico = double(u.ru_maxrss) / 1024 - antes;
    const double limite = double(LIMITE_ABERTURAS) / (1 << 20);
    if (portao_aberturas().pico() > LIMITE_ABERTURAS) return "the gate went over its bound";
    if (pico > limite + 64) return fmt::format("peak {:.0f} MiB, against the gate's {:.0f}", pico, limite);
    return "";
  });
}

}  // namespace restauro
