#pragma once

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

}  // namespace nucleo
