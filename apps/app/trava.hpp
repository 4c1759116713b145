#pragma once
// A mutual-exclusion lock that remembers a holder which ended by an exception.
//
// When an exception unwinds through a Guarda, the lock is marked as poisoned
// and the mark is never cleared: the value may have been left half changed.
// A later travar() still obtains the lock and tells of the mark; the caller
// then lets go without touching the value.
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "registros.hpp"

namespace app {

template <typename T>
class Trava;

template <typename T>
class Guarda {
 public:
  Guarda(Guarda&& outra) noexcept
      : trava_(std::exchange(outra.trava_, nullptr)), excecoes_(outra.excecoes_), envenenada_(outra.envenenada_) {}
  Guarda(const Guarda&) = delete;
  Guarda& operator=(const Guarda&) = delete;
  Guarda& operator=(Guarda&&) = delete;
  ~Guarda() { soltar(); }

  // Whether an earlier holder failed; the value must then be left alone.
  bool envenenada() const { return envenenada_; }

  T& operator*() { return trava_->valor_; }
  T* operator->() { return &trava_->valor_; }

  // Lets go of the lock now; the guard is empty afterwards.
  void soltar() {
    if (!trava_) return;
    if (std::uncaught_exceptions() > excecoes_) trava_->envenenada_.store(true);
    trava_->mutex_.unlock();
    trava_ = nullptr;
  }

 private:
  friend class Trava<T>;
  explicit Guarda(Trava<T>& trava)
      : trava_(&trava), excecoes_(std::uncaught_exceptions()), envenenada_(trava.envenenada_.load()) {}

  Trava<T>* trava_;
  int excecoes_;
  bool envenenada_;
};

template <typename T>
class Trava {
 public:
  template <typename... A>
  explicit Trava(A&&... args) : valor_(std::forward<A>(args)...) {}
  Trava(const Trava&) = delete;
  Trava& operator=(const Trava&) = delete;

  // Waits for the lock. Check envenenada() on the guard before using it.
  Guarda<T> travar() {
    mutex_.lock();
    return Guarda<T>(*this);
  }

  bool envenenada() const { return envenenada_.load(); }

 private:
  friend class Guarda<T>;
  std::mutex mutex_;
  std::atomic<bool> envenenada_{false};
  T valor_;
};

// Lets go of a poisoned lock and gives the text every command fails with.
template <typename T>
std::string texto_trava_envenenada(Guarda<T> guarda) {
  guarda.soltar();
  return std::string(TEXTO_TRAVA_ENVENENADA);
}

// The same as the error of previa and restaurar.
template <typename T>
ErroComando erro_trava_envenenada(Guarda<T> guarda) {
  guarda.soltar();
  return erro_trava_envenenada();
}

}  // namespace app
