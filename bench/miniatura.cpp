// A 24-megapixel JPEG file, as the program's tasks take it: read and decoded
// (opening), and read, decoded, reduced to 320 and encoded (the thumbnail
// task), each inside a stretch of heavy work as the program marks it, side by
// side with libvips doing the same from the same file (vips_thumbnail, which
// is what the vipsthumbnail command runs, and a full decode into memory). The
// two sides run in turns in one run; the counters give the medians and the
// ratios. libvips is used here only, never in the program.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "jpeg_24mp.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/imagem.hpp"
#include "restauro/lote.hpp"
#include "teste/temporaria.hpp"
#include "vips.hpp"

namespace {

namespace fs = std::filesystem;
constexpr int VOLTAS = 7;

// The camera-like JPEG in a temporary file.
struct Arquivo {
  nucleo::teste::Temporaria pasta{"ormelle-bench-miniatura"};
  fs::path caminho = pasta / "foto.jpg";
  Arquivo() {
    const std::vector<std::uint8_t> jpeg = bench::jpeg_camera_24mp();
    std::FILE* f = std::fopen(caminho.c_str(), "wb");
    if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size() || std::fclose(f) != 0) std::abort();
  }
};

const fs::path& arquivo() {
  static const Arquivo a;
  return a.caminho;
}

bool abrir_nosso() {
  const nucleo::TrabalhoPesado pesado;
  auto foto = restauro::abrir_arquivo_de_foto(arquivo());
  benchmark::DoNotOptimize(foto);
  return foto.has_value();
}

bool miniatura_nossa() {
  const nucleo::TrabalhoPesado pesado;
  auto foto = restauro::abrir_miniatura_de_arquivo(arquivo(), restauro::LADO_MINIATURA);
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

// Ours and the peer in turns, the file written before the first pass.
void lado_a_lado(benchmark::State& st, bool (*nosso)(), bool (*par)()) {
  bench::iniciar_vips();
  (void)arquivo();
  bench::em_turnos(
      st, VOLTAS, "vips_ms", [nosso] { return bench::cronometrar(nosso); },
      [par] { return bench::cronometrar(par); });
}

void BM_Miniatura24MPContraVipsthumbnail(benchmark::State& st) { lado_a_lado(st, miniatura_nossa, miniatura_vips); }
BENCHMARK(BM_Miniatura24MPContraVipsthumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Abrir24MPContraVips(benchmark::State& st) { lado_a_lado(st, abrir_nosso, abrir_vips); }
BENCHMARK(BM_Abrir24MPContraVips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
