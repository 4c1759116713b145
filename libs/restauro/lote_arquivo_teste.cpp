// Opening photo files: what is not a regular file, the memory gate that
// counts the file's bytes, cancelling an open that waits at it, and every
// read of a photo or an original, and the batch's reads and writes on a slow
// disk, answering Cancel.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <png.h>
#include <webp/encode.h>

#include "nucleo/arquivo_novo.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/idioma.hpp"
#include "teste/isolado.hpp"
#include "teste/pasta.hpp"
#include "teste/temporaria.hpp"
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

// --- Cancel ---------------------------------------------------------------------

namespace {

// A picture with some detail, cheap to make: sample c of pixel (x, y).
std::uint8_t amostra(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  return std::uint8_t(x * (3 + c) + y * 5 + ((x ^ y) >> 3));
}

Bytes png_grande(std::uint32_t w, std::uint32_t h) {
  Bytes saida;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &saida, amostras::png_para_vetor, nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  Bytes linha(std::size_t(w) * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w * 3; ++x) linha[x] = amostra(x / 3, y, x % 3);
    png_write_row(png, linha.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return saida;
}

Bytes webp_grande(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = amostra(std::uint32_t(i / 3 % w), std::uint32_t(i / 3 / w), i % 3);
  WebPConfig cfg;
  WebPConfigInit(&cfg);
  cfg.method = 0;
  cfg.partition_limit = 100;  // the block modes of a large picture fit the first partition
  WebPPicture foto;
  WebPPictureInit(&foto);
  foto.width = int(w);
  foto.height = int(h);
  WebPMemoryWriter escrito;
  WebPMemoryWriterInit(&escrito);
  foto.writer = WebPMemoryWrite;
  foto.custom_ptr = &escrito;
  WebPPictureImportRGB(&foto, px.data(), int(w * 3));
  WebPEncode(&cfg, &foto);
  Bytes r(escrito.mem, escrito.mem + escrito.size);
  WebPPictureFree(&foto);
  WebPMemoryWriterClear(&escrito);
  return r;
}

Bytes bmp_grande(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t passo = (w * 3 + 3) / 4 * 4;
  Bytes b = amostras::bmp_cabecalho(std::int32_t(w), std::int32_t(h), passo * h);
  b.resize(b.size() + std::size_t(passo) * h);
  std::uint8_t* p = b.data() + b.size() - std::size_t(passo) * h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w * 3; ++x) p[std::size_t(y) * passo + x] = amostra(x / 3, y, x % 3);
  return b;
}

Bytes tiff_grande(std::uint32_t w, std::uint32_t h, std::uint16_t foto, std::uint16_t compressao,
                  std::uint32_t linhas_por_faixa) {
  return amostras::tiff_por_linhas(w, h, 3, 8, foto, compressao, linhas_por_faixa,
                                   [w](std::uint32_t y, std::uint8_t* l) {
                                     for (std::uint32_t x = 0; x < w * 3; ++x) l[x] = amostra(x / 3, y, x % 3);
                                   });
}

}  // namespace

// Every read of a photo answers Cancel: opening a large file of each format
// and decode path, its thumbnail, and the hash of an original before and
// after the work. Cancelled 50 ms after it starts, each fails (never
// succeeds) within half a second of the cancel.
TEST(Cancelar, CadaLeituraParaEmMeioSegundo) {
  constexpr std::uint32_t W = 6000, H = 4000;
  const auto ycbcr = [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 3>{amostra(x, y, 0), amostra(x, y, 1), amostra(x, y, 2)};
  };
  const auto jpeg = [](bool progressivo) {
    return amostras::jpeg_por_linhas(W, H, 3, amostras::OpcoesJpeg{.qualidade = 90, .progressivo = progressivo},
                                     [](std::uint32_t y, std::uint8_t* l) {
                                       for (std::uint32_t x = 0; x < W * 3; ++x) l[x] = amostra(x / 3, y, x % 3);
                                     });
  };
  const fs::path pasta = teste::pasta_temporaria("ormelle-cancelar");
  const fs::path original = pasta / "enorme.jpg";
  nucleo::teste::arquivo_esparso(original, 16ull << 30);
  struct Caso {
    std::string nome;
    std::function<bool(const std::atomic<bool>*)> ler;  // true: read through
  };
  const auto abrir = [](Bytes b, bool miniatura = false) {
    return [b = std::move(b), miniatura](const std::atomic<bool>* parar) {
      ReservaDeAbertura reserva(parar);
      return miniatura ? abrir_miniatura({b.data(), b.size()}, LADO_MINIATURA).has_value()
                       : abrir_foto({b.data(), b.size()}).has_value();
    };
  };
  const Bytes progressivo = jpeg(true);
  const Caso casos[] = {
      {"progressive jpeg", abrir(progressivo)},
      {"progressive jpeg, thumbnail", abrir(progressivo, true)},
      {"jpeg", abrir(jpeg(false))},
      {"png", abrir(png_grande(W, H))},
      {"webp", abrir(webp_grande(W, H))},
      {"bmp", abrir(bmp_grande(W, H))},
      {"tiff rgb in strips", abrir(tiff_grande(W, H, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 64))},
      {"tiff cie lab, one deflate strip", abrir(tiff_grande(W, H, PHOTOMETRIC_CIELAB, COMPRESSION_ADOBE_DEFLATE, H))},
      {"tiff cie lab, one lzw strip", abrir(tiff_grande(W, H, PHOTOMETRIC_CIELAB, COMPRESSION_LZW, H))},
      {"tiff cie lab, strips through libtiff", abrir(tiff_grande(W, H, PHOTOMETRIC_CIELAB, COMPRESSION_LZW, 64))},
      {"tiff ycbcr 4x4, one strip", abrir(amostras::tiff_ycbcr(W, H, 4, 4, COMPRESSION_ADOBE_DEFLATE, H, ycbcr))},
      {"hash of the original",
       [&](const std::atomic<bool>* parar) { return nucleo::hash_original(original, parar).has_value(); }},
      {"check of the original",
       [&](const std::atomic<bool>* parar) {
         return nucleo::conferir_original(original, "0", parar).error().texto() !=
                nucleo::ErroArquivo{nucleo::ErroArquivo::Leitura{nucleo::ErroIo{ECANCELED}}}.texto();
       }},
  };
  using Relogio = std::chrono::steady_clock;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::atomic<bool> parar{false};
    std::atomic<Relogio::time_point> cancelado{};
    std::thread cancelar([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cancelado = Relogio::now();
      parar = true;
    });
    const bool lido = c.ler(&parar);
    const auto fim = Relogio::now();
    cancelar.join();
    EXPECT_FALSE(lido) << "read through after the cancel";
    const auto depois = std::chrono::duration_cast<std::chrono::milliseconds>(fim - cancelado.load());
    EXPECT_GE(fim, cancelado.load()) << "ended before the cancel: the file is too small, or broken";
    EXPECT_LT(depois.count(), 500) << "returned " << depois.count() << " ms after the cancel";
    EXPECT_EQ(portao_aberturas().em_uso(), 0u);
  }
  fs::remove_all(pasta);
}

namespace {

constexpr const char* VAR_CASO = "ORMELLE_CANCELAR_CASO";
constexpr const char* VAR_PASTA = "ORMELLE_CANCELAR_PASTA";

// Where this process reads `arquivo` now: the file offset of a descriptor
// that holds it open, or -1.
long long posicao_aqui(const fs::path& arquivo) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), fim; !ec && it != fim; it.increment(ec)) {
    std::error_code e;
    if (fs::read_symlink(it->path(), e) != arquivo) continue;
    std::ifstream info("/proc/self/fdinfo/" + it->path().filename().string());
    std::string rotulo;
    long long pos = -1;
    if (info >> rotulo >> pos && rotulo == "pos:") return pos;
  }
  return -1;
}

// Counts the times `arquivo` is opened and read by this process, as seen by
// looking every few milliseconds: a new opening starts again near offset 0.
// Enough when each read of it is slowed.
struct Aberturas {
  fs::path arquivo;
  long long antes = -1;
  int n = 0;
  int agora() {
    const long long pos = posicao_aqui(arquivo);
    if (pos >= 0 && (antes < 0 || pos < antes)) ++n;
    antes = pos >= 0 ? pos : antes;
    return n;
  }
};

// A temporary file of ours in `pasta` with at least `bytes` written.
bool temporario_com(const fs::path& pasta, std::uintmax_t bytes) {
  std::error_code ec;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    std::error_code e;
    if (nucleo::nome_temporario(it->path().filename().string()) && fs::file_size(it->path(), e) >= bytes) return true;
  }
  return false;
}

// Starts this test program again with slow reads and writes of files, to run
// only CancelarDevagar.Lote on case `caso` with the files in `pasta`.
pid_t iniciar_devagar(const std::string& caso, const fs::path& pasta) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("LD_PRELOAD", ORMELLE_ESCRITA_LENTA, 1);
  ::setenv("ORMELLE_LEITURA_LENTA", "1", 1);
  ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  ::setenv(VAR_CASO, caso.c_str(), 1);
  ::setenv(VAR_PASTA, pasta.c_str(), 1);
  ::execl("/proc/self/exe", "lote", "--gtest_filter=CancelarDevagar.Lote", static_cast<char*>(nullptr));
  std::_Exit(127);
}

}  // namespace

// One batch on a slow disk (64 KiB per read or write, 0.2 s each), cancelled
// at the point its case names; it runs only when started by the test below.
// It must end cancelled, never as a success, within half a second.
TEST(CancelarDevagar, Lote) {
  const char* caso_env = std::getenv(VAR_CASO);
  if (!caso_env) GTEST_SKIP() << "started by Cancelar.LoteNumDiscoLentoParaEmMeioSegundo";
  const std::string caso = caso_env;
  const fs::path pasta = std::getenv(VAR_PASTA);
  nucleo::escolher_idioma("en");
  teste::PastaModelos modelos;
  Motor motor = modelos.motor();
  PedidoLote pedido;
  pedido.destino = pasta / ("destino-" + caso);
  pedido.ajustes = teste::nada();
  pedido.versao = "0.1.1";
  const fs::path saida = pedido.destino / nucleo::frase("pasta-restauradas");

  std::function<bool()> cancelar_agora;
  if (caso == "leitura da foto") {
    // The second opening of the photo is the read of its bytes; the first was its hash.
    pedido.fotos = {pasta / "foto.jpg"};
    cancelar_agora = [a = Aberturas{pedido.fotos[0]}]() mutable { return a.agora() >= 2; };
  } else if (caso == "gravacao da saida") {
    pedido.fotos = {pasta / "foto.jpg"};
    pedido.png = true;
    cancelar_agora = [&saida] { return temporario_com(saida, 65536); };
  } else if (caso == "conferencia da foto que falhou") {
    // Hash, read, then the check again after the photo failed to open.
    pedido.fotos = {pasta / "ruim.jpg"};
    cancelar_agora = [a = Aberturas{pedido.fotos[0]}]() mutable { return a.agora() >= 3; };
  } else {
    FAIL() << "unknown case " << caso;
  }

  using Relogio = std::chrono::steady_clock;
  Diario diario;
  Parar parar{false};
  std::atomic<bool> acabou{false};
  std::atomic<Relogio::time_point> cancelado{};
  std::thread vigia([&] {
    while (!acabou) {
      if (cancelar_agora()) {
        cancelado = Relogio::now();
        parar = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto r = restaurar_lote(motor, pedido, diario, parar, {});
  const auto fim = Relogio::now();
  acabou = true;
  vigia.join();
  ASSERT_TRUE(parar.load()) << "the batch ended before the point of the cancel";
  EXPECT_FALSE(r.has_value()) << "ended as a success after the cancel";
  if (!r) {
    EXPECT_TRUE(r.error().eh<ErroRestauro::Cancelado>()) << r.error().texto();
  }
  const auto depois = std::chrono::duration_cast<std::chrono::milliseconds>(fim - cancelado.load());
  EXPECT_LT(depois.count(), 500) << "returned " << depois.count() << " ms after the cancel";
  // Nothing half-written stays behind.
  EXPECT_FALSE(temporario_com(saida, 0));
}

// The batch's own reads and writes answer Cancel on a slow disk: the read of
// the photo's bytes, the write of its output, and the check of the original
// of a photo that failed.
TEST(Cancelar, LoteNumDiscoLentoParaEmMeioSegundo) {
  const nucleo::teste::Temporaria pasta("ormelle-cancelar-devagar");
  const auto jpeg = gravar_jpeg(teste::ruido(700, 500, 1, 0.0f, 1.0f), 95, std::nullopt, std::nullopt);
  ASSERT_TRUE(jpeg.has_value());
  // Several slowed reads (over a second) for each reading of the file.
  ASSERT_GT(jpeg->size(), 6u * 65536);
  escrever(pasta / "foto.jpg", *jpeg);
  Bytes ruim(6 * 65536);
  std::mt19937 g(7);
  for (auto& b : ruim) b = static_cast<std::uint8_t>(g());
  escrever(pasta / "ruim.jpg", ruim);

  for (const char* caso : {"leitura da foto", "gravacao da saida", "conferencia da foto que falhou"}) {
    SCOPED_TRACE(caso);
    const pid_t filho = iniciar_devagar(caso, pasta.caminho());
    ASSERT_GT(filho, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(filho, &status, 0), filho);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the slow batch failed; its output is above";
  }
}

}  // namespace restauro
