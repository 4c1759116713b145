#pragma once
// Running a check in a process of its own, and capping that process's
// address space so that running out of memory can be shown.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace nucleo::teste {

// Runs `corpo` in a fresh process (state that is per process, such as ONNX
// Runtime's load or an address-space limit, stays there); it returns what
// went wrong, or "" when all is well.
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

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space
// for themselves, so a cap on it means nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool LIMITE_DE_ESPACO_VALE = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool LIMITE_DE_ESPACO_VALE = false;
#else
inline constexpr bool LIMITE_DE_ESPACO_VALE = true;
#endif
#else
inline constexpr bool LIMITE_DE_ESPACO_VALE = true;
#endif

// The address space this process has mapped now (VmSize), in bytes.
inline std::uint64_t espaco_em_uso() {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha))
    if (linha.starts_with("VmSize:")) return std::strtoull(linha.c_str() + 7, nullptr, 10) * 1024;
  return 0;
}

// Lets this process map at most `folga` bytes more than it has now; "" when
// done, else why not. Only the soft limit moves, so it can be lifted again.
inline std::string limitar_espaco(std::uint64_t folga) {
  const std::uint64_t agora = espaco_em_uso();
  if (agora == 0) return "VmSize ilegível";
  rlimit r{};
  if (::getrlimit(RLIMIT_AS, &r) != 0) return "getrlimit";
  r.rlim_cur = agora + folga;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_cur > r.rlim_max) return "limite rígido baixo demais";
  return ::setrlimit(RLIMIT_AS, &r) == 0 ? "" : "setrlimit";
}

// Lifts the cap set by limitar_espaco.
inline void soltar_espaco() {
  rlimit r{};
  ::getrlimit(RLIMIT_AS, &r);
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_AS, &r);
}

}  // namespace nucleo::teste

namespace restauro::teste {

using nucleo::teste::em_processo_novo;

}  // namespace restauro::teste
