#include "tarefas.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <optional>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "comandos.hpp"
#include "eventos.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/imagem.hpp"
#include "sistema.hpp"

namespace app {

namespace fs = std::filesystem;
using restauro::ErroRestauro;
using restauro::Ferramenta;

namespace {

// One long call in flight. Answers at most once, whatever path gets there
// first; previa and restaurar reject with an ErroComando, the others with a
// plain text.
class Pendente {
 public:
  Pendente(std::shared_ptr<Resposta> resposta, bool erro_comando)
      : resposta_(std::move(resposta)), erro_comando_(erro_comando) {}

  void resolver(std::string json) {
    if (!respondida_.exchange(true)) resposta_->resolver(std::move(json));
  }
  void rejeitar(std::string json) {
    if (!respondida_.exchange(true)) resposta_->rejeitar(std::move(json));
  }
  // A failure text, in the form this command rejects with.
  void rejeitar_texto(std::string texto) {
    rejeitar(erro_comando_ ? escrever_erro_comando(erro_outro(std::move(texto))) : json_texto(texto));
  }

 private:
  std::shared_ptr<Resposta> resposta_;
  bool erro_comando_;
  std::atomic<bool> respondida_{false};
};

using PtrPendente = std::shared_ptr<Pendente>;

std::string mensagem_de(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return {};
  }
}

// Runs one step of a task; an exception escaping it answers the call with
// the task's failure.
template <typename F>
void protegido(Pendente& pendente, std::string_view tarefa, F&& passo) {
  try {
    passo();
  } catch (...) {
    pendente.rejeitar_texto(texto_falha_tarefa(tarefa, mensagem_de(std::current_exception())));
  }
}

// Runs `trabalho` on a blocking worker, then `continuar` with its result back
// on the task pool. A worker that ends by an exception does not answer by
// itself: the call is rejected with a text naming `tarefa`, and the locks it
// held stay poisoned (their guards saw the exception go by).
template <typename Trabalho, typename Continuar>
void no_bloqueio(PtrPendente pendente, std::string_view tarefa, Trabalho trabalho, Continuar continuar) {
  asio::post(execucao().bloqueio(), [pendente, tarefa, trabalho = std::move(trabalho),
                                     continuar = std::move(continuar)]() mutable {
    using R = decltype(trabalho());
    std::optional<R> resultado;
    std::string falha;
    try {
      const nucleo::TrabalhoPesado pesado;
      resultado.emplace(trabalho());
    } catch (...) {
      falha = texto_falha_tarefa(tarefa, mensagem_de(std::current_exception()));
    }
    asio::post(execucao().tarefas(), [pendente, tarefa, resultado = std::move(resultado), falha = std::move(falha),
                                      continuar = std::move(continuar)]() mutable {
      if (!resultado) return pendente->rejeitar_texto(std::move(falha));
      protegido(*pendente, tarefa, [&] { continuar(std::move(*resultado)); });
    });
  });
}


// The path at `indice`, copied under the list lock (released before return).
std::expected<fs::path, std::string> caminho_na_lista(Trava<ListaFotos>& fotos, std::uint64_t indice) {
  auto lista = fotos.travar();
  if (lista.envenenada()) return std::unexpected(texto_trava_envenenada(std::move(lista)));
  if (indice >= lista->size()) return std::unexpected(nucleo::frase("erro-foto-nao-encontrada"));
  return (*lista)[indice];
}

// The failure of a preview or a batch that ran out of memory.
template <typename T>
std::expected<T, ErroComando> sem_memoria() {
  return std::unexpected(erro_outro(restauro::texto_sem_memoria()));
}

std::expected<std::string, std::string> url_de(const restauro::Imagem& imagem) {
  auto jpeg = restauro::gravar_jpeg(imagem, 88, std::nullopt, std::nullopt);
  if (!jpeg) return std::unexpected(std::move(jpeg.error()));
  return url_jpeg(*jpeg);
}

// ---- The tasks ----------------------------------------------------------------------

void baixar_modelos(std::shared_ptr<Estado> estado, const Argumentos& args, PtrPendente pendente,
                    std::shared_ptr<Eventos> eventos) {
  auto ferramentas = args.ferramentas("ferramentas");
  if (!ferramentas) return pendente->rejeitar(json_texto(ferramentas.error()));
  // A new download forgets any earlier cancel.
  estado->parar->store(false, std::memory_order_relaxed);
  restauro::Catalogo catalogo;
  {
    auto motor = estado->motor->travar();
    if (motor.envenenada()) return pendente->rejeitar(json_texto(texto_trava_envenenada(std::move(motor))));
    catalogo = motor->catalogo;
  }
  no_bloqueio(
      pendente, "tarefa_baixar_modelos",
      [eventos, catalogo = std::move(catalogo), ferramentas = std::move(*ferramentas), parar = estado->parar] {
        return tarefa_baixar_modelos(*eventos, catalogo, ferramentas, *parar);
      },
      [pendente](std::expected<std::vector<restauro::SituacaoFerramenta>, std::string> r) {
        if (r)
          pendente->resolver(escrever_situacoes(*r));
        else
          pendente->rejeitar(json_texto(r.error()));
      });
}

void miniatura(std::shared_ptr<Estado> estado, const Argumentos& args, PtrPendente pendente) {
  auto indice = args.indice("indice");
  if (!indice) return pendente->rejeitar(json_texto(indice.error()));
  no_bloqueio(
      pendente, "tarefa_miniatura", [fotos = estado->fotos, i = *indice] { return tarefa_miniatura(fotos, i); },
      [pendente](std::expected<std::string, std::string> r) {
        if (r)
          pendente->resolver(std::move(*r));
        else
          pendente->rejeitar(json_texto(r.error()));
      });
}

void previa(std::shared_ptr<Estado> estado, const Argumentos& args, PtrPendente pendente,
            std::shared_ptr<Eventos> eventos) {
  auto indice = args.indice("indice");
  if (!indice) return pendente->rejeitar(json_texto(indice.error()));
  auto ajustes = args.ajustes("ajustes");
  if (!ajustes) return pendente->rejeitar(json_texto(ajustes.error()));
  estado->parar->store(false, std::memory_order_relaxed);

  // The photo is read and decoded here, before the engine is waited for, so
  // that this overlaps a batch in progress.
  auto caminho = caminho_na_lista(*estado->fotos, *indice);
  if (!caminho) return pendente->rejeitar(escrever_erro_comando(erro_outro(std::move(caminho.error()))));
  auto aberta = restauro::abrir_arquivo_de_foto(*caminho, estado->parar.get());
  if (!aberta && estado->parar->load(std::memory_order_relaxed))
    return pendente->rejeitar(escrever_erro_comando(erro_do_motor(ErroRestauro{ErroRestauro::Cancelado{}})));
  if (!aberta) return pendente->rejeitar(escrever_erro_comando(erro_outro(std::move(aberta.error()))));

  no_bloqueio(
      pendente, "tarefa_previa",
      [eventos, imagem = std::move(aberta->imagem), ajustes = *ajustes, motor = estado->motor,
       parar = estado->parar] { return tarefa_previa(*eventos, imagem, ajustes, *motor, *parar); },
      [pendente](std::expected<ResultadoPrevia, ErroComando> r) {
        if (r)
          pendente->resolver(escrever_previa(*r));
        else
          pendente->rejeitar(escrever_erro_comando(r.error()));
      });
}

void restaurar(std::shared_ptr<Estado> estado, const Argumentos& args, PtrPendente pendente,
               std::shared_ptr<Eventos> eventos) {
  PedidoRestaurar pedido;
  auto destino = args.texto("destino");
  if (!destino) return pendente->rejeitar(json_texto(destino.error()));
  if (auto c = args.caminho("destino"); !c) return pendente->rejeitar(escrever_erro_comando(erro_outro(c.error())));
  auto ajustes = args.ajustes("ajustes");
  if (!ajustes) return pendente->rejeitar(json_texto(ajustes.error()));
  auto por_foto = args.por_foto("porFoto");
  if (!por_foto) return pendente->rejeitar(json_texto(por_foto.error()));
  auto png = args.booleano("png");
  if (!png) return pendente->rejeitar(json_texto(png.error()));
  estado->parar->store(false, std::memory_order_relaxed);
  {
    // Later changes to the list do not reach this batch.
    auto lista = estado->fotos->travar();
    if (lista.envenenada()) return pendente->rejeitar(escrever_erro_comando(erro_trava_envenenada(std::move(lista))));
    pedido.fotos = *lista;
  }
  pedido.destino = std::move(*destino);
  pedido.ajustes = *ajustes;
  pedido.por_foto = std::move(*por_foto);
  pedido.png = *png;

  no_bloqueio(
      pendente, "tarefa_restaurar",
      [eventos, pedido = std::move(pedido), motor = estado->motor, parar = estado->parar] {
        return tarefa_restaurar(*eventos, pedido, *motor, *parar);
      },
      [pendente](std::expected<restauro::ResultadoLote, ErroComando> r) {
        if (r)
          pendente->resolver(escrever_resultado_lote(*r));
        else
          pendente->rejeitar(escrever_erro_comando(r.error()));
      });
}

}  // namespace

std::string texto_falha_tarefa(std::string_view tarefa, std::string_view mensagem) {
  if (mensagem.empty()) return fmt::format("task {} failed", tarefa);
  return fmt::format("task {} failed: {}", tarefa, mensagem);
}

void iniciar_tarefa(std::shared_ptr<Estado> estado, Chamada chamada, std::shared_ptr<Eventos> eventos) {
  const bool erro_comando = chamada.comando == "previa" || chamada.comando == "restaurar";
  auto pendente = std::make_shared<Pendente>(std::move(chamada.resposta), erro_comando);
  asio::post(execucao().tarefas(), [estado = std::move(estado), comando = std::move(chamada.comando),
                                    argumentos = std::move(chamada.argumentos), pendente = std::move(pendente),
                                    eventos = std::move(eventos)]() mutable {
    protegido(*pendente, comando, [&] {
      const Argumentos args(comando, argumentos);
      if (comando == "baixar_modelos")
        baixar_modelos(std::move(estado), args, pendente, std::move(eventos));
      else if (comando == "miniatura")
        miniatura(std::move(estado), args, pendente);
      else if (comando == "previa")
        previa(std::move(estado), args, pendente, std::move(eventos));
      else
        restaurar(std::move(estado), args, pendente, std::move(eventos));
    });
  });
}

std::expected<std::vector<restauro::SituacaoFerramenta>, std::string> tarefa_baixar_modelos(
    Eventos& eventos, const restauro::Catalogo& catalogo, const std::vector<Ferramenta>& ferramentas,
    const restauro::Parar& parar) {
  // One stream for every tool of the call: the throttle runs across them.
  Emissor emissor(eventos, "baixando");
  for (const Ferramenta f : ferramentas) {
    auto r = restauro::baixar_ferramenta(
        catalogo, f, parar,
        [&emissor, f](std::uint64_t feitos, std::uint64_t total) { emitir_baixando(emissor, f, feitos, total); }, {},
        [&emissor, f] { emitir_esperando(emissor, f); });
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return restauro::situacao_modelos(catalogo);
}

std::expected<std::string, std::string> tarefa_miniatura(const std::shared_ptr<Trava<ListaFotos>>& fotos,
                                                         std::uint64_t indice) {
  auto caminho = caminho_na_lista(*fotos, indice);
  if (!caminho) return std::unexpected(std::move(caminho.error()));
  return nucleo::ou_sem_memoria(
      [&]() -> std::expected<std::string, std::string> {
        auto aberta = restauro::abrir_miniatura_de_arquivo(*caminho, restauro::LADO_MINIATURA);
        if (!aberta) return std::unexpected(std::move(aberta.error()));
        auto jpeg = restauro::gerar_miniatura(aberta->imagem);
        if (!jpeg) return std::unexpected(std::move(jpeg.error()));
        return escrever_miniatura(url_jpeg(*jpeg), aberta->largura, aberta->altura);
      },
      [] { return std::expected<std::string, std::string>(std::unexpected(restauro::texto_sem_memoria())); });
}

std::expected<ResultadoPrevia, ErroComando> tarefa_previa(Eventos& eventos, const restauro::Imagem& imagem,
                                                          const restauro::Ajustes& ajustes,
                                                          Trava<restauro::Motor>& motor,
                                                          const restauro::Parar& parar) {
  // Made before the engine is waited for, so that the first report goes out
  // at once however long the wait.
  Emissor emissor(eventos, "previa");
  auto m = motor.travar();
  if (m.envenenada()) return std::unexpected(erro_trava_envenenada(std::move(m)));

  // Running out of memory is this preview's failure, caught while the lock is
  // held so that it does not poison the engine: the engine is whole after it
  // (a session is cached whole or not at all).
  return nucleo::ou_sem_memoria(
      [&]() -> std::expected<ResultadoPrevia, ErroComando> {
        // A preview never upscales: it needs no upscaling model and gives no
        // upscaling warning.
        const restauro::Imagem pequena = restauro::reduzir(imagem, 1024);
        restauro::Ajustes a = ajustes;
        a.ampliar = 1;
        auto r = restauro::restaurar_foto(*m, pequena, a, parar, [&emissor](std::uint8_t etapa, float fracao) {
          emitir_previa(emissor, etapa, fracao);
        });
        if (!r) return std::unexpected(erro_do_motor(std::move(r.error())));

        ResultadoPrevia p;
        auto antes = url_de(pequena);
        if (!antes) return std::unexpected(erro_outro(std::move(antes.error())));
        auto depois = url_de(r->imagem);
        if (!depois) return std::unexpected(erro_outro(std::move(depois.error())));
        p.antes = std::move(*antes);
        p.depois = std::move(*depois);
        p.passos = std::move(r->passos);
        p.avisos = std::move(r->avisos);
        p.monocromatica = r->monocromatica;
        p.rostos = r->rostos;
        return p;
      },
      sem_memoria<ResultadoPrevia>);
}

std::expected<restauro::ResultadoLote, ErroComando> tarefa_restaurar(Eventos& eventos, const PedidoRestaurar& pedido,
                                                                     Trava<restauro::Motor>& motor,
                                                                     const restauro::Parar& parar) {
  restauro::PedidoLote lote;
  for (const auto& [indice, ajustes] : pedido.por_foto)
    if (indice < pedido.fotos.size()) lote.por_foto.emplace_back(pedido.fotos[indice], ajustes);
  lote.fotos = pedido.fotos;
  lote.destino = pedido.destino;
  lote.ajustes = pedido.ajustes;
  lote.png = pedido.png;
  lote.versao = std::string(VERSAO);

  Emissor emissor(eventos, "restaurando");
  restauro::Diario diario;
  auto m = motor.travar();
  if (m.envenenada()) return std::unexpected(erro_trava_envenenada(std::move(m)));
  // Each photo's own shortage is that photo's error; one met outside the
  // photos fails the batch without poisoning the engine.
  return nucleo::ou_sem_memoria(
      [&]() -> std::expected<restauro::ResultadoLote, ErroComando> {
        auto r = restauro::restaurar_lote(*m, lote, diario, parar, [&emissor](restauro::ProgressoLote p) {
          emitir_restaurando(emissor, std::move(p));
        });
        if (!r) return std::unexpected(erro_do_motor(std::move(r.error())));
        return std::move(*r);
      },
      sem_memoria<restauro::ResultadoLote>);
}

}  // namespace app
