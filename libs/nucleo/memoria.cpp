#include "nucleo/memoria.hpp"

#include <malloc.h>

#include <atomic>

namespace nucleo {
namespace {
std::atomic<int> trabalhos{0};
}

void reter_memoria() {
  // One arena and no mmap'd blocks: large buffers come from the main heap
  // (threads' own arenas would map fresh pages for every large block), and
  // freed space stays there until devolvida.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

TrabalhoPesado::TrabalhoPesado() { trabalhos.fetch_add(1, std::memory_order_relaxed); }

TrabalhoPesado::~TrabalhoPesado() {
  if (trabalhos.fetch_sub(1, std::memory_order_acq_rel) == 1) malloc_trim(0);
}

}  // namespace nucleo
