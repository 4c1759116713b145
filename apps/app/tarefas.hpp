#pragma once
// The four long commands: each call becomes a task that prepares on the
// task pool, runs its heavy part on one blocking worker and then answers.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "estado.hpp"
#include "app/ponte.hpp"
#include "registros.hpp"
#include "restauro/lote.hpp"
#include "restauro/modelos.hpp"

namespace app {

// Hands the call (baixar_modelos, miniatura, previa or restaurar) to a new
// task and returns at once; the task decodes the arguments and answers.
void iniciar_tarefa(std::shared_ptr<Estado> estado, Chamada chamada, std::shared_ptr<Eventos> eventos);

// The blocking parts, each run on a worker of the blocking pool.

// Downloads the tools in the order given (repeats included), stopping at the
// first failure; then the four tools' state.
std::expected<std::vector<restauro::SituacaoFerramenta>, std::string> tarefa_baixar_modelos(
    Eventos& eventos, const restauro::Catalogo& catalogo, const std::vector<restauro::Ferramenta>& ferramentas,
    const restauro::Parar& parar);

// The thumbnail reply of the photo at `indice`.
std::expected<std::string, std::string> tarefa_miniatura(const std::shared_ptr<Trava<ListaFotos>>& fotos,
                                                         std::uint64_t indice);

// The preview of an opened photo, under the engine lock for the whole run.
std::expected<ResultadoPrevia, ErroComando> tarefa_previa(Eventos& eventos, const restauro::Imagem& imagem,
                                                          const restauro::Ajustes& ajustes,
                                                          Trava<restauro::Motor>& motor,
                                                          const restauro::Parar& parar);

// The batch over a copy of the photo list, under the engine lock.
struct PedidoRestaurar {
  std::string destino;
  restauro::Ajustes ajustes;
  std::vector<std::pair<std::uint64_t, restauro::Ajustes>> por_foto;
  ListaFotos fotos;
  bool png = false;
};
std::expected<restauro::ResultadoLote, ErroComando> tarefa_restaurar(Eventos& eventos, const PedidoRestaurar& pedido,
                                                                     Trava<restauro::Motor>& motor,
                                                                     const restauro::Parar& parar);

// The text a call gets when its task ended by an exception.
std::string texto_falha_tarefa(std::string_view tarefa, std::string_view mensagem);

}  // namespace app
