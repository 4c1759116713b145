#pragma once
#include <cstddef>
#include <functional>

namespace nucleo {

// The cores this process may run on: those of its CPU affinity mask (so a
// `taskset` or a container's CPU set is obeyed), at least 1. Read once. Every
// pool of threads that does the engine's work is sized from it: paralelo()'s,
// the inference sessions' and the program's task pool.
std::size_t nucleos();

// Calls fn(ini, fim) over disjoint blocks that cover [0, n), on every core,
// the calling thread included, and returns once all blocks are done.
// Blocks hold at least `grao` items. Safe to call from inside fn (nested calls
// run on the threads that are free). When fn throws (running out of memory,
// say), the blocks not yet started are skipped and the first exception is
// rethrown on the calling thread once no block is running.
void paralelo(std::size_t n, const std::function<void(std::size_t ini, std::size_t fim)>& fn, std::size_t grao = 1);

}  // namespace nucleo
