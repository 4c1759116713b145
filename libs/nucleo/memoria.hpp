#pragma once
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace nucleo {

// Keeps freed memory inside the process so the next photo reuses it: handing
// a few hundred megabytes of fresh pages to an image costs far more than the
// work done on them. Call once at start-up, before any thread starts.
void reter_memoria();

// Marks a stretch of heavy work (a preview, a batch, a thumbnail). When the
// last one running ends, the memory kept by reter_memoria goes back to the
// system, so an idle program does not hold a batch's peak.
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
