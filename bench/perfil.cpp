// The 24-megapixel camera-like JPEG opened from memory as it is (no profile)
// and with an Adobe RGB profile in its APP2 segments, which converts every
// pixel to sRGB: the two in turns in one run; `razao` is the cost of the
// conversion (tagged over untagged). Whether untagged files stay as fast as
// before shows in miniatura's BM_Abrir24MPContraVips, against libvips.
#include <benchmark/benchmark.h>

#include <cmath>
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

// A 24-megapixel CMYK JPEG (inks stored inverted, as Adobe writes them) with
// and without the CMYK profile of the tests (a table of 17 points a side to
// L*a*b*), which every pixel goes through: `razao` is the cost of the
// conversion.
struct ArquivosCmyk {
  std::vector<std::uint8_t> sem = amostras::jpeg_por_linhas(
      bench::LARGURA_24MP, bench::ALTURA_24MP, 4, amostras::OpcoesJpeg{.qualidade = 90, .cor = JCS_CMYK},
      [](std::uint32_t y, std::uint8_t* linha) {
        for (std::uint32_t x = 0; x < bench::LARGURA_24MP; ++x) {
          linha[x * 4] = static_cast<std::uint8_t>(128 + 120 * std::sin(x * 0.003));
          linha[x * 4 + 1] = static_cast<std::uint8_t>(128 + 120 * std::cos(y * 0.004));
          linha[x * 4 + 2] = static_cast<std::uint8_t>(((x / 40) ^ (y / 40)) & 1 ? 230 : 30);
          linha[x * 4 + 3] = static_cast<std::uint8_t>(255 - y * 255 / bench::ALTURA_24MP);
        }
      });
  std::vector<std::uint8_t> com = amostras::jpeg_com_perfil(sem, amostras::perfil_cmyk());
};

void BM_Abrir24MPCmykComPerfilContraSemPerfil(benchmark::State& st) {
  static const ArquivosCmyk a;
  bench::em_turnos(
      st, VOLTAS, "sem_perfil_ms", [&] { return bench::cronometrar([&] { return abrir(a.com); }); },
      [&] { return bench::cronometrar([&] { return abrir(a.sem); }); });
}
BENCHMARK(BM_Abrir24MPCmykComPerfilContraSemPerfil)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
