#pragma once
// The program's shared state and the two thread pools that run the long
// commands.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include <asio/thread_pool.hpp>

#include "restauro/processo.hpp"
#include "trava.hpp"

namespace app {

using ListaFotos = std::vector<std::filesystem::path>;

// Lives as long as the window. Each member is shared on its own, so that a
// background task keeps just the members it needs. The two locks are never
// held together.
struct Estado {
  // The user's photos in the order they were added; no two equal paths.
  std::shared_ptr<Trava<ListaFotos>> fotos;
  // The engine with its session cache; held for a whole preview or batch.
  std::shared_ptr<Trava<restauro::Motor>> motor;
  // The one cancel flag of previews, batches and downloads (relaxed loads
  // and stores; readers poll it).
  std::shared_ptr<restauro::Parar> parar;
};

// An empty photo list, this engine and a cleared cancel flag.
std::shared_ptr<Estado> criar_estado(restauro::Motor motor);

// Where the long commands run: `tarefas` for their short preparation and
// their answer, `bloqueio` for the download, thumbnail, preview or batch
// itself (one worker per call, which may wait there for the engine lock).
// The blocking pool is large enough that thumbnails and downloads still find
// a worker while previews and batches hold or wait for the engine.
class Execucao {
 public:
  Execucao(std::size_t fios_tarefas, std::size_t fios_bloqueio);
  ~Execucao();
  Execucao(const Execucao&) = delete;
  Execucao& operator=(const Execucao&) = delete;

  asio::thread_pool& tarefas() { return tarefas_; }
  asio::thread_pool& bloqueio() { return bloqueio_; }

 private:
  asio::thread_pool tarefas_;
  asio::thread_pool bloqueio_;
};

// The process's pools, made on first use.
Execucao& execucao();

}  // namespace app
