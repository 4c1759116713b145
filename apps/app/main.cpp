// Ormelle's entry: the command line, the language, and then one running copy
// per desktop session: the first start builds the shell, the command handler
// and the window; a later start hands its photos to that window and ends.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comandos.hpp"
#include "gtk.hpp"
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

// The running copy's shell; built by the first start only.
std::unique_ptr<app::shell::Shell> shell;

// The shared state, the command handler and the window.
void iniciar(GtkApplication* aplicativo) {
  shell = std::make_unique<app::shell::Shell>();
  // An empty photo list, the engine over the embedded catalogue (DirectML
  // tried first) and a cleared cancel flag.
  auto estado = app::criar_estado(restauro::Motor{restauro::carregar_catalogo(), {}, true});
  auto eventos = shell->eventos();
  shell->instalar_tratador([estado, eventos](app::Chamada chamada) {
    return app::despachar_comando(estado, std::move(chamada), eventos);
  });
  shell->instalar_preparo(app::shell::ajustar_janela);
  app::shell::usar_aplicativo(*shell, aplicativo);

  app::shell::Contexto contexto = contexto_em_fio_proprio();
  // The page starts in the program's language (ORMELLE_IDIOMA included), not
  // only in the locale's: the web view gets it as its language tag.
  contexto.idioma_webview = std::string(nucleo::idioma_atual());
  if (auto janela = shell->construir(std::move(contexto)); !janela) {
    parar("não foi possível abrir a janela do Ormelle: " + janela.error());
  }
}

void apresentar(GtkApplication* aplicativo) {
  if (GtkWindow* janela = gtk_application_get_active_window(aplicativo)) gtk_window_present(janela);
}

// Files and folders opened by any start of the program join the list.
void abrir(GtkApplication*, GFile** arquivos, gint n, gchar*, gpointer) {
  std::vector<std::string> caminhos;
  for (gint i = 0; i < n; ++i) {
    if (gchar* c = g_file_get_path(arquivos[i])) {
      caminhos.emplace_back(c);
      g_free(c);
    }
  }
  shell->abrir_de_fora(std::move(caminhos));
}

// The arguments as the desktop application machinery takes them: each file
// as an address, resolved against this start's working folder, so that no
// name is read as an option and the running copy finds the same file.
std::vector<std::string> enderecos(const std::vector<std::string>& arquivos) {
  std::vector<std::string> r;
  for (const auto& a : arquivos) {
    GFile* f = g_file_new_for_commandline_arg(a.c_str());
    gchar* uri = g_file_get_uri(f);
    r.emplace_back(uri);
    g_free(uri);
    g_object_unref(f);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  nucleo::reter_memoria();
  nucleo::escolher_idioma(app::tag_de_partida());

  const std::vector<std::string> argumentos(argv + (argc > 0 ? 1 : 0), argv + argc);
  const app::LinhaDeComando linha = app::ler_linha_de_comando(argumentos);
  switch (linha.pedido) {
    case app::LinhaDeComando::Pedido::ajuda: std::fputs(app::texto_ajuda().c_str(), stdout); return 0;
    case app::LinhaDeComando::Pedido::versao: std::fputs(app::texto_versao().c_str(), stdout); return 0;
    case app::LinhaDeComando::Pedido::erro:
      std::fputs(app::texto_opcao_desconhecida(linha.opcao).c_str(), stderr);
      return 2;
    case app::LinhaDeComando::Pedido::rodar: break;
  }

  // The window's class and the application id name the desktop entry (GTK
  // sets the class from the program's name as it starts).
  g_set_prgname(app::ID_APLICATIVO);
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* tela = gdk_get_display_arg_name();
    parar(std::string("não foi possível abrir a janela do Ormelle: cannot open display ") +
          (tela != nullptr ? tela : ""));
  }
  gdk_set_program_class(app::ID_APLICATIVO);

  GtkApplication* aplicativo = gtk_application_new(app::ID_APLICATIVO, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(aplicativo, "startup", G_CALLBACK(iniciar), nullptr);
  g_signal_connect(aplicativo, "activate", G_CALLBACK(apresentar), nullptr);
  g_signal_connect(aplicativo, "open", G_CALLBACK(abrir), nullptr);

  std::vector<std::string> args = enderecos(linha.arquivos);
  args.insert(args.begin(), argc > 0 ? argv[0] : std::string(app::PROGRAMA));
  std::vector<char*> ponteiros;
  for (auto& a : args) ponteiros.push_back(a.data());
  ponteiros.push_back(nullptr);
  const int saida = g_application_run(G_APPLICATION(aplicativo), static_cast<int>(args.size()), ponteiros.data());
  // The window is closed (or the photos went to the running copy): the
  // program ends here, at once, without waiting for work that commands may
  // still have running.
  std::fflush(nullptr);
  std::quick_exit(saida);
}
