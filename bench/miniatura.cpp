// A 24-megapixel JPEG file, as the program's tasks take it: read and decoded
// (opening), and read, decoded, reduced to 320 and encoded (the thumbnail
// task), each inside a stretch of heavy work as the program marks it, side by
// side with libvips doing the same from the same file (vips_thumbnail, which
// is what the vipsthumbnail command runs, and a full decode into memory). The
// two sides run in turns in one run; the counters give the medians and the
// ratios. libvips is used here only, never in the program.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nucleo/memoria.hpp"
#include "nucleo/paralelo.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/imagem.hpp"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr std::uint32_t kLargura = 6000, kAltura = 4000;
constexpr int kVoltas = 7;

// A camera-like JPEG written row by row to a temporary file.
struct Arquivo {
  fs::path caminho;
  Arquivo() {
    std::string modelo = "/tmp/ormelle-bench-miniatura-XXXXXX";
    caminho = fs::path(::mkdtemp(modelo.data())) / "foto.jpg";
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    std::FILE* f = std::fopen(caminho.c_str(), "wb");
    if (!f) std::abort();
    jpeg_stdio_dest(&c, f);
    c.image_width = kLargura;
    c.image_height = kAltura;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> linha(kLargura * 3);
    std::mt19937 g(2);
    while (c.next_scanline < kAltura) {
      const std::uint32_t y = c.next_scanline;
      for (std::uint32_t x = 0; x < kLargura; ++x) {
        linha[x * 3] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.003) + (g() & 15));
        linha[x * 3 + 1] = static_cast<std::uint8_t>(128 + 100 * std::cos(y * 0.004));
        linha[x * 3 + 2] = static_cast<std::uint8_t>(((x / 40) ^ (y / 40)) & 1 ? 200 : 60);
      }
      JSAMPROW p = linha.data();
      jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
  }
  ~Arquivo() {
    std::error_code ec;
    fs::remove_all(caminho.parent_path(), ec);
  }
};

const fs::path& arquivo() {
  static const Arquivo a;
  return a.caminho;
}

void iniciar_vips() {
  static const bool feito = [] {
    if (VIPS_INIT("bench")) std::abort();
    vips_concurrency_set(static_cast<int>(nucleo::nucleos()));
    vips_cache_set_max(0);
    return true;
  }();
  (void)feito;
}

bool abrir_nosso() {
  const nucleo::TrabalhoPesado pesado;
  auto bytes = nucleo::ler_arquivo(arquivo());
  if (!bytes) return false;
  auto foto = restauro::abrir_foto(*bytes);
  benchmark::DoNotOptimize(foto);
  return foto.has_value();
}

bool miniatura_nossa() {
  const nucleo::TrabalhoPesado pesado;
  auto bytes = nucleo::ler_arquivo(arquivo());
  if (!bytes) return false;
  auto foto = restauro::abrir_foto(*bytes);
  if (!foto) return false;
  auto jpeg = restauro::gerar_miniatura(foto->imagem);
  benchmark::DoNotOptimize(jpeg);
  return jpeg.has_value();
}

bool abrir_vips() {
  VipsImage* im = vips_image_new_from_file(arquivo().c_str(), nullptr);
  if (!im) return false;
  std::size_t n = 0;
  void* mem = vips_image_write_to_memory(im, &n);
  benchmark::DoNotOptimize(mem);
  g_free(mem);
  g_object_unref(im);
  return mem != nullptr;
}

bool miniatura_vips() {
  VipsImage* im = nullptr;
  if (vips_thumbnail(arquivo().c_str(), &im, 320, nullptr)) return false;
  void* buf = nullptr;
  std::size_t n = 0;
  const bool ok = vips_jpegsave_buffer(im, &buf, &n, "Q", 85, nullptr) == 0;
  benchmark::DoNotOptimize(buf);
  g_free(buf);
  g_object_unref(im);
  return ok;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Ours and the peer in turns. Each side's first pass is left out: it warms
// the program's memory once, as the first photo of a session does.
void lado_a_lado(benchmark::State& st, bool (*nosso)(), bool (*par)()) {
  iniciar_vips();
  (void)arquivo();
  if (!nosso() || !par()) {
    st.SkipWithError("a first pass failed");
    return;
  }
  std::vector<double> nos, vips;
  auto medir = [](bool (*fn)(), std::vector<double>& v) {
    const auto t0 = Relogio::now();
    const bool ok = fn();
    v.push_back(std::chrono::duration<double>(Relogio::now() - t0).count());
    return ok;
  };
  for (auto _ : st) {
    for (int i = 0; i < kVoltas; ++i) {
      if (!medir(nosso, nos) || !medir(par, vips)) st.SkipWithError("a pass failed");
    }
    st.SetIterationTime(mediana(nos));
  }
  st.counters["nosso_ms"] = mediana(nos) * 1e3;
  st.counters["vips_ms"] = mediana(vips) * 1e3;
  st.counters["razao"] = mediana(nos) / mediana(vips);
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
}

void BM_Miniatura24MPContraVipsthumbnail(benchmark::State& st) { lado_a_lado(st, miniatura_nossa, miniatura_vips); }
BENCHMARK(BM_Miniatura24MPContraVipsthumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Abrir24MPContraVips(benchmark::State& st) { lado_a_lado(st, abrir_nosso, abrir_vips); }
BENCHMARK(BM_Abrir24MPContraVips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
