#pragma once
// Test support: running a check in a process of its own.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace restauro::teste {

// Runs `corpo` in a fresh process (ONNX Runtime's load state is per process);
// it returns what went wrong, or "" when all is well.
inline void em_processo_novo(const std::function<std::string()>& corpo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string falha = corpo();
        if (!falha.empty()) {
          std::fputs(falha.c_str(), stderr);
          std::fflush(stderr);
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace restauro::teste
