#include "nucleo/paralelo.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nucleo {
namespace {

// One loop handed to the pool: blocks are taken by an atomic counter, so the
// caller and any number of helpers share them without further coordination.
struct Tarefa {
  const std::function<void(std::size_t, std::size_t)>* fn;
  std::size_t n;
  std::size_t tamanho_bloco;
  std::size_t blocos;
  std::atomic<std::size_t> proximo{0};
  std::atomic<std::size_t> feitos{0};
  // The first exception a block threw; the caller rethrows it. Written before
  // that block counts as done, so the caller's wait makes it visible.
  std::mutex m_falha;
  std::exception_ptr falha;
  std::atomic<bool> falhou{false};

  // Runs blocks until none is left; true when this call finished the last one.
  // After a failure the remaining blocks are only counted.
  bool trabalhar() {
    bool ultimo = false;
    for (;;) {
      const std::size_t b = proximo.fetch_add(1, std::memory_order_relaxed);
      if (b >= blocos) break;
      const std::size_t ini = b * tamanho_bloco;
      const std::size_t fim = std::min(n, ini + tamanho_bloco);
      if (!falhou.load(std::memory_order_relaxed)) {
        try {
          (*fn)(ini, fim);
        } catch (...) {
          std::lock_guard trava(m_falha);
          if (!falha) falha = std::current_exception();
          falhou.store(true, std::memory_order_relaxed);
        }
      }
      if (feitos.fetch_add(1, std::memory_order_acq_rel) + 1 == blocos) ultimo = true;
    }
    return ultimo;
  }
};

class Pool {
 public:
  explicit Pool(std::size_t ajudantes) {
    try {
      threads_.reserve(ajudantes);
      for (std::size_t i = 0; i < ajudantes; ++i) threads_.emplace_back([this] { laco(); });
    } catch (const std::exception&) {
      // The system gave fewer threads (or no room for the list): the loops
      // run on the helpers there are, or on the caller alone.
    }
  }
  ~Pool() {
    {
      std::lock_guard trava(m_);
      fim_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  std::size_t ajudantes() const { return threads_.size(); }

  void oferecer(const std::shared_ptr<Tarefa>& t, std::size_t copias) {
    {
      std::lock_guard trava(m_);
      for (std::size_t i = 0; i < copias; ++i) fila_.push_back(t);
    }
    cv_.notify_all();
  }

  void avisar_fim() {
    std::lock_guard trava(m_);
    pronto_.notify_all();
  }

  void esperar(const std::shared_ptr<Tarefa>& t) {
    std::unique_lock trava(m_);
    pronto_.wait(trava, [&] { return t->feitos.load(std::memory_order_acquire) == t->blocos; });
  }

 private:
  void laco() {
    for (;;) {
      std::shared_ptr<Tarefa> t;
      {
        std::unique_lock trava(m_);
        cv_.wait(trava, [&] { return fim_ || !fila_.empty(); });
        if (fim_ && fila_.empty()) return;
        t = std::move(fila_.front());
        fila_.pop_front();
      }
      if (t->trabalhar()) avisar_fim();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable pronto_;
  std::deque<std::shared_ptr<Tarefa>> fila_;
  std::vector<std::thread> threads_;
  bool fim_ = false;
};

Pool& pool() {
  static Pool p(nucleos() - 1);
  return p;
}

}  // namespace

namespace {

// Cores in the affinity mask; 0 when it cannot be read. The set grows until it
// holds the kernel's mask, for machines of more than CPU_SETSIZE processors.
std::size_t nucleos_afinidade() {
  for (std::size_t max = CPU_SETSIZE; max <= (std::size_t{1} << 20); max *= 2) {
    cpu_set_t* conjunto = CPU_ALLOC(max);
    if (!conjunto) return 0;
    const std::size_t bytes = CPU_ALLOC_SIZE(max);
    CPU_ZERO_S(bytes, conjunto);
    const int r = ::sched_getaffinity(0, bytes, conjunto);
    const int erro = errno;
    const std::size_t n = r == 0 ? static_cast<std::size_t>(CPU_COUNT_S(bytes, conjunto)) : 0;
    CPU_FREE(conjunto);
    if (r == 0 || erro != EINVAL) return n;
  }
  return 0;
}

}  // namespace

std::size_t nucleos() {
  static const std::size_t n = [] {
    const std::size_t afinidade = nucleos_afinidade();
    if (afinidade > 0) return afinidade;
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
  }();
  return n;
}

void paralelo(std::size_t n, const std::function<void(std::size_t, std::size_t)>& fn, std::size_t grao) {
  if (n == 0) return;
  grao = std::max<std::size_t>(grao, 1);
  const std::size_t threads = nucleos();
  const std::size_t max_blocos = (n + grao - 1) / grao;
  const std::size_t blocos = std::min(max_blocos, threads * 4);
  if (threads == 1 || blocos <= 1) {
    fn(0, n);
    return;
  }
  auto t = std::make_shared<Tarefa>();
  t->fn = &fn;
  t->n = n;
  t->tamanho_bloco = (n + blocos - 1) / blocos;
  t->blocos = (n + t->tamanho_bloco - 1) / t->tamanho_bloco;
  Pool& p = pool();
  try {
    p.oferecer(t, std::min(p.ajudantes(), t->blocos - 1));
  } catch (const std::bad_alloc&) {
    // No room in the queue: the caller does the blocks no helper took. It
    // must not leave while a helper may still run one.
  }
  if (t->trabalhar()) p.avisar_fim();
  p.esperar(t);
  if (t->falha) std::rethrow_exception(t->falha);
}

}  // namespace nucleo
