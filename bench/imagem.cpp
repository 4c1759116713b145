#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <random>

#include "nucleo/paralelo.hpp"
#include "restauro/imagem.hpp"

namespace {

constexpr std::uint32_t kLargura = 6000, kAltura = 4000, kLado = 1024;

const restauro::Imagem& grande() {
  static const restauro::Imagem im = [] {
    restauro::Imagem r(kLargura, kAltura);
    std::mt19937 g(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Smooth content with some noise, like a scan.
    for (std::uint32_t y = 0; y < kAltura; ++y)
      for (std::uint32_t x = 0; x < kLargura; ++x) {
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
    restauro::Imagem r = restauro::reduzir(im, kLado);
    benchmark::DoNotOptimize(r.dados.data());
  }
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
}
BENCHMARK(BM_ReduzirLanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();

// gap = 0 turns off libvips' box pre-shrink, so it runs the same full
// Lanczos3 as ours; the default (gap 2) box-shrinks first and is cheaper.
void BM_VipsResizeLanczos3(benchmark::State& st) {
  static const bool iniciado = [] {
    if (VIPS_INIT("bench")) std::abort();
    vips_concurrency_set(static_cast<int>(nucleo::nucleos()));
    vips_cache_set_max(0);
    return true;
  }();
  (void)iniciado;
  const auto& im = grande();
  const double escala = static_cast<double>(kLado) / kLargura;
  const double gap = static_cast<double>(st.range(0));
  for (auto _ : st) {
    VipsImage* in = vips_image_new_from_memory(im.dados.data(), im.dados.size() * sizeof(float),
                                               kLargura, kAltura, 3, VIPS_FORMAT_FLOAT);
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

}  // namespace
