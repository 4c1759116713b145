// The 24-megapixel camera-like JPEG opened from memory as it is (no profile)
// and with an Adobe RGB profile in its APP2 segments, which converts every
// pixel to sRGB: the two in turns in one run; `razao` is the cost of the
// conversion (tagged over untagged). Whether untagged files stay as fast as
// before shows in miniatura's BM_Abrir24MPContraVips, against libvips.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "jpeg_24mp.hpp"
#include "restauro/imagem.hpp"
#include "teste/perfis_icc.hpp"
#include "vips.hpp"

namespace {

constexpr int VOLTAS = 9;

struct Arquivos {
  std::vector<std::uint8_t> sem = bench::jpeg_camera_24mp();
  std::vector<std::uint8_t> com = amostras::jpeg_com_perfil(sem, amostras::perfil_adobe_rgb());
};

const Arquivos& arquivos() {
  static const Arquivos a;
  return a;
}

bool abrir(const std::vector<std::uint8_t>& b) {
  auto foto = restauro::abrir_foto({b.data(), b.size()});
  benchmark::DoNotOptimize(foto);
  return foto.has_value();
}

void BM_Abrir24MPComPerfilContraSemPerfil(benchmark::State& st) {
  const Arquivos& a = arquivos();
  bench::em_turnos(
      st, VOLTAS, "sem_perfil_ms", [&] { return bench::cronometrar([&] { return abrir(a.com); }); },
      [&] { return bench::cronometrar([&] { return abrir(a.sem); }); });
}
BENCHMARK(BM_Abrir24MPComPerfilContraSemPerfil)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
