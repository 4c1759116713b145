// The contrast correction of a 24-megapixel photo side by side with libvips'
// sRGB -> Lab -> sRGB round trip (vips_colourspace) on the same float picture,
// timed in turns in one run; the counters give both medians and their ratio.
// libvips is used here only, never in the program.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "restauro/classico.hpp"
#include "vips.hpp"

namespace {

using namespace restauro;
using Relogio = std::chrono::steady_clock;

constexpr std::uint32_t LARGURA = 6000, ALTURA = 4000;
constexpr int VOLTAS = 7;

// A faded scan: smooth picture with grain, slightly warm, with its values as
// an 8-bit file decodes to (k / 255), as most photos arrive; and the same
// with values between those steps, as after the AI steps.
Imagem fazer_foto(bool oito_bits) {
  {
    Imagem r(LARGURA, ALTURA);
    std::mt19937 g(3);
    std::uniform_real_distribution<float> u(0.0f, 0.04f);
    for (std::uint32_t y = 0; y < ALTURA; ++y)
      for (std::uint32_t x = 0; x < LARGURA; ++x) {
        float* p = r.pixel(x, y);
        const float v = 0.3f + 0.35f * std::sin(x * 0.0021f) * std::cos(y * 0.0017f) + u(g);
        p[0] = v * 1.06f + 0.02f;
        p[1] = v + 0.01f;
        p[2] = v * 0.9f;
      }
    if (oito_bits)
      for (float& c : r.dados)
        c = static_cast<float>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)) * (1.0f / 255.0f);
    return r;
  }
}

bool oito_bits = true;

const Imagem& foto() {
  static const Imagem de_8bits = fazer_foto(true);
  static const Imagem continua = fazer_foto(false);
  return oito_bits ? de_8bits : continua;
}

// The same picture on libvips' sRGB scale (0..255).
const std::vector<float>& foto_vips() {
  static std::vector<float> v;
  static const Imagem* de = nullptr;
  if (de != &foto()) {
    de = &foto();
    v.resize(foto().dados.size());
    std::transform(foto().dados.begin(), foto().dados.end(), v.begin(), [](float c) { return c * 255.0f; });
  }
  return v;
}

double ida_e_volta_vips() {
  const auto& dados = foto_vips();
  const auto t0 = Relogio::now();
  VipsImage* in =
      vips_image_new_from_memory(dados.data(), dados.size() * sizeof(float), LARGURA, ALTURA, 3, VIPS_FORMAT_FLOAT);
  VipsImage* srgb = nullptr;
  VipsImage* lab = nullptr;
  VipsImage* volta = nullptr;
  if (vips_copy(in, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) ||
      vips_colourspace(srgb, &lab, VIPS_INTERPRETATION_LAB, nullptr) ||
      vips_colourspace(lab, &volta, VIPS_INTERPRETATION_sRGB, nullptr))
    std::abort();
  std::size_t n = 0;
  void* mem = vips_image_write_to_memory(volta, &n);
  const auto t1 = Relogio::now();
  benchmark::DoNotOptimize(mem);
  g_free(mem);
  g_object_unref(volta);
  g_object_unref(lab);
  g_object_unref(srgb);
  g_object_unref(in);
  return std::chrono::duration<double>(t1 - t0).count();
}

// Ours and the peer in turns; the peer's time leaves out freeing its images.
template <class Nosso>
void lado_a_lado(benchmark::State& st, Nosso&& nosso) {
  oito_bits = st.range(0) != 0;
  bench::iniciar_vips();
  (void)foto();
  (void)foto_vips();
  bench::em_turnos(
      st, VOLTAS, "vips_Lab_ida_volta_ms",
      [&nosso] {
        return bench::cronometrar([&nosso] {
          nosso();
          return true;
        });
      },
      ida_e_volta_vips);
}

// Each case once on an 8-bit photo and once on a float one, timed by hand
// around ours and the peer alike.
void oito_bits_e_float(benchmark::internal::Benchmark* b) {
  b->ArgName("8bits")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

void BM_ContrasteContraVipsLab(benchmark::State& st) {
  lado_a_lado(st, [] {
    Imagem r = corrigir_contraste(foto(), 0.8f);
    benchmark::DoNotOptimize(r.dados.data());
  });
}
BENCHMARK(BM_ContrasteContraVipsLab)->Apply(oito_bits_e_float);

// The faded-colour step of colour photos, against the same peer figure.
void BM_CorContraVipsLab(benchmark::State& st) {
  lado_a_lado(st, [] {
    Imagem r = corrigir_cor(foto(), 0.8f);
    benchmark::DoNotOptimize(r.dados.data());
  });
}
BENCHMARK(BM_CorContraVipsLab)->Apply(oito_bits_e_float);

}  // namespace
