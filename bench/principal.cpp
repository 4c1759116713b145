// The one entry of every benchmark program: the program's own memory set-up
// comes first, so that the figures are those the program gets (kept memory,
// huge pages) and not those of fresh pages on every pass.
#include <benchmark/benchmark.h>

#include "nucleo/memoria.hpp"

namespace {

// Before any other static object of the program is built: some benchmark
// files build their inputs (and fork to measure peaks) during static
// initialisation, and the set-up may start the program over.
[[gnu::constructor(101)]] void preparar() { nucleo::reter_memoria(); }

}  // namespace

int main(int argc, char** argv) {
  nucleo::reter_memoria();  // already done by preparar(); kept so that the order never depends on it
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("paginas_grandes", nucleo::paginas_grandes_ativas() ? "sim" : "nao");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
