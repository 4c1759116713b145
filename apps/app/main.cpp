// Ormelle's entry: the language, the shell, the command handler, the window and
// its event loop. The program takes no command-line arguments.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "comandos.hpp"
#include "nucleo/idioma.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/sistema.hpp"
#include "pagina_web.hpp"
#include "partida.hpp"
#include "restauro/modelos.hpp"
#include "restauro/processo.hpp"
#include "shell.hpp"

namespace {

[[noreturn]] void parar(const std::string& texto) {
  std::fprintf(stderr, "%s\n", texto.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// Builds the window's context on a thread with an 8 MiB stack and waits for it.
app::shell::Contexto contexto_em_fio_proprio() {
  struct Trabalho {
    std::optional<std::expected<app::shell::Contexto, std::string>> resultado;
  } trabalho;
  pthread_attr_t atributos;
  pthread_attr_init(&atributos);
  pthread_attr_setstacksize(&atributos, 8388608);
  pthread_t fio;
  const int erro = pthread_create(
      &fio, &atributos,
      [](void* dados) -> void* {
        static_cast<Trabalho*>(dados)->resultado = app::shell::montar_contexto(pagina_web());
        return nullptr;
      },
      &trabalho);
  pthread_attr_destroy(&atributos);
  if (erro != 0) parar("unable to create thread with 8MiB stack: " + nucleo::ErroIo{erro}.texto());
  pthread_join(fio, nullptr);
  if (!trabalho.resultado || !*trabalho.resultado) {
    parar(trabalho.resultado ? trabalho.resultado->error() : std::string("the window's context was not built"));
  }
  return std::move(**trabalho.resultado);
}

}  // namespace

int main() {
  nucleo::reter_memoria();
  nucleo::escolher_idioma(app::tag_de_partida());

  app::shell::Shell shell;

  // The shared state: an empty photo list, the engine over the embedded
  // catalogue (DirectML tried first) and a cleared cancel flag.
  auto estado = app::criar_estado(restauro::Motor{restauro::carregar_catalogo(), {}, true});
  auto eventos = shell.eventos();
  shell.instalar_tratador([estado, eventos](app::Chamada chamada) {
    return app::despachar_comando(estado, std::move(chamada), eventos);
  });

  shell.instalar_preparo(app::shell::ajustar_janela);

  app::shell::Contexto contexto = contexto_em_fio_proprio();
  // The page starts in the program's language (ORMELLE_IDIOMA included), not
  // only in the locale's: the web view gets it as its language tag.
  contexto.idioma_webview = std::string(nucleo::idioma_atual());
  if (auto janela = shell.construir(std::move(contexto)); !janela) {
    parar("não foi possível abrir a janela do Ormelle: " + janela.error());
  }
  shell.rodar();
  // The window is closed: the program ends here, at once, without waiting for
  // work that commands may still have running.
  std::fflush(nullptr);
  std::quick_exit(0);
}
