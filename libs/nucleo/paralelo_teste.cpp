#include "nucleo/paralelo.hpp"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Paralelo, CobreCadaIndiceUmaVez) {
  for (std::size_t n : {0u, 1u, 7u, 1000u, 100003u}) {
    std::vector<std::atomic<int>> vistos(n);
    nucleo::paralelo(n, [&](std::size_t ini, std::size_t fim) {
      for (std::size_t i = ini; i < fim; ++i) vistos[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(vistos[i].load(), 1) << "n=" << n << " i=" << i;
  }
}

TEST(Paralelo, ChamadasAninhadasTerminam) {
  std::atomic<std::size_t> soma{0};
  nucleo::paralelo(64, [&](std::size_t ini, std::size_t fim) {
    for (std::size_t i = ini; i < fim; ++i)
      nucleo::paralelo(100, [&](std::size_t a, std::size_t b) { soma.fetch_add(b - a); });
  });
  EXPECT_EQ(soma.load(), 6400u);
}

TEST(Paralelo, BlocosRespeitamOGrao) {
  std::atomic<bool> pequeno{false};
  nucleo::paralelo(
      1000,
      [&](std::size_t ini, std::size_t fim) {
        if (fim != 1000 && fim - ini < 100) pequeno = true;
      },
      100);
  EXPECT_FALSE(pequeno.load());
}

TEST(Paralelo, ExcecaoDeUmBlocoVoltaParaQuemChamou) {
  if (nucleo::nucleos() < 2) GTEST_SKIP() << "um núcleo só: nenhum bloco roda fora de quem chamou";
  // Every block on a helper thread fails; the caller's own blocks wait until
  // one has, so that the failure surely happens away from the caller.
  const auto chamador = std::this_thread::get_id();
  std::atomic<bool> falhou{false};
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  EXPECT_THROW(nucleo::paralelo(1000,
                                [&](std::size_t, std::size_t) {
                                  if (std::this_thread::get_id() != chamador) {
                                    falhou = true;
                                    throw std::bad_alloc();
                                  }
                                  while (!falhou && std::chrono::steady_clock::now() < prazo)
                                    std::this_thread::yield();
                                }),
               std::bad_alloc);
  EXPECT_TRUE(falhou.load());
  // The threads are still there and the next loop covers everything.
  std::atomic<std::size_t> soma{0};
  nucleo::paralelo(100003, [&](std::size_t ini, std::size_t fim) { soma.fetch_add(fim - ini); });
  EXPECT_EQ(soma.load(), 100003u);
}

// The core count follows the affinity mask (as `taskset` sets it), not the
// machine's processor count. Checked in a fresh process, where the count has
// not been read yet, restricted to its first two usable cores.
TEST(Paralelo, NucleosSeguemAMascaraDeAfinidade) {
  cpu_set_t todos;
  CPU_ZERO(&todos);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(todos), &todos), 0);
  if (CPU_COUNT(&todos) < 3) GTEST_SKIP() << "fewer than 3 cores";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cpu_set_t dois;
        CPU_ZERO(&dois);
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
          if (CPU_ISSET(c, &todos)) {
            CPU_SET(c, &dois);
            ++n;
          }
        if (::sched_setaffinity(0, sizeof(dois), &dois) != 0) std::_Exit(2);
        if (nucleo::nucleos() != 2) std::_Exit(3);
        std::atomic<std::size_t> soma{0};
        nucleo::paralelo(1000, [&](std::size_t ini, std::size_t fim) { soma.fetch_add(fim - ini); });
        std::_Exit(soma.load() == 1000 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
