#include "nucleo/paralelo.hpp"

#include <atomic>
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
  nucleo::paralelo(1000, [&](std::size_t ini, std::size_t fim) {
    if (fim != 1000 && fim - ini < 100) pequeno = true;
  }, 100);
  EXPECT_FALSE(pequeno.load());
}

}  // namespace
