// Memory kept warm between heavy tasks.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <thread>
#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include "nucleo/memoria.hpp"

namespace {

TEST(Memoria, LimiteDaMemoriaRetida) {
  // One full-size working set, never more than a gigabyte.
  EXPECT_GE(nucleo::memoria_retida(), std::size_t{128} << 20);
  EXPECT_LE(nucleo::memoria_retida(), std::size_t{1} << 30);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(Memoria, OQueUmaTarefaLiberaFicaParaAProxima) { GTEST_SKIP() << "the sanitizer's allocator replaces malloc"; }
#else
TEST(Memoria, OQueUmaTarefaLiberaFicaParaAProxima) {
  // The heap as reter_memoria leaves it (without its restart for huge pages).
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  constexpr std::size_t TAMANHO = 96u << 20;
  ASSERT_LT(TAMANHO, nucleo::memoria_retida());
  {
    const nucleo::TrabalhoPesado pesado;
    std::vector<char> imagem(TAMANHO);
    std::memset(imagem.data(), 1, imagem.size());
  }
  // The last task has ended, and the memory it freed is still there.
  EXPECT_GE(mallinfo2().fordblks, TAMANHO);
}
#endif

TEST(Memoria, TarefasSobrepostasEmVariosFios) {
  // Tasks that start and end on several threads at once, some nested.
  std::vector<std::thread> fios;
  for (int f = 0; f < 8; ++f)
    fios.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        const nucleo::TrabalhoPesado a;
        std::vector<char> v(1u << 16, 1);
        const nucleo::TrabalhoPesado b;
        ASSERT_EQ(v[100], 1);
      }
    });
  for (auto& f : fios) f.join();
  const nucleo::TrabalhoPesado depois;  // a new one after all ended
}

using Resultado = std::expected<int, std::string>;

TEST(OuSemMemoria, SoAFaltaDeMemoriaViraOValorDeFalha) {
  const auto sem_memoria = [] { return Resultado(std::unexpected("sem memória")); };
  EXPECT_EQ(nucleo::ou_sem_memoria([] { return Resultado(7); }, sem_memoria), Resultado(7));
  EXPECT_EQ(nucleo::ou_sem_memoria([]() -> Resultado { throw std::bad_alloc(); }, sem_memoria),
            sem_memoria());
  // A vector asked for more than it can ever hold.
  EXPECT_EQ(nucleo::ou_sem_memoria(
                []() -> Resultado {
                  std::vector<double> v;
                  v.reserve(v.max_size() + 1);
                  return 0;
                },
                sem_memoria),
            sem_memoria());
  // Any other failure is not this one's business.
  EXPECT_THROW(nucleo::ou_sem_memoria([]() -> Resultado { throw std::runtime_error("x"); }, sem_memoria),
               std::runtime_error);
  EXPECT_THROW(nucleo::ou_sem_memoria([]() -> Resultado { throw std::out_of_range("x"); }, sem_memoria),
               std::out_of_range);
}


}  // namespace
