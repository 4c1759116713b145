#pragma once
#include <chrono>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace nucleo {

// Keeps freed memory inside the process so the next photo reuses it: handing
// a few hundred megabytes of fresh pages to an image costs far more than the
// work done on them. Large buffers go on transparent huge pages where the
// system hands them out on request (its "madvise" mode): that needs glibc's
// malloc.hugetlb setting, which glibc reads only at start, so the first call
// starts the program over once (same executable, same arguments) with it set
// and then puts the environment back as it was, so that child processes do
// not inherit it.
//
// Call first thing in main, before any thread starts. The benchmark programs
// call it too, so that they measure what the program gets.
void reter_memoria();

// Free memory kept warm once no heavy work runs: one full-size working set
// (a 24-megapixel photo in floats, its result and the copies around them),
// at most an eighth of the machine's memory. What stays above it goes back to
// the system when the last heavy work ends.
std::size_t memoria_retida();

// Idle time after which even the warm memory goes back to the system.
inline constexpr std::chrono::seconds OCIO_ANTES_DE_DEVOLVER{30};

// Whether glibc's malloc puts its heap on huge pages in this process.
bool paginas_grandes_ativas();

// Marks a stretch of heavy work (a preview, a batch, a thumbnail). When the
// last one running ends, free memory above memoria_retida() goes back to the
// system; after OCIO_ANTES_DE_DEVOLVER without heavy work, all of it does.
class TrabalhoPesado {
 public:
  TrabalhoPesado();
  ~TrabalhoPesado();
  TrabalhoPesado(const TrabalhoPesado&) = delete;
  TrabalhoPesado& operator=(const TrabalhoPesado&) = delete;
};

// Runs `trabalho`; when memory runs out inside it (std::bad_alloc, or the
// std::length_error of a container asked to grow past what it can hold),
// returns `sem_memoria()` instead, called once the stack has unwound and the
// memory the work held is free again. Other exceptions pass through.
template <typename Trabalho, typename SemMemoria>
std::invoke_result_t<Trabalho&> ou_sem_memoria(Trabalho&& trabalho, SemMemoria&& sem_memoria) {
  try {
    return trabalho();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::forward<SemMemoria>(sem_memoria)();
}

}  // namespace nucleo
