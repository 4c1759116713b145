#include "nucleo/memoria.hpp"

#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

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
