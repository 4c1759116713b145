// A batch of ten 24-megapixel JPEGs with the corrections that need no model
// (border, contrast, tint) and JPEG output: throughput, where the time goes,
// and the batch's peak memory. Then a user's batch of 32 such photos against
// `vips hist_equal` run on every core, and against itself one photo at a time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "nucleo/hash.hpp"
#include "nucleo/paralelo.hpp"
#include "nucleo/versao.hpp"
#include "pico.hpp"
#include "restauro/lote.hpp"
#include "teste/temporaria.hpp"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr std::uint32_t LARGURA = 6000, ALTURA = 4000;
constexpr int FOTOS = 10;

// A sepia scan with a dark scanner border: every correction has work to do.
restauro::Imagem scan() {
  restauro::Imagem r(LARGURA, ALTURA);
  std::mt19937 g(7);
  std::uniform_real_distribution<float> u(-0.03f, 0.03f);
  for (std::uint32_t y = 0; y < ALTURA; ++y)
    for (std::uint32_t x = 0; x < LARGURA; ++x) {
      float* p = r.pixel(x, y);
      const bool borda = x < 90 || y < 70 || x >= LARGURA - 80 || y >= ALTURA - 60;
      const float v = borda ? 0.04f : 0.35f + 0.15f * std::sin(x * 0.004f) * std::cos(y * 0.005f) + u(g);
      p[0] = v * 1.08f;
      p[1] = v;
      p[2] = v * 0.82f;
    }
  return r;
}

struct Pasta {
  nucleo::teste::Temporaria temporaria{"ormelle-bench-lote"};
  fs::path raiz = temporaria.caminho();
  std::vector<fs::path> fotos;
  Pasta() {
    fs::create_directory(raiz / "fotos");
    const auto jpeg = *restauro::gravar_jpeg(scan(), 92, std::nullopt, std::nullopt);
    for (int i = 0; i < FOTOS; ++i) {
      fotos.push_back(raiz / "fotos" / ("scan_" + std::to_string(i) + ".jpg"));
      std::ofstream(fotos.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
  }
};

Pasta& pasta() {
  static Pasta p;
  return p;
}

restauro::Ajustes classicos() {
  restauro::Ajustes a;
  a.recortar_borda = true;
  a.desbotado = 0.8f;
  a.riscos = false;
  a.rostos = false;
  a.colorir = false;
  a.tirar_tom = true;
  a.ampliar = 1;
  return a;
}

restauro::PedidoLote pedido(const fs::path& destino) {
  restauro::PedidoLote p;
  p.fotos = pasta().fotos;
  p.destino = destino;
  p.ajustes = classicos();
  p.versao = nucleo::VERSAO;
  return p;
}

// The batch's peak memory above what the process held before it.
double pico_mib() {
  (void)pasta();
  const double mib = bench::pico_mib_em_filho([] {
    const fs::path destino = pasta().raiz / "pico";
    restauro::Motor motor;
    restauro::Diario diario;
    restauro::Parar parar{false};
    auto r = restauro::restaurar_lote(motor, pedido(destino), diario, parar, {});
    return r && r->restauradas == FOTOS;
  });
  std::error_code ec;
  fs::remove_all(pasta().raiz / "pico", ec);
  return mib;
}

// The whole batch, all cores. The progress reports split each photo's time
// into opening (hash, read, decode), the corrections, and writing (encode,
// write, second hash, report pictures); the reports come after the last photo.
void BM_Lote10x24MP(benchmark::State& st) {
  (void)pasta();
  std::map<std::string, double> fatias;
  double total_s = 0;
  int n = 0;
  for (auto _ : st) {
    const fs::path destino = pasta().raiz / ("saida" + std::to_string(n++));
    restauro::Motor motor;
    restauro::Diario diario;
    restauro::Parar parar{false};
    auto marca = Relogio::now();
    std::string fase = "abrir";
    const auto inicio = marca;
    auto r = restauro::restaurar_lote(motor, pedido(destino), diario, parar, [&](restauro::ProgressoLote p) {
      const auto agora = Relogio::now();
      fatias[fase] += std::chrono::duration<double>(agora - marca).count();
      marca = agora;
      if (p.etapa == restauro::Etapa::abrindo)
        fase = "abrir";
      else if (p.etapa == restauro::Etapa::gravando)
        fase = p.atual.empty() ? "relatorios" : "gravar";
      else
        fase = "corrigir";
    });
    const auto fim = Relogio::now();
    fatias[fase] += std::chrono::duration<double>(fim - marca).count();
    total_s += std::chrono::duration<double>(fim - inicio).count();
    if (!r || r->restauradas != FOTOS) st.SkipWithError("the batch failed");
    st.PauseTiming();
    std::error_code ec;
    fs::remove_all(destino, ec);
    st.ResumeTiming();
  }
  const double voltas = static_cast<double>(st.iterations());
  st.counters["fotos_por_min"] = FOTOS * voltas * 60.0 / total_s;
  for (const auto& [nome, s] : fatias) st.counters[nome + "_ms_por_foto"] = s * 1000.0 / (voltas * FOTOS);
  st.counters["pico_MiB"] = pico_mib();
  st.counters["jpeg_MiB"] = static_cast<double>(fs::file_size(pasta().fotos[0])) / (1 << 20);
  st.counters["imagem_f32_MiB"] = static_cast<double>(LARGURA) * ALTURA * 12 / (1 << 20);
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
}
BENCHMARK(BM_Lote10x24MP)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// One 100-megapixel photo through the batch with the corrections that need
// no model: its peak memory per pixel, and the most the memory gate had
// booked at once, per pixel. Both measured in a child process.
void BM_Pico100MP(benchmark::State& st) {
  constexpr std::uint32_t L = 10000, A = 10000;
  const fs::path raiz = pasta().raiz / "100mp";
  fs::create_directories(raiz / "fotos");
  const fs::path foto = raiz / "fotos" / "grande.jpg";
  {
    restauro::Imagem grande(L, A);
    for (std::uint32_t y = 0; y < A; ++y)
      for (std::uint32_t x = 0; x < L; ++x) {
        float* p = grande.pixel(x, y);
        const bool borda = x < 150 || y < 120 || x >= L - 130 || y >= A - 100;
        const float v = borda ? 0.04f : 0.35f + 0.15f * std::sin(x * 0.004f) * std::cos(y * 0.005f);
        p[0] = v * 1.08f;
        p[1] = v;
        p[2] = v * 0.82f;
      }
    const auto jpeg = *restauro::gravar_jpeg(grande, 92, std::nullopt, std::nullopt);
    std::ofstream(foto, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }
  double medidas[2] = {-1, -1};  // peak RSS and gate booking, bytes per pixel
  for (auto _ : st) {
    int tubo[2];
    if (pipe(tubo) != 0) break;
    if (fork() == 0) {
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      const long antes = bench::rss_kib();
      restauro::Motor motor;
      restauro::Diario diario;
      restauro::Parar parar{false};
      restauro::PedidoLote p;
      p.fotos = {foto};
      p.destino = raiz / "saida";
      p.ajustes = classicos();
      p.versao = nucleo::VERSAO;
      auto r = restauro::restaurar_lote(motor, p, diario, parar, {});
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      const double px = static_cast<double>(L) * A;
      double m[2] = {-1, -1};
      if (r && r->restauradas == 1) {
        m[0] = (static_cast<double>(u.ru_maxrss) - static_cast<double>(antes)) * 1024.0 / px;
        m[1] = static_cast<double>(restauro::portao_aberturas().pico()) / px;
      }
      if (write(tubo[1], m, sizeof m) != sizeof m) _exit(1);
      _exit(0);
    }
    close(tubo[1]);
    if (read(tubo[0], medidas, sizeof medidas) != sizeof medidas) medidas[0] = medidas[1] = -1;
    close(tubo[0]);
    wait(nullptr);
  }
  if (medidas[0] < 0) st.SkipWithError("the batch failed");
  st.counters["pico_bytes_por_pixel"] = medidas[0];
  st.counters["reserva_bytes_por_pixel"] = medidas[1];
  st.counters["reserva_sobre_pico"] = medidas[1] / medidas[0];
  std::error_code ec;
  fs::remove_all(raiz, ec);
}
BENCHMARK(BM_Pico100MP)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
// ---------------------------------------------------------------------------
// A user's batch against libvips' command line, one process per photo on
// every core, over the same files in the same run.
// ---------------------------------------------------------------------------

constexpr int FOTOS_PEER = 32;
constexpr int CENAS = 4;

// A small scene: sky and ground of different tones, a few soft shapes and a
// vignette, made differently for each `cena`.
restauro::Imagem cena_pequena(int cena) {
  constexpr std::uint32_t L = 600, A = 400;
  restauro::Imagem r(L, A);
  std::mt19937 g(static_cast<unsigned>(100 + cena));
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const float horizonte = 0.3f + 0.4f * u(g);
  struct Forma {
    float x, y, raio, tom[3];
  };
  std::vector<Forma> formas(12);
  for (Forma& f : formas) f = {u(g) * L, u(g) * A, 20 + u(g) * 90, {u(g), u(g), u(g)}};
  for (std::uint32_t y = 0; y < A; ++y)
    for (std::uint32_t x = 0; x < L; ++x) {
      float* p = r.pixel(x, y);
      const float fy = float(y) / A;
      const bool ceu = fy < horizonte + 0.05f * std::sin(x * 0.02f + cena);
      for (int c = 0; c < 3; ++c) p[c] = ceu ? 0.55f + 0.25f * fy + 0.05f * c : 0.25f + 0.15f * (1 - fy) - 0.03f * c;
      for (const Forma& f : formas) {
        const float d = std::hypot(x - f.x, y - f.y) / f.raio;
        if (d < 1)
          for (int c = 0; c < 3; ++c) p[c] += (f.tom[c] - p[c]) * (1 - d * d) * 0.8f;
      }
      const float vinheta = 1 - 0.35f * std::hypot(x / float(L) - 0.5f, fy - 0.5f);
      for (int c = 0; c < 3; ++c) p[c] *= vinheta;
    }
  return r;
}

// A faded colour print of `cena` at 24 MP: the scene enlarged, a tint, film
// grain, and a dark scanner border; `variante` changes the tint and grain.
restauro::Imagem foto_24mp(const restauro::Imagem& pequena, int variante) {
  restauro::Imagem r = restauro::redimensionar(pequena, LARGURA, ALTURA, restauro::Filtro::triangulo);
  const float tom[3] = {1.0f + 0.02f * (variante % 5), 0.95f, 0.8f - 0.02f * (variante % 3)};
  std::uint32_t semente = 2654435761u * static_cast<std::uint32_t>(variante + 1);
  nucleo::paralelo(ALTURA, [&](std::size_t ini, std::size_t fim) {
    for (std::size_t y = ini; y < fim; ++y) {
      std::uint32_t s = semente ^ static_cast<std::uint32_t>(y * 40503u);
      for (std::uint32_t x = 0; x < LARGURA; ++x) {
        s = s * 1664525u + 1013904223u;
        const float grao = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 0.06f;
        float* p = r.pixel(x, static_cast<std::uint32_t>(y));
        const bool borda = x < 70 || y < 50 || x >= LARGURA - 60 || y >= ALTURA - 55;
        for (int c = 0; c < 3; ++c)
          p[c] = borda ? 0.05f : std::clamp((0.2f + 0.6f * p[c]) * tom[c] + grao, 0.0f, 1.0f);
      }
    }
  });
  return r;
}

struct PastaPeer {
  nucleo::teste::Temporaria temporaria{"ormelle-bench-lote-peer"};
  fs::path raiz = temporaria.caminho();
  std::vector<fs::path> fotos;
  PastaPeer() {
    fs::create_directory(raiz / "fotos");
    for (int c = 0; c < CENAS; ++c) {
      const restauro::Imagem pequena = cena_pequena(c);
      for (int v = c; v < FOTOS_PEER; v += CENAS) {
        const auto jpeg = *restauro::gravar_jpeg(foto_24mp(pequena, v), 92, std::nullopt, std::nullopt);
        fotos.push_back(raiz / "fotos" / ("foto_" + std::to_string(v) + ".jpg"));
        std::ofstream(fotos.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
      }
    }
    std::sort(fotos.begin(), fotos.end());
  }
};

PastaPeer& pasta_peer() {
  static PastaPeer p;
  return p;
}

// Processor seconds of this process and of its waited-for children.
double cpu_s(int quem) {
  rusage u{};
  getrusage(quem, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Medida {
  double s = -1;  // wall seconds, negative when it failed
  double nucleos = 0;
};

Medida medir(int quem, const std::function<bool()>& fn) {
  const double cpu0 = cpu_s(quem);
  const auto t0 = Relogio::now();
  const bool ok = fn();
  const double s = std::chrono::duration<double>(Relogio::now() - t0).count();
  return {ok ? s : -1, (cpu_s(quem) - cpu0) / s};
}

Medida nosso_lote(std::size_t juntas) {
  const fs::path destino = pasta_peer().raiz / "nosso";
  restauro::PedidoLote p;
  p.fotos = pasta_peer().fotos;
  p.destino = destino;
  p.ajustes = classicos();
  p.versao = nucleo::VERSAO;
  p.fotos_juntas = juntas;
  const Medida m = medir(RUSAGE_SELF, [&] {
    restauro::Motor motor;
    restauro::Diario diario;
    restauro::Parar parar{false};
    auto r = restauro::restaurar_lote(motor, p, diario, parar, {});
    return r && r->restauradas == FOTOS_PEER;
  });
  std::error_code ec;
  fs::remove_all(destino, ec);
  return m;
}

Medida vips_xargs() {
  const fs::path saida = pasta_peer().raiz / "vips";
  fs::create_directories(saida);
  const std::string comando =
      fmt::format("cd '{}' && ls *.jpg | xargs -P{} -I{{}} vips hist_equal {{}} '{}/{{}}[Q=92]'",
                  (pasta_peer().raiz / "fotos").string(), nucleo::nucleos(), saida.string());
  const Medida m = medir(RUSAGE_CHILDREN, [&] {
    const int rc = std::system(comando.c_str());
    return rc == 0 && std::distance(fs::directory_iterator(saida), fs::directory_iterator()) == FOTOS_PEER;
  });
  std::error_code ec;
  fs::remove_all(saida, ec);
  return m;
}

// Ours with photos worked on together, ours one at a time (as before), and
// the peer, in turns so that a busy spell of the machine falls on all three.
// The counters give photos per minute and cores busy of each, and the ratio
// of our time to the peer's (below 1: faster).
void BM_Lote32x24MP_ContraVips(benchmark::State& st) {
  if (std::system("vips --version > /dev/null 2>&1") != 0) {
    st.SkipWithError("the vips command (libvips-tools) is missing");
    return;
  }
  (void)pasta_peer();
  if (nosso_lote(0).s < 0 || vips_xargs().s < 0) {
    st.SkipWithError("a first pass failed");
    return;
  }
  std::vector<Medida> juntas, uma, vips;
  for (auto _ : st) {
    juntas.push_back(nosso_lote(0));
    uma.push_back(nosso_lote(1));
    vips.push_back(vips_xargs());
    if (juntas.back().s < 0 || uma.back().s < 0 || vips.back().s < 0) {
      st.SkipWithError("a pass failed");
      return;
    }
  }
  const auto mediana = [](std::vector<Medida> v) {
    std::sort(v.begin(), v.end(), [](const Medida& a, const Medida& b) { return a.s < b.s; });
    return v[v.size() / 2];
  };
  const Medida j = mediana(juntas), u = mediana(uma), v = mediana(vips);
  st.counters["razao"] = j.s / v.s;
  st.counters["razao_uma_por_vez"] = u.s / v.s;
  st.counters["fotos_por_min"] = FOTOS_PEER * 60.0 / j.s;
  st.counters["fotos_por_min_uma_por_vez"] = FOTOS_PEER * 60.0 / u.s;
  st.counters["fotos_por_min_vips"] = FOTOS_PEER * 60.0 / v.s;
  st.counters["nucleos_ocupados"] = j.nucleos;
  st.counters["nucleos_ocupados_uma_por_vez"] = u.nucleos;
  st.counters["nucleos_ocupados_vips"] = v.nucleos;
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
}
BENCHMARK(BM_Lote32x24MP_ContraVips)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// Each stage of one photo on its own, as the batch runs it.
struct UmaFoto {
  fs::path original = pasta().fotos[0];
  std::vector<std::uint8_t> bytes;
  restauro::FotoAberta aberta;
  restauro::ResultadoFoto restaurada;
  std::vector<std::uint8_t> jpeg;
  UmaFoto() {
    std::ifstream f(original, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    aberta = *restauro::abrir_foto(bytes);
    restauro::Motor motor;
    restauro::Parar parar{false};
    restaurada = *restauro::restaurar_foto(motor, aberta.imagem, classicos(), parar, {});
    jpeg = *restauro::gravar_jpeg(
        restaurada.imagem, 95, restauro::montar_xmp(nucleo::VERSAO, "scan_0.jpg", restaurada.passos), std::nullopt);
  }
};

UmaFoto& uma() {
  static UmaFoto u;
  return u;
}

void BM_Etapa_Hash(benchmark::State& st) {
  (void)uma();  // built before the clock starts
  for (auto _ : st) benchmark::DoNotOptimize(nucleo::hash_original(uma().original));
}
BENCHMARK(BM_Etapa_Hash)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Etapa_LerEAbrir(benchmark::State& st) {
  (void)uma();  // built before the clock starts
  for (auto _ : st) {
    std::ifstream f(uma().original, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto a = restauro::abrir_foto(b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Etapa_LerEAbrir)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Etapa_Correcoes(benchmark::State& st) {
  (void)uma();  // built before the clock starts
  restauro::Motor motor;
  restauro::Parar parar{false};
  for (auto _ : st) {
    auto r = restauro::restaurar_foto(motor, uma().aberta.imagem, classicos(), parar, {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Etapa_Correcoes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Etapa_CodificarJpeg95(benchmark::State& st) {
  (void)uma();  // built before the clock starts
  const std::string xmp = restauro::montar_xmp(nucleo::VERSAO, "scan_0.jpg", uma().restaurada.passos);
  for (auto _ : st) benchmark::DoNotOptimize(restauro::gravar_jpeg(uma().restaurada.imagem, 95, xmp, std::nullopt));
}
BENCHMARK(BM_Etapa_CodificarJpeg95)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Etapa_Gravar(benchmark::State& st) {
  (void)uma();  // built before the clock starts
  const fs::path destino = pasta().raiz / "gravar";
  fs::create_directories(destino);
  for (auto _ : st) {
    auto r = restauro::gravar_arquivo_novo(destino, "scan - restored", "jpg", uma().jpeg);
    st.PauseTiming();
    fs::remove(*r);
    st.ResumeTiming();
  }
  fs::remove_all(destino);
}
BENCHMARK(BM_Etapa_Gravar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Etapa_FigurasRelatorio(benchmark::State& st) {
  (void)uma();  // built before the clock starts
  for (auto _ : st) {
    auto a = restauro::gravar_jpeg(restauro::reduzir(uma().aberta.imagem, 360), 85, std::nullopt, std::nullopt);
    auto d = restauro::gravar_jpeg(restauro::reduzir(uma().restaurada.imagem, 360), 85, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Etapa_FigurasRelatorio)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
