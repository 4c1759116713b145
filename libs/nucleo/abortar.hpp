#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nucleo {

// Ends the process over a fault in the program itself: a broken build (a
// manifest or a message file that does not parse) or a caller that breaks a
// function's contract. Nothing a user's file or setting can cause comes here.
// The reason goes to stderr on a line of its own before the abort.
[[noreturn]] inline void abortar(std::string_view motivo) {
  std::fwrite(motivo.data(), 1, motivo.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace nucleo
