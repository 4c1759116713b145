#include "estado.hpp"

#include <algorithm>

#include "nucleo/paralelo.hpp"

namespace app {

std::shared_ptr<Estado> criar_estado(restauro::Motor motor) {
  auto estado = std::make_shared<Estado>();
  estado->fotos = std::make_shared<Trava<ListaFotos>>();
  estado->motor = std::make_shared<Trava<restauro::Motor>>(std::move(motor));
  estado->parar = std::make_shared<restauro::Parar>(false);
  return estado;
}

Execucao::Execucao(std::size_t fios_tarefas, std::size_t fios_bloqueio)
    : tarefas_(fios_tarefas), bloqueio_(fios_bloqueio) {}

Execucao::~Execucao() {
  tarefas_.join();
  bloqueio_.join();
}

Execucao& execucao() {
  // Never destroyed: a batch still running when the window closes must not
  // hold up the end of the process. A download waits for the engine lock on
  // a task thread while it copies the catalogue, so a few task threads more
  // than cores keep thumbnails moving meanwhile. Cores are those the process
  // may run on.
  static Execucao* const e = new Execucao(std::max<std::size_t>(4, nucleo::nucleos()), 32);
  return *e;
}

}  // namespace app
