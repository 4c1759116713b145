// A host of the shell for the window tests: the real bridge and page, with a
// small command handler of its own. Usage:
//   shell_anfitriao <ponte|gravar|ler|soltar|dialogos|pagina> [teste|web]
//   shell_anfitriao fonte <uri>...   (a window to drag files from)
// It writes one JSON object per line on stdout (what the page reports, CSP
// violations included) and ends when the page closes the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "gtk.hpp"
#include "pagina_teste.hpp"
#include "pagina_web.hpp"
#include "shell.hpp"

namespace {

// Guards stdout so that each JSON line goes out whole, even when escrever is called from more than
// one thread; the test reads stdout one line at a time.
std::mutex saida_trava;
// Set only in the "pagina" scenario. It is a global because the script-message callback is a
// capture-less lambda turned into a function pointer, so it cannot capture main's locals.
bool fechar_apos_pintura = false;
// Flushes after every line because the test polls the pipe and acts on each line as it arrives.
// Without the flush, stdout to a pipe is block-buffered and lines would arrive late or only at
// exit.
void escrever(const std::string& linha) {
  std::lock_guard trava(saida_trava);
  std::fputs(linha.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Reports CSP violations and the first paint after the page's load.
constexpr const char* OBSERVADOR = R"JS(
(() => {
  const enviar = (m) => window.webkit.messageHandlers.teste.postMessage(JSON.stringify(m));
  document.addEventListener('securitypolicyviolation', (e) =>
    enviar({ violacao: e.violatedDirective, bloqueado: e.blockedURI }));
  try {
    new PerformanceObserver((lista) => {
      for (const e of lista.getEntries()) {
        if (e.name === 'first-contentful-paint') enviar({ fcp: e.startTime });
      }
    }).observe({ type: 'paint', buffered: true });
  } catch (e) {}
  window.addEventListener('load', () => {
    enviar({ carregado: performance.now() });
    requestAnimationFrame(() => requestAnimationFrame(() => enviar({ pintado: performance.now() })));
  });
  window.__teste = enviar;
})();
)JS";

// Runs once after the page loads. It awaits each command in turn and stores every outcome as
// {resolvida} or {rejeitada}, so a rejection becomes data and does not break the run. It then
// tests listen and unlisten, fetches, blocked navigations and window.open, and sends the whole
// object in one message through window.__teste. That function exists because OBSERVADOR is
// injected at document start. Closing the window at the end is what ends the run.
constexpr const char* PONTE = R"JS(
(async () => {
  const o = window.ormelle;
  const r = {};
  const motivo = async (p) => { try { return { resolvida: await p }; } catch (e) { return { rejeitada: e }; } };
  r.sobre = await motivo(o.invoke('sobre'));
  r.eco = await motivo(o.invoke('eco', { a: [1, 'ç', null], b: { c: true }, d: 'aspas " e \\ barra' }));
  r.semArgumentos = await motivo(o.invoke('eco'));
  r.desconhecido = await motivo(o.invoke('x'));
  r.maiuscula = await motivo(o.invoke('Sobre'));
  r.comBranco = await motivo(o.invoke('sobre '));
  r.falha = await motivo(o.invoke('falha'));
  const recebidos = [];
  const parar = await o.listen('progresso', (e) => recebidos.push(e));
  await o.invoke('emitir', { evento: 'progresso', payload: { feitos: 1, total: 2 } });
  await o.invoke('emitir', { evento: 'outro', payload: 2 });
  parar();
  await o.invoke('emitir', { evento: 'progresso', payload: { feitos: 2, total: 2 } });
  r.eventos = recebidos;
  r.idiomaWebview = o.idiomaWebview;
  r.idiomaNavegador = navigator.language;
  r.eval = (() => { try { eval('1'); return 'executado'; } catch (e) { return e.name; } })();
  const pedir = async (u) => {
    try {
      const f = await fetch(u);
      return { status: f.status, tipo: f.headers.get('content-type'), csp: f.headers.get('content-security-policy') };
    } catch (e) { return { erro: e.name }; }
  };
  r.indice = await pedir('/index.html');
  r.raiz = await pedir('/');
  r.estilo = await pedir('/estilo.css');
  r.script = await pedir('/app.js');
  r.ausente = await pedir('/nada.js');
  r.fora = await pedir('/../../etc/passwd');
  r.arquivoLocal = await pedir('file:///etc/hostname');
  const antes = location.href;
  location.href = 'https://exemplo.invalid/';
  await new Promise((ok) => setTimeout(ok, 300));
  location.href = 'file:///etc/hostname';
  await new Promise((ok) => setTimeout(ok, 300));
  r.ficou = location.href === antes;
  r.janelaNova = window.open('https://exemplo.invalid/') === null;
  window.__teste({ ponte: r });
  o.janela.fechar();
})();
)JS";

// Only half of a round trip: a later process with the same XDG_DATA_HOME runs LER to read these
// values back.
constexpr const char* GRAVAR = R"JS(
localStorage.setItem('idioma', 'fr');
localStorage.setItem('tema', 'escuro');
window.__teste({ gravado: true });
window.ormelle.janela.fechar();
)JS";

// "pronto" tells the test that the listener is in place and it may start dragging. The window
// closes only after a drop arrives, so the run lasts until then or until the time limit.
constexpr const char* SOLTAR = R"JS(
window.ormelle.aoSoltar((caminhos) => {
  window.__teste({ soltos: caminhos });
  window.ormelle.janela.fechar();
});
window.__teste({ pronto: true });
)JS";

// Each "pronto" line comes just before a dialog opens, so the test knows which title to look for.
// Each dialog is awaited, so the folder dialog opens only after the file dialog has answered.
constexpr const char* DIALOGOS = R"JS(
(async () => {
  const o = window.ormelle;
  window.__teste({ pronto: 'arquivos' });
  const a = await o.abrirArquivos({ titulo: 'Fotos de teste', filtro: { nome: 'Fotos', extensoes: ['jpg', 'png'] } });
  window.__teste({ arquivos: a });
  window.__teste({ pronto: 'pasta' });
  const p = await o.abrirPasta({ titulo: 'Pasta de teste' });
  window.__teste({ pasta: p });
  o.janela.fechar();
})();
)JS";

// A plain GTK window at the screen's corner that drags the given URIs away.
int fonte_de_arrasto(int argc, char** argv) {
  // GTK gets no arguments here, so the URIs after "fonte" are never read as GTK options.
  gtk_init(nullptr, nullptr);
  // Static so that the capture-less drag-data-get callback can reach it. It skips argv[0] and
  // "fonte" and keeps every URI after them.
  static std::vector<std::string> uris(argv + 2, argv + argc);
  GtkWidget* janela = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(janela), "fonte");
  gtk_window_set_decorated(GTK_WINDOW(janela), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(janela), 200, 200);
  // The top-left corner, 200 x 200 by default, so the test's drag starting at (100, 100) begins
  // inside this window.
  gtk_window_move(GTK_WINDOW(janela), 0, 0);
  // A GtkLabel has no input window of its own; the event box gives the drag source something that
  // receives the button press.
  GtkWidget* caixa = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(caixa), gtk_label_new("fotos"));
  gtk_container_add(GTK_CONTAINER(janela), caixa);
  // One target, text/uri-list with info 0, and copy as the only action the drag offers.
  GtkTargetEntry alvo{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(caixa, GDK_BUTTON1_MASK, &alvo, 1, GDK_ACTION_COPY);
  g_signal_connect(caixa, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* dados, guint, guint, gpointer) {
                     // gtk_selection_data_set_uris takes a null-terminated array of gchar*. The
                     // pointers point into the static strings, which outlive the call.
                     std::vector<gchar*> lista;
                     for (auto& u : uris) lista.push_back(u.data());
                     lista.push_back(nullptr);
                     gtk_selection_data_set_uris(dados, lista.data());
                   }),
                   nullptr);
  // drag-end fires whether or not the drop was accepted, so the source process quits its loop
  // after any drag.
  g_signal_connect(caixa, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  // {"fonte":true} is written once the window is mapped; the test waits for this line before it
  // moves the pointer. Returning FALSE lets other handlers see the event.
  g_signal_connect(janela, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     escrever(R"({"fonte":true})");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(janela);
  // A limit for a drag that never comes: the loop quits after 60 s.
  g_timeout_add_seconds(
      60,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  gtk_widget_destroy(janela);
  return 0;
}

// The reading half of GRAVAR: it reports both stored values, or null for a key never written, and
// closes the window.
constexpr const char* LER = R"JS(
window.__teste({ idioma: localStorage.getItem('idioma'), tema: localStorage.getItem('tema') });
window.ormelle.janela.fechar();
)JS";

}  // namespace

int main(int argc, char** argv) {
  // With no argument the scenario is "", which matches nothing and ends in the usage message.
  const std::string cenario = argc > 1 ? argv[1] : "";
  // The drag source needs neither the shell nor the page.
  if (cenario == "fonte") return fonte_de_arrasto(argc, argv);
  // Only "web" picks the real web page. "teste", any other word or no second argument loads the
  // test page.
  const bool web = argc > 2 && std::string(argv[2]) == "web";
  // "pagina" maps to nullptr on purpose: that run injects no script and relies only on
  // OBSERVADOR's reports and the close after the first paint.
  const char* script = cenario == "ponte"      ? PONTE
                       : cenario == "gravar"   ? GRAVAR
                       : cenario == "ler"      ? LER
                       : cenario == "soltar"   ? SOLTAR
                       : cenario == "dialogos" ? DIALOGOS
                                               : nullptr;
  if (script == nullptr && cenario != "pagina") {
    std::fprintf(stderr,
                 "usage: shell_anfitriao <ponte|gravar|ler|soltar|dialogos|pagina> [teste|web] | fonte <uri>...\n");
    return 2;
  }

  // Only "pagina" closes the window after painting; every other scenario's script closes it
  // itself.
  fechar_apos_pintura = cenario == "pagina";
  auto contexto = app::shell::montar_contexto(web ? pagina_web() : pagina_teste());
  if (!contexto) {
    std::fprintf(stderr, "%s\n", contexto.error().c_str());
    return 1;
  }
  app::shell::Shell shell;
  // Taken before construir so that the "emitir" threads can hold their own copy of the shared
  // pointer.
  std::shared_ptr<app::Eventos> eventos = shell.eventos();
  // fios is declared after shell, so it is destroyed first. Each jthread joins on destruction, so
  // every answering thread finishes while the shell still exists.
  std::mutex fios_trava;
  std::vector<std::jthread> fios;
  // Answers from other threads, as the real commands do.
  auto noutro_fio = [&](auto f) {
    std::lock_guard trava(fios_trava);
    fios.emplace_back(std::move(f));
  };
  // Names must match exactly, so "Sobre" and "sobre " (trailing space) fall to the final branch.
  // Returning false tells the shell the call is not one of these commands.
  shell.instalar_tratador([&](app::Chamada c) {
    if (c.comando == "sobre") {
      // Answered from another thread, as the real commands are. r holds a copy of the response
      // pointer, so the answer can come after this call returns.
      noutro_fio(
          [r = c.resposta] { r->resolver(R"({"versao":"0.1.1","pasta_sugerida":"/tmp","ia_disponivel":false})"); });
    } else if (c.comando == "eco") {
      // The raw argument text is sent back untouched, so the page receives exactly the JSON it
      // sent.
      c.resposta->resolver(c.argumentos);
    } else if (c.comando == "falha") {
      // Rejects with a JSON object, and the page receives it as an object rather than as a string.
      c.resposta->rejeitar(R"({"codigo":"outro","mensagem":"não deu","ferramenta":null})");
    } else if (c.comando == "emitir") {
      // The event is emitted before the call resolves. The page unsubscribes right after the
      // await, so this order is what lets the first "progresso" reach the listener. The payload is
      // re-serialised with dump.
      noutro_fio([c, eventos] {
        const auto a = nlohmann::json::parse(c.argumentos);
        eventos->emitir(a.at("evento").get<std::string>(), a.at("payload").dump());
        c.resposta->resolver("null");
      });
    } else {
      return false;
    }
    return true;
  });
  // Runs once, after the window exists and before the loop starts.
  shell.instalar_preparo([&](app::shell::Shell& s) {
    app::shell::ajustar_janela(s);
    // The handler and the observer script are attached to the web view's user content manager.
    // This must happen before the page loads, or the document-start script would miss the first
    // load.
    WebKitUserContentManager* conteudo = webkit_web_view_get_user_content_manager(app::shell::visao(s));
    // The "::teste" detail selects the handler registered at the step below; the shell is passed
    // as callback data for the close timer.
    g_signal_connect(conteudo, "script-message-received::teste",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer dados) {
                       // jsc_value_to_string returns a newly allocated copy, freed once the
                       // message has been handled.
                       gchar* texto = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                       escrever(texto);
                       // The page's run ends a second after its first paint, time
                       // enough for late loads to show a violation.
                       auto* s = static_cast<app::shell::Shell*>(dados);
                       // The prefix test works because OBSERVADOR sends {pintado: ...} as an
                       // object whose only key is "pintado", and JSON.stringify writes it first.
                       if (fechar_apos_pintura && std::string_view(texto).starts_with("{\"pintado\"")) {
                         g_timeout_add(
                             1000,
                             +[](gpointer dados) -> gboolean {
                               auto* s = static_cast<app::shell::Shell*>(dados);
                               // janela may give no window, for example once it is already gone;
                               // the timer then does nothing.
                               if (GtkWindow* j = app::shell::janela(*s, "main")) gtk_window_close(j);
                               return G_SOURCE_REMOVE;
                             },
                             s);
                       }
                       g_free(texto);
                     }),
                     &s);
    // This is what creates window.webkit.messageHandlers.teste, which every script here posts to.
    webkit_user_content_manager_register_script_message_handler(conteudo, "teste");
    // Injected at document start in the top frame, so the violation listener and paint observer
    // exist before the page's own scripts and its load event.
    WebKitUserScript* u = webkit_user_script_new(OBSERVADOR, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(conteudo, u);
    // The content manager keeps its own reference after add_script, so this one can be dropped at
    // once.
    webkit_user_script_unref(u);
  });
  if (auto r = shell.construir(std::move(*contexto)); !r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  WebKitWebView* v = app::shell::visao(shell);
  // Lives on main's stack for the whole event loop, which is what makes passing its address to the
  // callback valid.
  struct Roteiro {
    const char* script;
    bool feito = false;
  } roteiro{script};
  g_signal_connect(v, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer dados) {
                     auto* r = static_cast<Roteiro*>(dados);
                     // load-changed fires for several stages and may fire again after a navigation
                     // (PONTE tries two). feito makes the script run exactly once, on the first
                     // finished load.
                     if (e != WEBKIT_LOAD_FINISHED || r->feito || r->script == nullptr) return;
                     r->feito = true;
                     // Length -1 means the script is a null-terminated string. No world, source
                     // URI, cancellable or callback is given, so the result is ignored.
                     webkit_web_view_evaluate_javascript(v, r->script, -1, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr);
                   }),
                   &roteiro);
  // A bounded run, whatever happens in the page.
  g_timeout_add_seconds(
      cenario == "pagina" ? 20 : 60,
      +[](gpointer dados) -> gboolean {
        auto* s = static_cast<app::shell::Shell*>(dados);
        if (GtkWindow* j = app::shell::janela(*s, "main")) gtk_window_close(j);
        return G_SOURCE_REMOVE;
      },
      &shell);
  // Returns when the window is closed, by the page, by the paint timer or by the limit above.
  shell.rodar();
  // Written last, so the test can tell a run that got through the loop from one that died before
  // this point.
  escrever(R"({"fim":true})");
  return 0;
}
