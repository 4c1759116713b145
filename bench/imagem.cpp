#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "jpeg_24mp.hpp"
#include "nucleo/paralelo.hpp"
#include "pico.hpp"
#include "restauro/imagem.hpp"
#include "vips.hpp"

namespace {

constexpr std::uint32_t LARGURA = 6000, ALTURA = 4000, LADO = 1024;

const restauro::Imagem& grande() {
  static const restauro::Imagem im = [] {
    restauro::Imagem r(LARGURA, ALTURA);
    std::mt19937 g(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Smooth content with some noise, like a scan.
    for (std::uint32_t y = 0; y < ALTURA; ++y)
      for (std::uint32_t x = 0; x < LARGURA; ++x) {
        float* p = r.pixel(x, y);
        p[0] = 0.5f + 0.4f * std::sin(x * 0.01f) + 0.05f * u(g);
        p[1] = 0.5f + 0.4f * std::cos(y * 0.013f);
        p[2] = 0.3f + 0.2f * u(g);
      }
    return r;
  }();
  return im;
}

void BM_ReduzirLanczos3(benchmark::State& st) {
  const auto& im = grande();
  for (auto _ : st) {
    restauro::Imagem r = restauro::reduzir(im, LADO);
    benchmark::DoNotOptimize(r.dados.data());
  }
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
}
BENCHMARK(BM_ReduzirLanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 24 MP to 8-bit RGB, as every encode does first.
void BM_ParaRgb8(benchmark::State& st) {
  const auto& im = grande();
  for (auto _ : st) {
    restauro::Imagem8 r = restauro::para_rgb8(im);
    benchmark::DoNotOptimize(r.dados.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) *
                       static_cast<std::int64_t>(im.dados.size() * sizeof(float)));
}
BENCHMARK(BM_ParaRgb8)->Unit(benchmark::kMillisecond)->UseRealTime();

// gap = 0 turns off libvips' box pre-shrink, so it runs the same full
// Lanczos3 as ours; the default (gap 2) box-shrinks first and is cheaper.
void BM_VipsResizeLanczos3(benchmark::State& st) {
  bench::iniciar_vips();
  const auto& im = grande();
  const double escala = static_cast<double>(LADO) / LARGURA;
  const double gap = static_cast<double>(st.range(0));
  for (auto _ : st) {
    VipsImage* in = vips_image_new_from_memory(im.dados.data(), im.dados.size() * sizeof(float), LARGURA, ALTURA, 3,
                                               VIPS_FORMAT_FLOAT);
    VipsImage* out = nullptr;
    if (vips_resize(in, &out, escala, "kernel", VIPS_KERNEL_LANCZOS3, "gap", gap, nullptr)) std::abort();
    std::size_t n = 0;
    void* mem = vips_image_write_to_memory(out, &n);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    g_object_unref(out);
    g_object_unref(in);
  }
  st.counters["threads"] = static_cast<double>(vips_concurrency_get());
}
BENCHMARK(BM_VipsResizeLanczos3)->Arg(0)->Arg(2)->ArgName("gap")->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Opening a 24-megapixel JPEG and making its thumbnail -------------------

// The camera-like 24-megapixel JPEG that the thumbnail benchmark opens too.
const std::vector<std::uint8_t>& jpeg_24mp() {
  static const std::vector<std::uint8_t> bytes = bench::jpeg_camera_24mp();
  return bytes;
}

// Peak memory of one opening plus thumbnail. Measured during static
// initialisation, before any pool or libvips thread exists.
double medir_pico_mib() {
  const auto& j = jpeg_24mp();
  return bench::pico_mib_em_filho([&] {
    auto foto = restauro::abrir_foto({j.data(), j.size()});
    return foto && restauro::gerar_miniatura(foto->imagem).has_value();
  });
}
const double PICO_MIB = medir_pico_mib();

void BM_AbrirEMiniatura24MP(benchmark::State& st) {
  const auto& j = jpeg_24mp();
  for (auto _ : st) {
    auto foto = restauro::abrir_foto({j.data(), j.size()});
    if (!foto) st.SkipWithError(foto.error().c_str());
    auto mini = restauro::gerar_miniatura(foto->imagem);
    benchmark::DoNotOptimize(mini);
  }
  st.counters["jpeg_MiB"] = static_cast<double>(j.size()) / (1 << 20);
  st.counters["pico_MiB"] = PICO_MIB;
  // What the opening may hold at once: the float image and one 8-bit copy.
  st.counters["limite_MiB"] = static_cast<double>(bench::LARGURA_24MP) * bench::ALTURA_24MP * (12 + 3) / (1 << 20);
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
}
BENCHMARK(BM_AbrirEMiniatura24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
