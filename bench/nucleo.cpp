// Message formatting and file hashing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nucleo/frases.hpp"
#include "nucleo/hash.hpp"

namespace {

void frase_plural(benchmark::State& estado) {
  const nucleo::Args args = {{"n", 3}, {"qtd", "3"}};
  // Called once before the timed loop so that building the bundles is not counted in the measured
  // calls.
  benchmark::DoNotOptimize(nucleo::frase_em("pt-BR", "rel-restauradas", args));  // builds the bundles
  for (auto _ : estado) benchmark::DoNotOptimize(nucleo::frase_em("pt-BR", "rel-restauradas", args));
}
BENCHMARK(frase_plural);

const char* const ARQUIVO = "/tmp/ormelle-bench-256m.bin";
constexpr std::size_t TAMANHO = 256u << 20;

void criar_arquivo(const benchmark::State&) {
  std::vector<unsigned char> bloco(1u << 20);
  // Fills one 1 MiB block that the loop below writes 256 times.
  for (std::size_t i = 0; i < bloco.size(); ++i) bloco[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
  std::FILE* f = std::fopen(ARQUIVO, "wb");
  if (!f) return;
  for (std::size_t feito = 0; feito < TAMANHO; feito += bloco.size()) {
    // Stamps the block's index into its first byte so that no two blocks are identical. For
    // example, at feito = 2 << 20 the byte is 2, and the last index, 255, still fits in a byte.
    bloco[0] = static_cast<unsigned char>(feito >> 20);
    std::fwrite(bloco.data(), 1, bloco.size(), f);
  }
  std::fclose(f);
}

void apagar_arquivo(const benchmark::State&) {
  // Setting ORMELLE_BENCH_MANTER keeps the file for later runs.
  if (!std::getenv("ORMELLE_BENCH_MANTER")) std::remove(ARQUIVO);
}

void sha256_256mib(benchmark::State& estado) {
  for (auto _ : estado) {
    auto h = nucleo::sha256_arquivo(ARQUIVO);
    if (!h) {
      estado.SkipWithError(h.error().texto().c_str());
      break;
    }
    benchmark::DoNotOptimize(h);
  }
  // For example, 4 iterations count 4 × 256 MiB = 1 GiB, which gives the reported throughput.
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * TAMANHO));
}
BENCHMARK(sha256_256mib)->Setup(criar_arquivo)->Teardown(apagar_arquivo)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
