// A run on a network of real weight keeps the cores busy: ONNX Runtime's
// threads are those the process may use, not the library's own guess.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "nucleo/paralelo.hpp"
#include "restauro/rede.hpp"
#include "teste/redes.hpp"

namespace restauro {
namespace {

using Relogio = std::chrono::steady_clock;

double segundos_de_cpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Cores kept busy while `f` runs: process CPU time over wall time.
template <typename F>
double nucleos_ocupados(F&& f) {
  const double cpu0 = segundos_de_cpu();
  const auto t0 = Relogio::now();
  f();
  const double parede = std::chrono::duration<double>(Relogio::now() - t0).count();
  return (segundos_de_cpu() - cpu0) / parede;
}

TEST(Sessao, UmaRodadaOcupaPeloMenosMetadeDosNucleos) {
  const std::size_t nucleos = nucleo::nucleos();
  if (nucleos < 4) GTEST_SKIP() << "only " << nucleos << " cores";
  auto onnx = garantir_onnx();
  ASSERT_TRUE(onnx) << onnx.error();
  // Ten 3x3 convolutions of 64 channels on a 512-pixel tile.
  auto sessao = criar_sessao(*onnx, teste::variante_teste("convolucoes.onnx"), false);
  ASSERT_TRUE(sessao) << sessao.error();
  auto rodar = [&] {
    std::vector<Tensor> entradas;
    entradas.push_back(Tensor{{1, 3, 512, 512}, std::vector<float>(3 * 512 * 512, 0.5f)});
    auto r = (*sessao)->rodar(std::move(entradas));
    ASSERT_TRUE(r) << r.error();
  };
  rodar();  // the first run sets up the session's memory

  // The machine may be shared: next to each run, the engine's own pool spins
  // for a moment to show how many cores the process gets now, and the run
  // must keep at least half of those busy. The best of a few tries counts.
  double melhor_rodada = 0, disponiveis = 0;
  for (int k = 0; k < 5; ++k) {
    const double agora = std::min(static_cast<double>(nucleos), nucleos_ocupados([&] {
                                    const auto fim = Relogio::now() + std::chrono::milliseconds(150);
                                    nucleo::paralelo(nucleos, [&](std::size_t, std::size_t) {
                                      while (Relogio::now() < fim) {
                                      }
                                    });
                                  }));
    const double rodada = nucleos_ocupados(rodar);
    if (rodada / agora > melhor_rodada / std::max(disponiveis, 1e-9)) {
      melhor_rodada = rodada;
      disponiveis = agora;
    }
    if (melhor_rodada >= disponiveis / 2) break;
  }
  if (disponiveis < 2.5) GTEST_SKIP() << "the machine leaves this process " << disponiveis << " cores";
  EXPECT_GE(melhor_rodada, disponiveis / 2) << "cores busy during a run, of " << disponiveis << " available";
}

}  // namespace
}  // namespace restauro
