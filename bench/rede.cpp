// Session open time (processor; and with the DirectML attempt that fails
// first on this platform) and one run of each generated test network, of the
// ten-layer convolution stack and of the stand-ins of realistic cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "restauro/rede.hpp"
#include "teste/redes.hpp"

namespace {
using restauro::Tensor;

struct Caso {
  const char* id;
  const char* arquivo;
  std::vector<std::vector<std::int64_t>> formas;
};

const Caso CASOS[] = {
    {"lama-big", "lama_fp32.onnx", {{1, 3, 512, 512}, {1, 1, 512, 512}}},
    {"yunet-2023mar", "face_detection_yunet_2023mar.onnx", {{1, 3, 640, 640}}},
    {"gfpgan-1.4", "GFPGANv1.4.onnx", {{1, 3, 512, 512}}},
    {"ddcolor-tiny", "ddcolor.onnx", {{1, 3, 256, 256}}},
    {"realesrgan-x4plus", "real_esrgan_x4plus.onnx", {{1, 3, 128, 128}}},
};

// Networks heavy enough to need every core: the folder stands for the id.
const Caso PESADAS[] = {
    {"variantes", "convolucoes.onnx", {{1, 3, 512, 512}}},
    {"carga", "preencher.onnx", {{1, 3, 512, 512}, {1, 1, 512, 512}}},
    {"carga", "detector.onnx", {{1, 3, 640, 640}}},
    {"carga", "rosto.onnx", {{1, 3, 512, 512}}},
    {"carga", "colorir.onnx", {{1, 3, 256, 256}}},
    {"carga", "ampliar.onnx", {{1, 3, 128, 128}}},
};

restauro::Onnx onnx() {
  static const auto o = restauro::garantir_onnx();
  if (!o) {
    std::fprintf(stderr, "%s\n", o.error().c_str());
    std::exit(1);
  }
  return *o;
}

void BM_abrir(benchmark::State& estado, const Caso& c, bool tentar_dml) {
  const auto caminho = restauro::teste::rede_teste(c.id, c.arquivo);
  for (auto _ : estado) {
    if (tentar_dml) benchmark::DoNotOptimize(restauro::criar_sessao(onnx(), caminho, true));
    auto s = restauro::criar_sessao(onnx(), caminho, false);
    if (!s) estado.SkipWithError(s.error().c_str());
    benchmark::DoNotOptimize(s);
  }
}

void BM_rodar(benchmark::State& estado, const Caso& c) {
  auto s = restauro::criar_sessao(onnx(), restauro::teste::rede_teste(c.id, c.arquivo), false);
  if (!s) {
    estado.SkipWithError(s.error().c_str());
    return;
  }
  std::vector<Tensor> modelo;
  for (const auto& f : c.formas) {
    std::size_t n = 1;
    for (auto d : f) n *= static_cast<std::size_t>(d);
    modelo.push_back(Tensor{f, std::vector<float>(n, 0.5f)});
  }
  // The first run sets up the session's memory; it is not what a photo's
  // later tiles pay.
  if (auto r = (*s)->rodar(modelo); !r) {
    estado.SkipWithError(r.error().c_str());
    return;
  }
  for (auto _ : estado) {
    estado.PauseTiming();
    std::vector<Tensor> entradas = modelo;
    estado.ResumeTiming();
    auto r = (*s)->rodar(std::move(entradas));
    if (!r) estado.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}

const int registrados = [] {
  benchmark::RegisterBenchmark("garantir_onnx_primeira_vez", [](benchmark::State& e) {
    for (auto _ : e) benchmark::DoNotOptimize(onnx());
  })->Iterations(1);
  for (const Caso& c : CASOS) {
    benchmark::RegisterBenchmark((std::string("abrir/") + c.id).c_str(), BM_abrir, c, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("abrir_tentando_dml/") + c.id).c_str(), BM_abrir, c, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("rodar/") + c.id).c_str(), BM_rodar, c)->Unit(benchmark::kMillisecond);
  }
  for (const Caso& c : PESADAS)
    benchmark::RegisterBenchmark((std::string("rodar/") + c.id + "/" + c.arquivo).c_str(), BM_rodar, c)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2)
        ->UseRealTime();
  return 0;
}();

}  // namespace
