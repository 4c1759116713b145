#include "trava.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace app {
namespace {

TEST(Trava, ExcecaoQuePassaPelaGuardaEnvenenaParaSempre) {
  Trava<int> t(1);
  {
    auto g = t.travar();
    EXPECT_FALSE(g.envenenada());
    *g = 2;
  }
  // A guard released normally, even while an exception is handled elsewhere,
  // leaves no mark.
  try {
    throw std::runtime_error("fora");
  } catch (const std::runtime_error&) {
    auto g = t.travar();
    EXPECT_FALSE(g.envenenada());
  }
  EXPECT_FALSE(t.envenenada());
  try {
    auto g = t.travar();
    *g = 3;
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_TRUE(t.envenenada());
  for (int i = 0; i < 2; ++i) {
    auto g = t.travar();
    EXPECT_TRUE(g.envenenada());
    EXPECT_EQ(texto_trava_envenenada(std::move(g)), "poisoned lock: another task failed inside");
  }
  const ErroComando e = erro_trava_envenenada(t.travar());
  EXPECT_EQ(escrever_erro_comando(e),
            R"({"codigo":"outro","ferramenta":null,"mensagem":"poisoned lock: another task failed inside"})");
  // The lock itself still works: released by each of those calls.
  auto g = t.travar();
  EXPECT_EQ(*g, 3);
}

}  // namespace
}  // namespace app
