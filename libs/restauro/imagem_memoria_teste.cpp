// Memory of opening photos: bombs that claim far more than their file holds,
// the process-wide gate, reduced-scale thumbnails and large progressive JPEGs.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "teste/imagem_amostras.hpp"
#include "teste/falta_memoria.hpp"
#include "teste/isolado.hpp"
#include "restauro/imagem.hpp"

using namespace restauro;
using namespace amostras;

namespace {

std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

long rss_kib() {
  std::ifstream f("/proc/self/statm");
  long paginas = 0, residentes = 0;
  f >> paginas >> residentes;
  return residentes * (sysconf(_SC_PAGESIZE) / 1024);
}

// MiB the peak resident size rose while `f` ran (meant for a fresh process).
double subida_mib(const std::function<void()>& f) {
  const long antes = rss_kib();
  f();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss - antes) / 1024.0;
}

// AddressSanitizer reserves terabytes of address space for its shadow, ends
// the process instead of failing an allocation and keeps resident memory of
// its own: the tests that cap the address space, measure resident memory or
// need gigabytes run in the plain build only.
constexpr bool SANITIZADO = !nucleo::teste::LIMITE_DE_ESPACO_VALE;

#define SO_SEM_SANITIZADOR() \
  if (SANITIZADO) GTEST_SKIP() << "needs the plain build's memory behaviour"

Bytes texto(std::string_view t) { return Bytes(t.begin(), t.end()); }

Bytes comprimir(const Bytes& dados) {
  uLongf n = compressBound(uLong(dados.size()));
  Bytes r(n);
  compress(r.data(), &n, dados.data(), uLong(dados.size()));
  r.resize(n);
  return r;
}

// A lossless WebP of `lado` x `lado` pixels of one colour, written by hand:
// every prefix code has a single symbol, so each pixel costs no bits and the
// file is 30 bytes, while libwebp decodes it into a picture of its own of
// 4 bytes per pixel.
Bytes webp_liso(std::uint32_t lado) {
  Bits v;
  v.por(0x2F, 8);
  v.por(lado - 1, 14);
  v.por(lado - 1, 14);
  v.por(0, 1);  // no alpha
  v.por(0, 3);  // version
  v.por(0, 1);  // no transform
  v.por(0, 1);  // no colour cache
  v.por(0, 1);  // one prefix code group
  // Green, red, blue, alpha, distance: simple codes of one 8-bit symbol.
  for (std::uint32_t simbolo : {0x40u, 0x80u, 0xC0u, 0xFFu, 0u}) {
    v.por(1, 1);  // simple code
    v.por(0, 1);  // one symbol
    v.por(1, 1);  // 8 bits
    v.por(simbolo, 8);
  }
  return webp_vp8l(std::move(v.b));
}

const Bytes& webp_12000() {
  static const Bytes b = webp_liso(12000);
  return b;
}

// A smooth picture with some detail, for lossy files.
Quadro quadro_foto(std::uint32_t w, std::uint32_t h) {
  Quadro q{w, h, 3, {}};
  q.v.reserve(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      q.v.push_back(std::round((0.5 + 0.4 * std::sin(x * 0.02) * std::cos(y * 0.015)) * 255) / 255);
      q.v.push_back(std::round((0.3 + 0.3 * double(y) / h) * 255) / 255);
      q.v.push_back(std::round((0.2 + 0.5 * double((x / 37 + y / 23) % 2)) * 255) / 255);
    }
  return q;
}

// Peak signal-to-noise ratio in dB (infinite when equal).
double psnr(const Imagem& a, const Imagem& b) {
  double soma = 0;
  for (std::size_t i = 0; i < a.dados.size(); ++i) {
    const double e = double(a.dados[i]) - b.dados[i];
    soma += e * e;
  }
  if (soma == 0) return INFINITY;
  return 10 * std::log10(double(a.dados.size()) / soma);
}

}  // namespace

// --- Memory exhaustion -----------------------------------------------------------------

// Running out of memory while opening or writing a photo is that photo's
// failure, as a value: nothing is thrown out of the module. Under an address
// space cap that holds the decoded picture but not its float image, nor the
// 8-bit copy a writer makes.
TEST(SemMemoria, AbrirEGravarFalhamComoValor) {
  SO_SEM_SANITIZADOR();
  teste::em_processo_novo([]() -> std::string {
    mallopt(M_ARENA_MAX, 1);
    Imagem pequena(3000, 3000);
    std::fill(pequena.dados.begin(), pequena.dados.end(), 0.5f);
    const auto png = gravar_png(pequena, "");  // also starts the worker threads
    if (!png) return png.error();
    pequena = Imagem();
    // Noise, whose files are large: the encoders convert a few rows at a time
    // and need little more than their output.
    Imagem grande(5000, 5000);
    std::uint32_t x = 1;
    for (float& v : grande.dados) {
      x = x * 1664525u + 1013904223u;
      v = static_cast<float>(x >> 8) / 16777216.0f;
    }
    if (auto erro = nucleo::teste::limitar_espaco(8ull << 20); !erro.empty()) return erro;
    try {
      const auto a = abrir_foto(sp(*png));
      if (a || !eh_mensagem(a.error(), "erro-memoria")) return "open: " + (a ? "opened" : a.error());
      const auto p = gravar_png(grande, "");
      if (p || p.error() != "out of memory") return "png: " + (p ? "written" : p.error());
      const auto j = gravar_jpeg(grande, 90, std::nullopt, std::nullopt);
      if (j || j.error() != "out of memory") return "jpeg: " + (j ? "written" : j.error());
    } catch (const std::exception& e) {
      return std::string("thrown: ") + e.what();
    }
    return "";
  });
}

// --- Chunk bombs ------------------------------------------------------------------

// libpng allocates and zeroes whatever an ancillary chunk claims before it
// finds the file ends there. A 164-byte file must not cost that memory; the
// open still fails, as the file is cut.
TEST(BombaPng, PedacoQueAfirmaGigabytesNaoCustaMemoria) {
  SO_SEM_SANITIZADOR();  // its allocator's own resident memory blurs the measure
  teste::em_processo_novo([]() -> std::string {
    for (std::string_view tipo : {"zTXt", "iTXt", "tEXt", "iCCP", "sPLT", "eXIf", "prVt"}) {
      const Bytes b = png_com_pedaco_enorme(tipo, 0x10000000);  // 256 MiB
      bool abriu = true;
      const double mib = subida_mib([&] { abriu = abrir_foto(sp(b)).has_value(); });
      if (abriu) return fmt::format("{}: a cut file opened", tipo);
      if (mib > 32) return fmt::format("{}: opening took {:.0f} MiB", tipo, mib);
    }
    return "";
  });
}

// Skipping the ancillary chunks keeps what the picture needs: tRNS still
// makes its colour transparent (white here), and text, compressed text
// (a deflate bomb among them), a profile and gamma change nothing.
TEST(BombaPng, PedacosAuxiliaresNaoMudamOsPixels) {
  Quadro q{2, 1, 3, {10 / 255.0, 20 / 255.0, 30 / 255.0, 200 / 255.0, 100 / 255.0, 50 / 255.0}};
  Bytes png = em_png(q, PNG_COLOR_TYPE_RGB, 8);
  Bytes ztxt = texto(std::string_view("Comment\0\0", 9));
  const Bytes bomba = comprimir(Bytes(64 << 20, 'a'));  // 64 MiB of text in a few dozen KB
  ztxt.insert(ztxt.end(), bomba.begin(), bomba.end());
  Bytes iccp = texto(std::string_view("perfil\0\0", 8));
  const Bytes perfil = comprimir(Bytes(1000, 7));
  iccp.insert(iccp.end(), perfil.begin(), perfil.end());
  Bytes extras;
  for (const Bytes& p : {pedaco_png("gAMA", {0, 0, 0xB1, 0x8F}), pedaco_png("iCCP", iccp),
                         pedaco_png("tEXt", texto(std::string_view("Title\0avo", 9))), pedaco_png("zTXt", ztxt),
                         pedaco_png("tRNS", {0, 10, 0, 20, 0, 30})})
    extras.insert(extras.end(), p.begin(), p.end());
  png.insert(png.begin() + 33, extras.begin(), extras.end());
  const auto r = abrir_foto(sp(png));
  ASSERT_TRUE(r) << r.error();
  const float* a = r->imagem.pixel(0, 0);
  const float* b = r->imagem.pixel(1, 0);
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_EQ(a[1], 1.0f);
  EXPECT_EQ(a[2], 1.0f);
  EXPECT_NEAR(b[0], 200 / 255.0, 1e-6);
  EXPECT_NEAR(b[1], 100 / 255.0, 1e-6);
  EXPECT_NEAR(b[2], 50 / 255.0, 1e-6);
}

// --- Row buffers ----------------------------------------------------------------------

// libpng holds two rows besides the picture: a grey PNG one row tall and 200
// million pixels wide is within the budget alone (200 MB), but not with
// those rows (400 MB more); it is refused from its header.
TEST(LinhasPng, ContamNoOrcamento) {
  const Bytes b = teste::png_preto(200'000'000, 1);
  const auto r = abrir_foto(sp(b));
  ASSERT_FALSE(r) << "opened";
  EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato")) << r.error();
  EXPECT_EQ(portao_aberturas().em_uso(), 0u);
  // A row of a fiftieth of that opens.
  EXPECT_TRUE(abrir_foto(sp(teste::png_preto(4'000'000, 1))));
}

// --- Progressive JPEG ---------------------------------------------------------------

// A progressive 4:4:4 JPEG of 9500 x 9500: its picture (270 MB) is within the
// budget, and libjpeg's whole-image coefficients (540 MB) are allowed on top.
// Apart, so its memory is given back at once.
TEST(JpegProgressivo, GrandeDentroDoOrcamentoAbre) {
  SO_SEM_SANITIZADOR();
  teste::em_processo_novo([]() -> std::string {
    constexpr std::uint32_t L = 9500;
    const Bytes b = jpeg_por_linhas(L, L, 3, OpcoesJpeg{.progressivo = true, .sem_subamostragem = true},
                                    [](std::uint32_t y, std::uint8_t* linha) {
                                      for (std::uint32_t x = 0; x < L; ++x) {
                                        linha[x * 3] = std::uint8_t(x * 255 / L);
                                        linha[x * 3 + 1] = std::uint8_t(y * 255 / L);
                                        linha[x * 3 + 2] = 128;
                                      }
                                    });

    const auto r = abrir_foto(sp(b));
    if (!r) return r.error();
    if (r->imagem.largura != L || r->imagem.altura != L) return "wrong size";
    const float* p = r->imagem.pixel(L - 1, L / 2);
    if (std::abs(p[0] - 254 / 255.0f) > 3 / 255.0f || std::abs(p[2] - 128 / 255.0f) > 3 / 255.0f)
      return fmt::format("wrong pixel {} {} {}", p[0], p[1], p[2]);
    return "";
  });
}

// --- Thumbnails at reduced scale ------------------------------------------------------

// JPEG and WebP shrink while decoding, to at least twice the thumbnail, and
// the Lanczos reduction makes the rest: the result looks as the reduction
// of the whole picture does. Other formats decode in full and give exactly
// that. The size reported is the whole photo's, upright.
TEST(AbrirMiniatura, ComoReduzirAFotoInteira) {
  const Quadro q = quadro_foto(2000, 1500);
  const std::vector<Etiqueta> deitada = {{"Exif.Image.Orientation", "6"}};
  struct Caso {
    const char* nome;
    Bytes arquivo;
    std::uint32_t largura, altura;
    double psnr_minimo;  // against the full picture reduced (40 dB shows no difference); infinite: equal
  };
  const Caso casos[] = {
      {"jpeg 1/2", em_jpeg(q, 92), 2000, 1500, 40},
      {"jpeg 1/2 deitada", com_exif(em_jpeg(q, 92), deitada), 1500, 2000, 40},
      {"jpeg 1/8", em_jpeg(quadro_foto(5200, 400), 92), 5200, 400, 40},
      {"webp", em_webp(q), 2000, 1500, 40},
      {"png", em_png(q, PNG_COLOR_TYPE_RGB, 8), 2000, 1500, INFINITY},
      {"jpeg pequena", em_jpeg(quadro_foto(500, 300)), 500, 300, INFINITY},
      {"webp pequena", em_webp(quadro_foto(300, 500)), 300, 500, INFINITY},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto inteira = abrir_foto(sp(c.arquivo));
    ASSERT_TRUE(inteira) << inteira.error();
    const Imagem esperada = reduzir(inteira->imagem, LADO_MINIATURA);
    const auto m = abrir_miniatura(sp(c.arquivo), LADO_MINIATURA);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->largura, c.largura);
    EXPECT_EQ(m->altura, c.altura);
    ASSERT_EQ(m->imagem.largura, esperada.largura);
    ASSERT_EQ(m->imagem.altura, esperada.altura);
    EXPECT_GE(psnr(m->imagem, esperada), c.psnr_minimo);
  }
  // Failures are the same as a full open's.
  const auto r = abrir_miniatura(std::span<const std::uint8_t>(), LADO_MINIATURA);
  ASSERT_FALSE(r);
  EXPECT_TRUE(eh_mensagem(r.error(), "erro-formato")) << r.error();
}

// A thumbnail has the size the whole photo reduced has, whatever size the
// decoder's reduced scale rounded to first.
TEST(AbrirMiniatura, TamanhoDaFotoInteiraReduzida) {
  auto lisa = [](std::uint32_t w, std::uint32_t h) {
    return Quadro{w, h, 3, std::vector<double>(std::size_t(w) * h * 3, 0.5)};
  };
  const std::tuple<const char*, std::uint32_t, std::uint32_t, std::function<Bytes(const Quadro&)>> casos[] = {
      {"jpeg", 1285, 287, [](const Quadro& q) { return em_jpeg(q); }},
      {"webp", 1285, 287, [](const Quadro& q) { return em_webp(q); }},
      {"webp", 641, 5, [](const Quadro& q) { return em_webp(q); }},
      {"jpeg", 5, 2561, [](const Quadro& q) { return em_jpeg(q); }},
  };
  for (const auto& [nome, w, h, gravar] : casos) {
    SCOPED_TRACE(::testing::Message() << nome << " " << w << "x" << h);
    const Bytes b = gravar(lisa(w, h));
    const Imagem esperada = reduzir(abrir_foto(sp(b))->imagem, LADO_MINIATURA);
    const auto m = abrir_miniatura(sp(b), LADO_MINIATURA);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->imagem.largura, esperada.largura);
    EXPECT_EQ(m->imagem.altura, esperada.altura);
  }
  // A sweep of sizes at every reduced scale: the longer side 320, the other
  // rounded from the whole photo's, halves away from zero.
  for (std::uint32_t w = 641; w <= 2900; w += 113)
    for (const std::uint32_t h : {5u, 287u, 401u}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h);
      const std::uint32_t curto = std::max<std::uint32_t>(1, std::uint32_t(std::floor(h * 320.0 / w + 0.5)));
      for (const Bytes& b : {em_jpeg(lisa(w, h)), em_webp(lisa(w, h))}) {
        const auto m = abrir_miniatura(sp(b), LADO_MINIATURA);
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(m->imagem.largura, 320u);
        EXPECT_EQ(m->imagem.altura, curto);
      }
    }
}

// Four thumbnails of a 12000 x 12000 lossless WebP at once under an address
// space cap: each needs libwebp's 576 MB picture, never the full float image,
// and the gate lets only one such open run at a time.
TEST(AbrirMiniatura, QuatroGrandesAoMesmoTempoCabemNoLimite) {
  SO_SEM_SANITIZADOR();
  const Bytes& b = webp_12000();
  teste::em_processo_novo([&b]() -> std::string {
    mallopt(M_ARENA_MAX, 1);  // thread arenas would reserve address space of their own
    if (auto erro = nucleo::teste::limitar_espaco(1200ull << 20); !erro.empty()) return erro;
    std::atomic<int> feitas{0};
    std::string erro;
    std::mutex m;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
      ts.emplace_back([&] {
        const auto r = abrir_miniatura(sp(b), LADO_MINIATURA);
        if (r && r->largura == 12000 && r->imagem.largura == LADO_MINIATURA) {
          ++feitas;
        } else {
          std::lock_guard l(m);
          erro = r ? "wrong size" : r.error();
        }
      });
    for (auto& t : ts) t.join();
    if (feitas != 4) return erro;
    if (portao_aberturas().em_uso() != 0) return "memory still booked";
    return "";
  });
}

// --- The memory gate ---------------------------------------------------------------

namespace {

// A thread that books `bytes` at `p` and says when it got in.
struct Entrada {
  std::atomic<bool> dentro{false};
  std::thread t;
  Entrada(PortaoMemoria& p, std::uint64_t bytes)
      : t([this, &p, bytes] {
          p.entrar(bytes);
          dentro = true;
        }) {}
  ~Entrada() {
    if (t.joinable()) t.join();
  }
};

// Waits (up to a generous while) for `cond`; false if it never held.
bool esperar(const std::function<bool()>& cond) {
  for (int i = 0; i < 2000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return cond();
}

void ainda_fora(const Entrada& e) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(e.dentro) << "got in while it did not fit";
}

}  // namespace

TEST(PortaoMemoria, QuemNaoCabeEsperaESegueQuandoHaMemoria) {
  PortaoMemoria p(100);
  p.entrar(60);
  {
    Entrada b(p, 60);
    ainda_fora(b);
    EXPECT_EQ(p.em_uso(), 60u);
    p.sair(60);
    EXPECT_TRUE(esperar([&] { return b.dentro.load(); }));
  }
  EXPECT_EQ(p.em_uso(), 60u);
  p.sair(60);
  EXPECT_EQ(p.pico(), 60u);
}

// Larger than the whole bound: in alone once the gate is empty, and nothing
// else gets in while it is there.
TEST(PortaoMemoria, MaiorQueOLimiteSegueSozinho) {
  PortaoMemoria p(100);
  p.entrar(10);
  {
    Entrada grande(p, 500);
    ainda_fora(grande);
    p.sair(10);
    ASSERT_TRUE(esperar([&] { return grande.dentro.load(); }));
    Entrada pequena(p, 1);
    ainda_fora(pequena);
    p.sair(500);
    EXPECT_TRUE(esperar([&] { return pequena.dentro.load(); }));
  }
  p.sair(1);
  EXPECT_EQ(p.em_uso(), 0u);
}

// In order of arrival: a small request that would fit does not pass one that
// waits before it, so a large one is never starved.
TEST(PortaoMemoria, EmOrdemDeChegada) {
  PortaoMemoria p(100);
  p.entrar(60);
  Entrada b(p, 60);
  ainda_fora(b);
  Entrada c(p, 10);
  ainda_fora(c);
  // Booking more while inside never waits.
  p.acrescentar(30);
  EXPECT_EQ(p.em_uso(), 90u);
  p.sair(90);
  EXPECT_TRUE(esperar([&] { return b.dentro && c.dentro; }));
  b.t.join();
  c.t.join();
  EXPECT_EQ(p.em_uso(), 70u);
}

// Many threads booking and giving back at random: never more than the bound
// at once, and all of them finish.
TEST(PortaoMemoria, MuitasThreadsNuncaPassamDoLimite) {
  PortaoMemoria p(100);
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&p, t] {
      std::mt19937 g{static_cast<unsigned>(t)};
      std::uniform_int_distribution<std::uint64_t> u(1, 100);
      for (int i = 0; i < 300; ++i) {
        const std::uint64_t n = u(g);
        p.entrar(n);
        std::this_thread::yield();
        p.sair(n);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_LE(p.pico(), 100u);
  EXPECT_EQ(p.em_uso(), 0u);
}

// A wait given a cancel flag ends soon after the flag is set, with nothing
// booked, and the arrivals behind it are not held up by it: the next one
// gets in as soon as memory is given back.
TEST(PortaoMemoria, EsperaCanceladaNaoLevaNada) {
  for (const bool arquivo : {false, true}) {
    SCOPED_TRACE(arquivo ? "a file's first step" : "a plain open");
    PortaoMemoria p(100);
    p.entrar(90);
    std::atomic<bool> parar{false};
    std::atomic<int> resultado{-1};
    std::thread cancelada([&] { resultado = arquivo ? p.entrar_arquivo(50, &parar) : p.entrar(50, &parar); });
    Entrada depois(p, 20);  // arrives behind the one to be cancelled
    ainda_fora(depois);
    parar = true;
    ASSERT_TRUE(esperar([&] { return resultado.load() >= 0; })) << "the cancelled wait never ended";
    cancelada.join();
    EXPECT_EQ(resultado.load(), 0);
    EXPECT_EQ(p.em_uso(), 90u);
    ainda_fora(depois);  // it still does not fit
    p.sair(90);
    EXPECT_TRUE(esperar([&] { return depois.dentro.load(); }));
    depois.t.join();
    EXPECT_EQ(p.em_uso(), 20u);
    EXPECT_EQ(p.pico(), 90u);
  }
}

// An open of a file books its bytes, then what decoding needs. While one is
// between the two steps, later arrivals wait, so its second step only waits
// for opens already decoding; larger than the bound, it waits until it is
// alone. A cancelled second step keeps the first booking (given back when
// the open leaves) and lets the next arrival in.
TEST(PortaoMemoria, ArquivoEntreOsDoisPassos) {
  PortaoMemoria p(100);
  p.entrar(60);  // an open that is decoding
  ASSERT_TRUE(p.entrar_arquivo(10));
  Entrada outra(p, 1);
  ainda_fora(outra);  // waits while the file open has not made its second step
  std::atomic<int> completou{-1};
  std::thread segundo([&] { completou = p.completar(10, 200); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(completou.load(), -1) << "over the bound with another open inside";
  p.sair(60);
  ASSERT_TRUE(esperar([&] { return completou.load() == 1; }));
  segundo.join();
  EXPECT_EQ(p.em_uso(), 210u);
  ainda_fora(outra);  // the gate holds more than its bound: nothing else gets in
  p.sair(210);
  EXPECT_TRUE(esperar([&] { return outra.dentro.load(); }));
  outra.t.join();
  p.sair(1);

  // Cancelled at its second step.
  p.entrar(95);
  std::atomic<bool> parar{false};
  ASSERT_TRUE(p.entrar_arquivo(5, &parar));
  Entrada terceira(p, 1);
  std::atomic<int> r{-1};
  std::thread cancelado([&] { r = p.completar(5, 50, &parar); });
  ainda_fora(terceira);
  parar = true;
  ASSERT_TRUE(esperar([&] { return r.load() >= 0; }));
  cancelado.join();
  EXPECT_EQ(r.load(), 0);
  EXPECT_EQ(p.em_uso(), 100u);
  p.sair(5);  // the cancelled open leaves
  EXPECT_TRUE(esperar([&] { return terceira.dentro.load(); }));
  terceira.t.join();
  EXPECT_EQ(p.em_uso(), 96u);
}

// Many callers at once, some of them cancelled while they wait, some opening
// files in two steps: the bound holds (but for an open alone that is larger
// than it, never here), every caller ends, and what the cancelled ones
// booked, nothing, leaves the gate empty at the end.
TEST(PortaoMemoria, CanceladosEAdmitidosAoMesmoTempo) {
  PortaoMemoria p(100);
  std::atomic<int> admitidos{0}, cancelados{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&, t] {
      std::mt19937 g{static_cast<unsigned>(t) * 7919u};
      std::uniform_int_distribution<std::uint64_t> u(1, 50);
      for (int i = 0; i < 200; ++i) {
        std::atomic<bool> parar{false};
        std::thread cancelador;
        if (g() % 3 == 0) cancelador = std::thread([&parar] { parar = true; });
        const std::uint64_t a = u(g), b = u(g);
        bool dentro = false;
        std::uint64_t reservado = 0;
        if (g() % 2) {
          dentro = p.entrar(a + b, &parar);
          reservado = dentro ? a + b : 0;
        } else if (p.entrar_arquivo(a, &parar)) {
          reservado = a;
          dentro = p.completar(a, b, &parar);
          if (dentro) reservado += b;
        }
        if (cancelador.joinable()) cancelador.join();
        std::this_thread::yield();
        // completar ends the between-steps state even when cancelled, so what
        // is left is given back as an ordinary booking: leaving "between
        // steps" here would free the gate for a later file while another
        // one is really between its steps.
        if (reservado) p.sair(reservado);
        ++(dentro ? admitidos : cancelados);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(admitidos + cancelados, 8 * 200);
  EXPECT_GT(admitidos.load(), 0);
  EXPECT_LE(p.pico(), 100u);
  EXPECT_EQ(p.em_uso(), 0u);
  // Nothing is left half-way: a later arrival gets in at once.
  EXPECT_TRUE(p.entrar_arquivo(100));
  EXPECT_TRUE(p.completar(100, 0));
}

// The process's gate in use: photos with big headers opened on several
// threads never have more than the bound booked, and give it all back.
TEST(PortaoMemoria, AberturasDoProcessoPassamPeloPortao) {
  const Bytes& b = webp_12000();
  std::vector<std::thread> ts;
  std::atomic<int> feitas{0};
  for (int i = 0; i < 2; ++i)
    ts.emplace_back([&] {
      const auto r = abrir_miniatura(sp(b), LADO_MINIATURA);
      const float* p = r ? r->imagem.pixel(100, 100) : nullptr;
      feitas += p && std::abs(p[0] - 0x80 / 255.0f) < 1e-6f && std::abs(p[1] - 0x40 / 255.0f) < 1e-6f &&
                std::abs(p[2] - 0xC0 / 255.0f) < 1e-6f;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(feitas.load(), 2);
  const std::uint64_t uma = 4ull * 12000 * 12000;  // libwebp's own picture alone
  EXPECT_GE(portao_aberturas().pico(), uma);
  EXPECT_LE(portao_aberturas().pico(), LIMITE_ABERTURAS);
  EXPECT_EQ(portao_aberturas().em_uso(), 0u);
}

// --- Conversion on all cores ------------------------------------------------------------

// A picture large enough for its float image to be faulted in by all cores
// comes out exactly as decoded, in every orientation that moves rows.
TEST(AbrirFoto, ImagemGrandeConvertidaIgual) {
  const Quadro q = quadro_aleatorio(1500, 1100, 3, 5);
  for (const char* o : {"1", "6"}) {
    SCOPED_TRACE(o);
    const auto r = abrir_foto(sp(com_exif(em_png(q, PNG_COLOR_TYPE_RGB, 8), {{"Exif.Image.Orientation", o}})));
    ASSERT_TRUE(r) << r.error();
    const bool deitada = o[0] == '6';
    ASSERT_EQ(r->imagem.largura, deitada ? q.altura : q.largura);
    std::size_t erradas = 0;
    for (std::uint32_t y = 0; y < q.altura; ++y)
      for (std::uint32_t x = 0; x < q.largura; ++x) {
        const float* p = deitada ? r->imagem.pixel(q.altura - 1 - y, x) : r->imagem.pixel(x, y);
        for (std::uint32_t k = 0; k < 3; ++k) erradas += p[k] != float(q.em(x, y, k) * 255) * (1.0f / 255.0f);
      }
    EXPECT_EQ(erradas, 0u);
  }
}
