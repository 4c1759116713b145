// Run as is for all cores, and under `taskset -c 0` for one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "nucleo/paralelo.hpp"
#include "restauro/classico.hpp"

namespace {

using namespace restauro;

// Every full-size image here is 6000 x 4000; contar credits each iteration with these 24 million
// pixels, even when the timed stage works on a reduced copy.
constexpr std::uint32_t LARGURA = 6000, ALTURA = 4000;

// Scales all three channels by 0.3 inside the half-open box [x0, x1) x [y0, y1); callers must keep
// the box within the image, as pixel is called without a range check.
void escurecer(Imagem& im, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) im.pixel(x, y)[c] *= 0.3f;
}

// A scan: smooth picture with grain, a dark mount band around it, a few hairs
// and dust specks.
const Imagem& foto() {
  // Built once on the first call and shared by every benchmark; seed 1 makes the grain the same on
  // each run.
  static const Imagem im = [] {
    Imagem r(LARGURA, ALTURA);
    std::mt19937 g(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::uint32_t y = 0; y < ALTURA; ++y)
      for (std::uint32_t x = 0; x < LARGURA; ++x) {
        float* p = r.pixel(x, y);
        // One draw in 0..0.03 goes to all three channels, so the grain shifts brightness but not
        // hue.
        const float grao = 0.03f * u(g);
        p[0] = 0.45f + 0.3f * std::sin(x * 0.002f) + grao;
        p[1] = 0.4f + 0.3f * std::cos(y * 0.0017f) + grao;
        p[2] = 0.35f + 0.2f * std::sin((x + y) * 0.001f) + grao;
      }
    // Runs after the picture is drawn so the band replaces it: any pixel within 40 of an edge
    // becomes a flat 0.03 grey.
    for (std::uint32_t y = 0; y < ALTURA; ++y)
      for (std::uint32_t x = 0; x < LARGURA; ++x)
        if (x < 40 || y < 40 || x >= LARGURA - 40 || y >= ALTURA - 40) {
          float* p = r.pixel(x, y);
          p[0] = p[1] = p[2] = 0.03f;
        }
    // Six hairs, each 1200 wide and 4 tall, stepping 700 right and 500 down; the last (i = 5)
    // covers x 4000..5200 and y 2800..2804, inside the picture.
    for (std::uint32_t i = 0; i < 6; ++i) escurecer(r, 500 + 700 * i, 300 + 500 * i, 1700 + 700 * i, 304 + 500 * i);
    for (std::uint32_t i = 0; i < 40; ++i) {
      // The moduli keep x in 200..5799 and y in 200..3799, so a 6 x 6 speck stays inside 6000 x
      // 4000; for example, i = 1 gives x = 1437, y = 1029.
      const std::uint32_t x = 200 + (i * 1237) % 5600, y = 200 + (i * 829) % 3600;
      escurecer(r, x, y, x + 6, y + 6);
    }
    return r;
  }();
  return im;
}

void contar(benchmark::State& st) {
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
  // kIsRate divides by the elapsed time; for example, 10 iterations in 2 s give 24 x 10 / 2 = 120
  // Mpx/s.
  st.counters["Mpx/s"] =
      benchmark::Counter(double(LARGURA) * ALTURA * 1e-6 * double(st.iterations()), benchmark::Counter::kIsRate);
}

// Floor of every full-size pass: a fresh 24-megapixel image (288 MB), whose
// pages the system hands over on first touch.
void BM_NovaImagem(benchmark::State& st) {
  for (auto _ : st) {
    Imagem r(LARGURA, ALTURA);
    benchmark::DoNotOptimize(r.dados.data());
  }
  contar(st);
}
BENCHMARK(BM_NovaImagem)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedirColorido(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(medir_colorido(foto()));
  contar(st);
}
BENCHMARK(BM_MedirColorido)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedirBorda(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(medir_borda(foto()));
  contar(st);
}
BENCHMARK(BM_MedirBorda)->Unit(benchmark::kMillisecond)->UseRealTime();

// Worst case: a blank sheet walks a quarter of every side.
void BM_MedirBordaFolhaBranca(benchmark::State& st) {
  static const Imagem branca = [] {
    Imagem r(LARGURA, ALTURA);
    std::fill(r.dados.begin(), r.dados.end(), 1.0f);
    return r;
  }();
  for (auto _ : st) benchmark::DoNotOptimize(medir_borda(branca));
  contar(st);
}
BENCHMARK(BM_MedirBordaFolhaBranca)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorrigirContraste(benchmark::State& st) {
  for (auto _ : st) {
    Imagem r = corrigir_contraste(foto(), 1.0f);
    benchmark::DoNotOptimize(r.dados.data());
  }
  contar(st);
}
BENCHMARK(BM_CorrigirContraste)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorrigirCor(benchmark::State& st) {
  for (auto _ : st) {
    Imagem r = corrigir_cor(foto(), 1.0f);
    benchmark::DoNotOptimize(r.dados.data());
  }
  contar(st);
}
BENCHMARK(BM_CorrigirCor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoverTom(benchmark::State& st) {
  for (auto _ : st) {
    Imagem r = remover_tom(foto());
    benchmark::DoNotOptimize(r.dados.data());
  }
  contar(st);
}
BENCHMARK(BM_RemoverTom)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MascaraRiscos(benchmark::State& st) {
  for (auto _ : st) {
    // Fails the run when the returned mask tests false, so a photo that yields no mask is never
    // reported as a fast one.
    auto m = mascara_riscos(foto(), {});
    if (!m) st.SkipWithError("no mask");
    benchmark::DoNotOptimize(m);
  }
  contar(st);
}
BENCHMARK(BM_MascaraRiscos)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mask's split: the two reductions, the filters of both scales, one
// attempt (candidates, density, components, verdicts), and the final dilation
// and resize to the photo's size.
const Imagem& reduzida(std::uint32_t lado) {
  // Both reductions are made on the first call and kept for the run; any side other than 1600
  // returns the 800 one.
  static const Imagem fina = reduzir(foto(), 1600);
  static const Imagem grossa = reduzir(fina, 800);
  return lado == 1600 ? fina : grossa;
}

// As the mask makes them: the photo read once, the coarse scale reduced from
// the fine one.
void BM_RiscosReducoes(benchmark::State& st) {
  for (auto _ : st) {
    Imagem a = reduzir(foto(), 1600);
    Imagem b = reduzir(a, 800);
    benchmark::DoNotOptimize(a.dados.data());
    benchmark::DoNotOptimize(b.dados.data());
  }
  contar(st);
}
BENCHMARK(BM_RiscosReducoes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RiscosFiltros(benchmark::State& st) {
  for (auto _ : st) {
    auto a = etapas_riscos::preparar_escala(reduzida(1600), 1600, 3);
    auto b = etapas_riscos::preparar_escala(reduzida(800), 800, 5);
    benchmark::DoNotOptimize(a.media.data());
    benchmark::DoNotOptimize(b.media.data());
  }
  contar(st);
}
BENCHMARK(BM_RiscosFiltros)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RiscosComponentes(benchmark::State& st) {
  // Prepared once, outside the loop, with the same arguments as BM_RiscosFiltros, so only aceitar
  // is timed on the inputs the filter benchmark produces.
  static const auto fina = etapas_riscos::preparar_escala(reduzida(1600), 1600, 3);
  static const auto grossa = etapas_riscos::preparar_escala(reduzida(800), 800, 5);
  std::uint64_t total = 0;
  for (auto _ : st) {
    auto a = etapas_riscos::aceitar(fina, grossa, 4.0f, {});
    total = a.total;
    benchmark::DoNotOptimize(a.mapa.data());
  }
  // Reports the count from the last iteration; each iteration uses the same inputs.
  st.counters["accepted"] = static_cast<double>(total);
  contar(st);
}
BENCHMARK(BM_RiscosComponentes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RiscosAmpliar(benchmark::State& st) {
  static const auto aceitos = [] {
    auto fina = etapas_riscos::preparar_escala(reduzida(1600), 1600, 3);
    auto grossa = etapas_riscos::preparar_escala(reduzida(800), 800, 5);
    return etapas_riscos::aceitar(fina, grossa, 4.0f, {});
  }();
  // finalizar gets the fine scale's size and the photo's size, so it enlarges the accepted map
  // from the 1600 reduction back to 6000 x 4000.
  const std::uint32_t fw = reduzida(1600).largura, fh = reduzida(1600).altura;
  for (auto _ : st) {
    Mascara m = etapas_riscos::finalizar(aceitos.mapa, fw, fh, LARGURA, ALTURA);
    benchmark::DoNotOptimize(m.dados.data());
  }
  contar(st);
}
BENCHMARK(BM_RiscosAmpliar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
