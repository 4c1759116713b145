#pragma once
// Timing the program side by side with libvips, the peer these benchmarks
// compare against. libvips is used here only, never in the program.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "nucleo/paralelo.hpp"

namespace bench {

// libvips on as many threads as the program uses, with no cache of results.
inline void iniciar_vips() {
  static const bool feito = [] {
    if (VIPS_INIT("bench")) std::abort();
    vips_concurrency_set(static_cast<int>(nucleo::nucleos()));
    vips_cache_set_max(0);
    return true;
  }();
  (void)feito;
}

inline double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds `fn` took, or -1 when it gave false.
template <class Fn>
double cronometrar(Fn&& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = fn();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ok ? s : -1.0;
}

// Ours and the peer in turns, `voltas` of each an iteration, so that a busy
// spell of the machine falls on both. Each gives the seconds it took, or a
// negative number when it failed. Each side's first pass is left out: it
// warms its memory, as the first photo of a session does. The counters give
// both medians (ours as nosso_ms, the peer's as `nome_par`) and their ratio.
template <class Nosso, class Par>
void em_turnos(benchmark::State& st, int voltas, const char* nome_par, Nosso&& nosso, Par&& par) {
  if (nosso() < 0 || par() < 0) {
    st.SkipWithError("a first pass failed");
    return;
  }
  std::vector<double> nos, dele;
  for (auto _ : st) {
    for (int i = 0; i < voltas; ++i) {
      const double a = nosso(), b = a < 0 ? -1.0 : par();
      if (a < 0 || b < 0) {
        st.SkipWithError("a pass failed");
        return;
      }
      nos.push_back(a);
      dele.push_back(b);
    }
    st.SetIterationTime(mediana(nos));
  }
  st.counters["nosso_ms"] = mediana(nos) * 1e3;
  st.counters[nome_par] = mediana(dele) * 1e3;
  st.counters["razao"] = mediana(nos) / mediana(dele);
  st.counters["threads"] = static_cast<double>(nucleo::nucleos());
}

}  // namespace bench
