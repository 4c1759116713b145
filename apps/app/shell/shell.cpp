/*
 * Shows the page in a frameless GTK window holding a WebKit view, serves the embedded page files
 * over a custom scheme, and connects the page's script messages to a command handler. A message
 * goes through mensagem; commands run on a thread pool, and their replies return to the main
 * thread through no_principal, where they are settled by evaluated JavaScript once they pass the
 * page-load generation check. Interno holds all shared state inside a shared_ptr, and background
 * work keeps only weak_ptrs to it, so work that finishes after the shell is gone is dropped. When
 * the web process ends, the view is replaced and the page reloads with the state it had kept. The
 * window also handles resizing from its edges, moves started by the page, file drops and paths
 * opened from outside.
 */
#include "shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "anunciador.hpp"
#include "gtk.hpp"
#include "nucleo/sistema.hpp"
#include "shell_embutidos.hpp"

namespace app::shell {

namespace {

using Json = nlohmann::json;

// Runs f on the GTK main thread, after what was queued before it.
void no_principal(std::function<void()> f) {
  // The idle source carries only a pointer, so the function moves to the heap. The destroy notify
  // deletes it whether or not the callback ever ran.
  auto* tarefa = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer dados) -> gboolean {
        (*static_cast<std::function<void()>*>(dados))();
        // Returning G_SOURCE_REMOVE runs the task once, and then the destroy notify frees it.
        return G_SOURCE_REMOVE;
      },
      tarefa, [](gpointer dados) { delete static_cast<std::function<void()>*>(dados); });
}

// A JSON string literal, which is also a JavaScript one.
std::string literal(std::string_view texto) { return Json(nucleo::utf8_valido(texto)).dump(); }

// The path becomes text first and then a quoted, escaped JSON string, ready to go straight into a
// script.
std::string texto_de(const std::filesystem::path& caminho) { return literal(nucleo::texto_caminho(caminho)); }

// A JSON array of the paths, as texts.
std::string lista_de_caminhos(const std::vector<std::string>& caminhos) {
  std::string json = "[";
  // Commas go only between items, so an empty list gives "[]".
  for (std::size_t i = 0; i < caminhos.size(); ++i) json += (i ? "," : "") + texto_de(caminhos[i]);
  return json + "]";
}

// "*.[jJ][pP][gG]": GTK's patterns are case-sensitive, photo names are not.
std::string padrao_sem_caixa(std::string_view extensao) {
  // Example: "jpg" gives "*.[jJ][pP][gG]", and "mp4" gives "*.[mM][pP]4" because characters
  // without case are copied as they are. A glob character yields an empty string, which the caller
  // skips.
  std::string p = "*.";
  for (char c : extensao) {
    const char baixa = static_cast<char>(g_ascii_tolower(c)), alta = static_cast<char>(g_ascii_toupper(c));
    if (baixa != alta) {
      p += '[';
      p += baixa;
      p += alta;
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      return {};  // not an extension
    } else {
      p += c;
    }
  }
  return p;
}

bool tem_gpu() {
  std::error_code erro;
  // The error_code overload does not throw: a missing or unreadable /dev/dri gives no entries, so
  // the result is false.
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", erro)) {
    if (e.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

// State shared by the Shell and by every callback. The Shell's constructor creates it with
// make_shared, and background work reaches it only through weak_ptrs made from `eu`.
struct Shell::Interno {
  Tratador tratador;
  Preparo preparo;
  Contexto contexto;
  // A weak reference to this object, set by Shell's constructor. chamar and dialogo copy it into
  // their callbacks, which then do nothing once the object is gone.
  std::weak_ptr<Interno> eu;

  // The window's destroy handler sets janela, visao and anunciador to null, so each use checks
  // them first.
  GtkWindow* janela = nullptr;
  WebKitWebView* visao = nullptr;
  WebKitWebContext* web = nullptr;
  GtkWidget* anunciador = nullptr;
  // What every web view of the window is made with (a lost one is replaced).
  WebKitUserContentManager* conteudo = nullptr;
  WebKitSettings* ajustes = nullptr;
  // Read by nova_visao when it creates a view; recarregar turns it off.
  bool automacao = false;

  // Increases with every page load, so that a reply meant for an earlier page
  // never settles a promise of the current one.
  std::uint64_t geracao = 0;

  // The last press of a mouse button on the web view, for window moves.
  struct {
    // True when no press is waiting. arrastar acts only after apertado has recorded a press, and a
    // release or a started move sets this back to true.
    bool solto = true;
    guint botao = 0;
    gint x = 0, y = 0;
    guint32 tempo = 0;
  } clique;

  // Paths of the drag in progress, received before its drop.
  std::optional<GdkWindowEdge> borda;  // the edge under the pointer

  // The drag whose data has been received, so that a later drop can be matched to it.
  GdkDragContext* arrasto = nullptr;
  std::vector<std::string> soltos;
  // Set by a drop that arrived before its data, so that recebido finishes that drop.
  bool soltar_ao_receber = false;

  // What the page keeps here to come back with after its web process ended
  // (see ponte.js), and the state of that recovery.
  struct {
    // Holds a JSON text, which guardar checks with Json::accept. "null" means the page kept
    // nothing.
    std::string estado = "null";
    std::string aviso, tentar, fechar;  // the page's texts for a second loss
    bool recarregada = false;           // the new page has not taken the state yet
    std::uint64_t geracao_perdida = 0;  // replies of this page go to the next one
    std::optional<std::chrono::steady_clock::time_point> ultima_perda;
    bool carregando = false;  // orphan replies wait for the new page
    // Scripts for orphan replies, held while the replacement page loads and run by carregada.
    std::vector<std::string> fila;
  } guarda;
  GtkApplication* aplicativo = nullptr;
  // Paths opened from outside, kept until the page listens for them; the
  // page load (geracao) whose listener is in place.
  std::vector<std::string> abertos;
  std::optional<std::uint64_t> ouvindo_abertos;

  // Four worker threads run the command handlers. The destructor joins them before it releases the
  // GObjects.
  std::unique_ptr<asio::thread_pool> trabalho = std::make_unique<asio::thread_pool>(4);

  ~Interno() {
    trabalho->join();
    if (conteudo != nullptr) g_object_unref(conteudo);
    if (ajustes != nullptr) g_object_unref(ajustes);
    if (web != nullptr) g_object_unref(web);
  }

  // True only while the current view shows an allowed address. executar and mensagem both check
  // it, so a page that left our scheme, or no view at all after the window closed, neither gets
  // results nor may call in.
  bool pagina_nossa() const {
    if (visao == nullptr) return false;
    const gchar* uri = webkit_web_view_get_uri(visao);
    return uri != nullptr && endereco_permitido(uri);
  }

  void executar(const std::string& js) {
    if (!pagina_nossa()) return;
    // The script runs without waiting for its result: no cancellable and no callback are passed.
    webkit_web_view_evaluate_javascript(visao, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // Settles the page's promise `id`, if that page is still the one shown. The
  // replies of a page that was lost go to the page that replaced it.
  void responder(std::uint64_t id, std::uint64_t ger, bool ok, const std::string& json,
                 const std::string& comando = {}) {
    // Example: a reply for generation 3 that arrives after generation 4 committed is dropped. If 3
    // was the lost generation and the reply came from a command, it goes to the new page as an
    // orphan event instead. Dialog and recuperar replies carry no command, so they are simply
    // dropped.
    if (ger != geracao) {
      if (ger == guarda.geracao_perdida && !comando.empty()) responder_orfa(comando, ok, json);
      return;
    }
    // The JSON goes into the script as it is, so callers pass only valid JSON. RespostaShell
    // checks its input; dialogo and recuperar build theirs.
    executar("window.__ormelle&&window.__ormelle.resposta(" + std::to_string(id) + "," + (ok ? "true" : "false") +
             "," + json + ")");
  }

  void mensagem(const std::string& texto);
  void guardar(const Json& m);
  void recuperar(std::uint64_t id);
  void responder_orfa(const std::string& comando, bool ok, const std::string& json);
  void perdida();
  void recarregar();
  WebKitWebView* nova_visao();
  void carregada();
  void avisar_perda();
  void chamar(std::uint64_t id, std::string comando, std::string argumentos);
  void dialogo(std::uint64_t id, const Json& pedido, bool pasta);
  void janela_acao(std::string_view acao);
  void arrastar();
  void entregar_soltos(std::vector<std::string> caminhos);
  void receber_abertos(std::vector<std::string> caminhos);
  void entregar_abertos();
};

namespace {

// The reply object given to a command handler. It may be answered from any thread, only its first
// answer counts, and it keeps the generation of the page that sent the command.
class RespostaShell final : public Resposta {
 public:
  RespostaShell(std::weak_ptr<Shell::Interno> d, std::uint64_t id, std::uint64_t geracao, std::string comando)
      : d_(std::move(d)), id_(id), geracao_(geracao), comando_(std::move(comando)) {}
  void resolver(std::string json) override { enviar(true, std::move(json)); }
  void rejeitar(std::string json) override { enviar(false, std::move(json)); }

 private:
  void enviar(bool ok, std::string json) {
    // test_and_set marks the reply as answered atomically, so a second resolve or reject is
    // ignored even when it comes from another thread.
    if (feita_.test_and_set()) return;
    // The reply becomes part of a script: only well-formed JSON goes in.
    if (!Json::accept(json)) {
      ok = false;
      // Example: resolver("{") reaches the page as a rejection carrying this message.
      json = literal("the reply is not valid JSON");
    }
    // Everything is captured by value because the worker may finish before the idle callback runs.
    // If the shell is gone by then, the lock fails and nothing happens.
    no_principal([d = d_, id = id_, ger = geracao_, ok, json = std::move(json), comando = comando_] {
      if (auto s = d.lock()) s->responder(id, ger, ok, json, comando);
    });
  }
  std::weak_ptr<Shell::Interno> d_;
  std::uint64_t id_;
  std::uint64_t geracao_;
  std::string comando_;
  std::atomic_flag feita_;
};

// Sends named events to the page from any thread, dropping payloads that are not valid JSON.
// Events carry no generation: they go to whichever of our pages is loaded when the script runs.
class EventosShell final : public Eventos {
 public:
  explicit EventosShell(std::weak_ptr<Shell::Interno> d) : d_(std::move(d)) {}
  void emitir(std::string_view evento, std::string json) override {
    if (!Json::accept(json)) return;
    no_principal([d = d_, nome = literal(evento), json = std::move(json)] {
      if (auto s = d.lock()) s->executar("window.__ormelle&&window.__ormelle.evento(" + nome + "," + json + ")");
    });
  }

 private:
  std::weak_ptr<Shell::Interno> d_;
};

}  // namespace

void Shell::Interno::chamar(std::uint64_t id, std::string comando, std::string argumentos) {
  // The generation is captured now: the reply must match the page that sent the command.
  auto resposta = std::make_shared<RespostaShell>(eu, id, geracao, comando);
  // The handler runs off the main thread: a command that waits for a lock must
  // not freeze the window.
  asio::post(*trabalho, [tratador = tratador, comando = std::move(comando), argumentos = std::move(argumentos),
                         resposta = std::move(resposta)]() mutable {
    bool tratada = false;
    try {
      // The handler returns whether it knows the command. It may keep `resposta` and answer later,
      // from any thread.
      if (tratador) tratada = tratador(Chamada{comando, std::move(argumentos), resposta});
    } catch (const std::exception& e) {
      // If the handler had already answered, the flag in RespostaShell turns this rejection into a
      // no-op.
      resposta->rejeitar(literal(e.what()));
      return;
    } catch (...) {
      resposta->rejeitar(literal("the command failed"));
      return;
    }
    // An unknown command is rejected with its name. A handler that returns true but never answers
    // leaves the page's promise open.
    if (!tratada) resposta->rejeitar(literal("Command " + comando + " not found"));
  });
}

// Opens a modal native chooser, for several files or for one folder. The reply is a JSON array of
// paths, one path string for a folder, or null when the user cancels.
void Shell::Interno::dialogo(std::uint64_t id, const Json& pedido, bool pasta) {
  const std::string titulo = pedido.value("titulo", std::string());
  GtkFileChooserNative* nativo = gtk_file_chooser_native_new(
      titulo.c_str(), janela, pasta ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(nativo), TRUE);
  if (!pasta) {
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(nativo), TRUE);
    const auto filtro = pedido.find("filtro");
    if (filtro != pedido.end() && filtro->is_object()) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filtro->value("nome", std::string()).c_str());
      bool algum = false;
      // Only string items count. Items that give no pattern are skipped, and the filter still gets
      // the others.
      if (const auto ext = filtro->find("extensoes"); ext != filtro->end() && ext->is_array()) {
        for (const auto& e : *ext) {
          if (!e.is_string()) continue;
          if (const auto p = padrao_sem_caixa(e.get<std::string>()); !p.empty()) {
            gtk_file_filter_add_pattern(f, p.c_str());
            algum = true;
          }
        }
      }
      if (algum) {
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(nativo), f);  // takes the floating reference
      } else {
        // No chooser took this filter, so sinking and then releasing the floating reference frees
        // it.
        g_object_ref_sink(f);
        g_object_unref(f);
      }
    }
  }
  struct Pedido {
    std::weak_ptr<Interno> d;
    std::uint64_t id, geracao;
    bool pasta;
    bool respondido = false;
  };
  // The request lives as long as the dialog object: the dialog can report a
  // second response while it is torn down, and only the first one counts.
  auto* p = new Pedido{eu, id, geracao, pasta};
  g_object_set_data_full(
      G_OBJECT(nativo), "ormelle-pedido", p, +[](gpointer dados) { delete static_cast<Pedido*>(dados); });
  g_signal_connect(nativo, "response", G_CALLBACK(+[](GtkNativeDialog* dialogo, gint resposta, gpointer dados) {
                     auto* p = static_cast<Pedido*>(dados);
                     if (p->respondido) return;
                     p->respondido = true;
                     std::string json = "null";
                     if (resposta == GTK_RESPONSE_ACCEPT) {
                       GSList* arquivos = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialogo));
                       std::vector<std::string> caminhos;
                       for (GSList* i = arquivos; i != nullptr; i = i->next) {
                         if (gchar* c = g_file_get_path(G_FILE(i->data))) {
                           caminhos.push_back(texto_de(c));
                           g_free(c);
                         }
                       }
                       g_slist_free_full(arquivos, g_object_unref);
                       if (p->pasta) {
                         // A folder with no path that can be converted keeps the reply null.
                         if (!caminhos.empty()) json = caminhos.front();
                       } else {
                         json = "[";
                         for (std::size_t i = 0; i < caminhos.size(); ++i) json += (i ? "," : "") + caminhos[i];
                         json += "]";
                       }
                     }
                     // No command is passed, so if the page reloaded while the dialog was open,
                     // the selection is dropped rather than sent to the new page.
                     if (auto d = p->d.lock()) d->responder(p->id, p->geracao, true, json);
                     // Not from inside its own signal: the dialog is still handling the event.
                     g_idle_add(
                         +[](gpointer objeto) -> gboolean {
                           // Releases the reference from gtk_file_chooser_native_new; the Pedido
                           // is freed together with the object through set_data_full.
                           g_object_unref(objeto);
                           return G_SOURCE_REMOVE;
                         },
                         dialogo);
                   }),
                   p);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(nativo));
}

void Shell::Interno::janela_acao(std::string_view acao) {
  // Unknown actions do nothing. "fechar" asks the window to close as the window manager would, so
  // the destroy handler can still run.
  if (janela == nullptr) return;
  if (acao == "minimizar") {
    gtk_window_iconify(janela);
  } else if (acao == "alternarMaximizar") {
    if (gtk_window_is_maximized(janela)) {
      gtk_window_unmaximize(janela);
    } else {
      gtk_window_maximize(janela);
    }
  } else if (acao == "fechar") {
    gtk_window_close(janela);
  }
}

void Shell::Interno::arrastar() {
  // The page's message comes after the press itself; move only while the
  // button is still held, as the window manager expects.
  if (janela == nullptr || clique.solto) return;
  // Uses the root coordinates and the timestamp that apertado recorded for the press.
  gtk_window_begin_move_drag(janela, static_cast<gint>(clique.botao), clique.x, clique.y, clique.tempo);
  // The press is now used up, so a repeated message for the same press does not start a second
  // move.
  clique.solto = true;
}

void Shell::Interno::entregar_soltos(std::vector<std::string> caminhos) {
  if (caminhos.empty()) return;
  executar("window.__ormelle&&window.__ormelle.soltar(" + lista_de_caminhos(caminhos) + ")");
}

void Shell::Interno::receber_abertos(std::vector<std::string> caminhos) {
  if (janela != nullptr) gtk_window_present(janela);
  // Paths are appended, so paths opened several times before the page listens arrive together and
  // in order.
  abertos.insert(abertos.end(), std::make_move_iterator(caminhos.begin()), std::make_move_iterator(caminhos.end()));
  entregar_abertos();
}

void Shell::Interno::entregar_abertos() {
  // A page that has not asked yet (or a reloaded one) would lose them.
  if (abertos.empty() || ouvindo_abertos != geracao || !pagina_nossa()) return;
  executar("window.__ormelle&&window.__ormelle.abertos(" + lista_de_caminhos(abertos) + ")");
  // Cleared once sent, so a later listen within the same generation gets only newer paths.
  abertos.clear();
}

void Shell::Interno::mensagem(const std::string& texto) {
  // Only the page served by the shell may call in.
  if (!pagina_nossa()) return;
  // Parses without throwing: invalid text yields a discarded value, which fails the is_object
  // test.
  const Json m = Json::parse(texto, nullptr, false);
  if (!m.is_object()) return;
  const std::string tipo = m.value("tipo", std::string());
  const auto id_json = m.find("id");
  // An id must be an unsigned integer. A negative or fractional id counts as missing, and then
  // every kind of message that needs an answer is ignored.
  const bool tem_id = id_json != m.end() && id_json->is_number_unsigned();
  const std::uint64_t id = tem_id ? id_json->get<std::uint64_t>() : 0;
  if (tipo == "invoke" && tem_id) {
    const auto comando = m.find("comando");
    const auto argumentos = m.find("argumentos");
    // The arguments stay a string here; only the handler interprets them.
    if (comando == m.end() || !comando->is_string() || argumentos == m.end() || !argumentos->is_string()) return;
    chamar(id, comando->get<std::string>(), argumentos->get<std::string>());
  } else if ((tipo == "arquivos" || tipo == "pasta") && tem_id) {
    dialogo(id, m, tipo == "pasta");
  } else if (tipo == "janela") {
    janela_acao(m.value("acao", std::string()));
  } else if (tipo == "arrastar") {
    arrastar();
  } else if (tipo == "guardar") {
    guardar(m);
  } else if (tipo == "recuperar" && tem_id) {
    recuperar(id);
  } else if (tipo == "anunciar") {
    anunciar(anunciador, m.value("texto", std::string()));
  } else if (tipo == "ouvirAbertos") {
    // Marks the current page load as the listener, then delivers any paths already waiting.
    ouvindo_abertos = geracao;
    entregar_abertos();
  }
}

// ---- When the web process ends ----
//
// Whatever ends it (a fault in the engine, the GPU driver, the memory killer),
// the page is loaded again and comes back with the state it kept here; the
// commands it had running go on and their replies reach the new page. A second
// loss within a minute shows a message instead of loading again and again.

void Shell::Interno::guardar(const Json& m) {
  const auto estado = m.find("estado");
  // recuperar puts the state into a script unchanged, so only a string that is valid JSON is kept.
  // Otherwise the whole message is ignored, its texts included.
  if (estado == m.end() || !estado->is_string() || !Json::accept(estado->get<std::string>())) return;
  guarda.estado = estado->get<std::string>();
  const auto textos = m.find("textos");
  if (textos != m.end() && textos->is_string()) {
    // The texts arrive as a JSON string holding an object. A malformed one leaves the earlier
    // texts in place.
    const Json t = Json::parse(textos->get<std::string>(), nullptr, false);
    if (t.is_object()) {
      guarda.aviso = t.value("aviso", std::string());
      guarda.tentar = t.value("tentar", std::string());
      guarda.fechar = t.value("fechar", std::string());
    }
  }
}

void Shell::Interno::recuperar(std::uint64_t id) {
  // Only once, and only after a loss: a page opened normally starts afresh.
  const std::string json = guarda.recarregada ? guarda.estado : "null";
  guarda.recarregada = false;
  // Answered in the current generation, so the reply reaches the page that asked for it.
  responder(id, geracao, true, json);
}

void Shell::Interno::responder_orfa(const std::string& comando, bool ok, const std::string& json) {
  // The new page has no promise for the old id, so the reply becomes a "resposta-orfa" event
  // carrying the command's name, its outcome and its value.
  const std::string js = "window.__ormelle&&window.__ormelle.evento(\"resposta-orfa\",{\"comando\":" +
                         literal(comando) + ",\"ok\":" + (ok ? "true" : "false") + ",\"valor\":" + json + "})";
  // While the new page loads, its listener may not exist yet, so the script waits in fila.
  if (guarda.carregando) {
    guarda.fila.push_back(js);
  } else {
    executar(js);
  }
}

void Shell::Interno::carregada() {
  // Runs on every finished load but does something only after recarregar; std::exchange empties
  // the queue before its scripts run.
  if (!guarda.carregando) return;
  guarda.carregando = false;
  for (const auto& js : std::exchange(guarda.fila, {})) executar(js);
}

void Shell::Interno::perdida() {
  if (visao == nullptr) return;
  const auto agora = std::chrono::steady_clock::now();
  // Example: two losses 45 s apart show the warning; two losses 90 s apart reload again. The time
  // is recorded in both cases, so the minute always counts from the most recent loss.
  const bool de_novo = guarda.ultima_perda && agora - *guarda.ultima_perda < std::chrono::minutes(1);
  guarda.ultima_perda = agora;
  // Replies still due to the lost page match this generation and become orphan events for the next
  // page.
  guarda.geracao_perdida = geracao;
  if (de_novo) {
    avisar_perda();
    return;
  }
  recarregar();
}

void Shell::Interno::avisar_perda() {
  // Built-in texts are used when the page never sent its own.
  const std::string texto = guarda.aviso.empty() ? std::string("The window stopped working again.") : guarda.aviso;
  GtkWidget* dialogo =
      gtk_message_dialog_new(janela, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", texto.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialogo), guarda.fechar.empty() ? "Close" : guarda.fechar.c_str(),
                        GTK_RESPONSE_CLOSE);
  gtk_dialog_add_button(GTK_DIALOG(dialogo), guarda.tentar.empty() ? "Reload" : guarda.tentar.c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialogo), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialogo, "response", G_CALLBACK(+[](GtkDialog* dialogo, gint resposta, gpointer dados) {
                     auto* d = static_cast<Interno*>(dados);
                     gtk_widget_destroy(GTK_WIDGET(dialogo));
                     // "Reload" clears the last loss, so the next loss reloads again instead of
                     // warning. "Close" closes the window, and its destroy handler ends the main
                     // loop.
                     if (resposta == GTK_RESPONSE_ACCEPT) {
                       d->guarda.ultima_perda.reset();
                       d->recarregar();
                     } else if (d->janela != nullptr) {
                       gtk_window_close(d->janela);
                     }
                   }),
                   this);
  gtk_widget_show(dialogo);
}

namespace {

// Answers each request on the custom scheme from the embedded files, and an unknown address gets
// an empty 404. Every response carries the context's Content-Security-Policy header.
void servir(WebKitURISchemeRequest* pedido, gpointer dados) {
  auto* d = static_cast<Shell::Interno*>(dados);
  const Recurso* r = recurso_do_endereco(d->contexto, webkit_uri_scheme_request_get_uri(pedido));
  // The stream reads r->dados in place, with no copy and no destroy function, so that data must
  // outlive the response.
  GInputStream* corpo = r != nullptr ? g_memory_input_stream_new_from_data(
                                           r->dados.data(), static_cast<gssize>(r->dados.size()), nullptr)
                                     : g_memory_input_stream_new();
  WebKitURISchemeResponse* resposta =
      webkit_uri_scheme_response_new(corpo, r != nullptr ? static_cast<gint64>(r->dados.size()) : 0);
  SoupMessageHeaders* cabecalhos = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabecalhos, "Content-Security-Policy", d->contexto.politica.c_str());
  if (r != nullptr) {
    const std::string tipo(r->tipo);
    soup_message_headers_append(cabecalhos, "Content-Type", tipo.c_str());
    webkit_uri_scheme_response_set_content_type(resposta, tipo.c_str());
    webkit_uri_scheme_response_set_status(resposta, 200, "OK");
  } else {
    webkit_uri_scheme_response_set_content_type(resposta, "text/plain");
    soup_message_headers_append(cabecalhos, "Content-Type", "text/plain");
    webkit_uri_scheme_response_set_content_type(resposta, "text/plain");
    webkit_uri_scheme_response_set_status(resposta, 404, "Not Found");
  }
  webkit_uri_scheme_response_set_http_headers(resposta, cabecalhos);
  webkit_uri_scheme_request_finish_with_response(pedido, resposta);
  // Finishing the request keeps what it needs; the local references are released.
  g_object_unref(resposta);
  g_object_unref(corpo);
}

gboolean decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo, gpointer) {
  // Requests for new windows are always refused.
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decisao);
    return TRUE;
  }
  // Returning FALSE leaves other decisions, such as responses, to WebKit's default.
  if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* acao =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
  // The page never leaves its own files; links go out through the `abrir` command.
  if (uri != nullptr && endereco_permitido(uri)) {
    webkit_policy_decision_use(decisao);
  } else {
    webkit_policy_decision_ignore(decisao);
  }
  return TRUE;
}

bool tem_lista_de_uris(GdkDragContext* arrasto) {
  const GdkAtom uris = gdk_atom_intern_static_string("text/uri-list");
  for (GList* i = gdk_drag_context_list_targets(arrasto); i != nullptr; i = i->next) {
    if (GDK_POINTER_TO_ATOM(i->data) == uris) return true;
  }
  return false;
}

// Handles both orders of data and drop. If the drop came first for this drag, the data finishes it
// at once, and the default handler is stopped so that the web view does not also take it.
// Otherwise the paths are kept in soltos until the drop.
void recebido(GtkWidget* widget, GdkDragContext* arrasto, gint, gint, GtkSelectionData* selecao, guint, guint tempo,
              gpointer dados) {
  auto* d = static_cast<Shell::Interno*>(dados);
  if (gtk_selection_data_get_data_type(selecao) != gdk_atom_intern_static_string("text/uri-list")) return;
  const guchar* bytes = gtk_selection_data_get_data(selecao);
  const gint n = gtk_selection_data_get_length(selecao);
  auto caminhos = bytes != nullptr && n > 0 ? caminhos_da_lista(std::string_view(reinterpret_cast<const char*>(bytes),
                                                                                 static_cast<size_t>(n)))
                                            : std::vector<std::string>{};
  if (d->soltar_ao_receber && d->arrasto == arrasto) {
    d->soltar_ao_receber = false;
    d->arrasto = nullptr;
    // The drop is reported as successful only when at least one path was parsed.
    gtk_drag_finish(arrasto, !caminhos.empty(), FALSE, tempo);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    d->entregar_soltos(std::move(caminhos));
    return;
  }
  d->arrasto = arrasto;
  d->soltos = std::move(caminhos);
}

gboolean soltado(GtkWidget* widget, GdkDragContext* arrasto, gint, gint, guint tempo, gpointer dados) {
  auto* d = static_cast<Shell::Interno*>(dados);
  // Files and folders are taken here, as paths; anything else is the web view's.
  if (!tem_lista_de_uris(arrasto)) return FALSE;
  // The data is already here for this drag: the drop finishes at once with the stored paths.
  if (d->arrasto == arrasto && !d->soltos.empty()) {
    auto caminhos = std::move(d->soltos);
    d->soltos.clear();
    d->arrasto = nullptr;
    gtk_drag_finish(arrasto, TRUE, FALSE, tempo);
    d->entregar_soltos(std::move(caminhos));
    return TRUE;
  }
  d->arrasto = arrasto;
  d->soltar_ao_receber = true;
  // recebido finishes the drop when the requested data arrives.
  gtk_drag_get_data(widget, arrasto, gdk_atom_intern_static_string("text/uri-list"), tempo);
  // Returning TRUE claims the drop before any data exists, so that the web view does not accept it
  // too.
  return TRUE;
}

// The window has no frame, so its edges are handles: a band this wide along
// them resizes it.
constexpr int BORDA = 4;

// Which edge of the web view the point is on, if any.
std::optional<GdkWindowEdge> borda_em(GtkWidget* visao, GtkWindow* janela, double x, double y) {
  // A maximized or fixed-size window has no edges.
  if (janela == nullptr || gtk_window_is_maximized(janela) || !gtk_window_get_resizable(janela)) return std::nullopt;
  const int largura = gtk_widget_get_allocated_width(visao), altura = gtk_widget_get_allocated_height(visao);
  // Example: on an 800×600 view, the point (2, 598) is both left and bottom, so it gives
  // SOUTH_WEST. x = 797 counts as right because 797 ≥ 796. Corners are tested before single edges.
  const bool esq = x < BORDA, dir = x >= largura - BORDA, cima = y < BORDA, baixo = y >= altura - BORDA;
  if (cima && esq) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (cima && dir) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (baixo && esq) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (baixo && dir) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (cima) return GDK_WINDOW_EDGE_NORTH;
  if (baixo) return GDK_WINDOW_EDGE_SOUTH;
  if (esq) return GDK_WINDOW_EDGE_WEST;
  if (dir) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_da_borda(GdkWindowEdge borda) {
  switch (borda) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  // Reached only for a value outside the eight edges.
  return "default";
}

gboolean movido(GtkWidget* visao, GdkEventMotion* evento, gpointer dados) {
  auto* d = static_cast<Shell::Interno*>(dados);
  const auto borda = borda_em(visao, d->janela, evento->x, evento->y);
  // The cursor is set only when the edge under the pointer changes, so the page's own cursor stays
  // as it is inside the view.
  if (borda == d->borda) return FALSE;
  d->borda = borda;
  // The page sets its own cursors; the edge's shows only while over the edge.
  GdkWindow* janela = gtk_widget_get_window(visao);
  GdkCursor* cursor = borda ? gdk_cursor_new_from_name(gdk_window_get_display(janela), cursor_da_borda(*borda))
                            : nullptr;
  gdk_window_set_cursor(janela, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  // TRUE over an edge keeps the motion from the page; FALSE passes it on.
  return borda.has_value();
}

gboolean apertado(GtkWidget* visao, GdkEventButton* evento, gpointer dados) {
  auto* d = static_cast<Shell::Interno*>(dados);
  // A primary press on an edge starts a resize and is consumed, so the page never sees it.
  if (evento->type == GDK_BUTTON_PRESS && evento->button == GDK_BUTTON_PRIMARY) {
    if (const auto borda = borda_em(visao, d->janela, evento->x, evento->y)) {
      gtk_window_begin_resize_drag(d->janela, *borda, static_cast<gint>(evento->button),
                                   static_cast<gint>(evento->x_root), static_cast<gint>(evento->y_root),
                                   evento->time);
      return TRUE;
    }
  }
  // Any other single press is recorded for a move the page may ask for, and is passed on.
  // Double-click events do not count as presses.
  if (evento->type == GDK_BUTTON_PRESS) {
    d->clique = {false, evento->button, static_cast<gint>(evento->x_root), static_cast<gint>(evento->y_root),
                 evento->time};
  }
  return FALSE;
}

gboolean soltou_botao(GtkWidget*, GdkEventButton*, gpointer dados) {
  // A release ends the press, so a move message that arrives afterwards does nothing.
  static_cast<Shell::Interno*>(dados)->clique.solto = true;
  return FALSE;
}

}  // namespace

WebKitWebView* Shell::Interno::nova_visao() {
  // Every view shares the same context, content manager and settings, so the scheme, the bridge
  // script and the message handler carry over to a replacement view.
  auto* v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", conteudo,
                                         "settings", ajustes, "is-controlled-by-automation",
                                         static_cast<gboolean>(automacao), nullptr));
  g_signal_connect(v, "decide-policy", G_CALLBACK(decidir), nullptr);
  g_signal_connect(v, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer dados) {
                     auto* d = static_cast<Interno*>(dados);
                     // The generation grows on commit, before the new document runs any script, so
                     // replies meant for the previous page fail the generation check.
                     if (e == WEBKIT_LOAD_COMMITTED) ++d->geracao;
                     // A finished load runs the orphan replies that were queued during a reload.
                     if (e == WEBKIT_LOAD_FINISHED) d->carregada();
                   }),
                   this);
  g_signal_connect(v, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer dados) {
                     // Not from inside the view's own signal: the view is replaced.
                     g_idle_add(
                         +[](gpointer dados) -> gboolean {
                           static_cast<Interno*>(dados)->perdida();
                           return G_SOURCE_REMOVE;
                         },
                         dados);
                   }),
                   this);
  // These handlers receive the raw Interno pointer, not a weak one.
  g_signal_connect(v, "button-press-event", G_CALLBACK(apertado), this);
  g_signal_connect(v, "button-release-event", G_CALLBACK(soltou_botao), this);
  g_signal_connect(v, "motion-notify-event", G_CALLBACK(movido), this);
  g_signal_connect(v, "drag-data-received", G_CALLBACK(recebido), this);
  g_signal_connect(v, "drag-drop", G_CALLBACK(soltado), this);
  return v;
}

void Shell::Interno::recarregar() {
  if (visao == nullptr || anunciador == nullptr) return;
  guarda.recarregada = true;
  // recarregada lets recuperar hand back the kept state once; carregando holds orphan replies
  // until the load finishes.
  guarda.carregando = true;
  // A new view, not only a new load: the view whose process ended keeps no
  // link to the accessibility tree of the process that replaces it.
  const bool focada = gtk_widget_has_focus(GTK_WIDGET(visao));
  // A WebDriver session ends with the page it drove: the new view is the user's.
  automacao = false;
  // Destroying the old view removes it from the anunciador before the new view is added there.
  gtk_widget_destroy(GTK_WIDGET(visao));
  visao = nova_visao();
  gtk_container_add(GTK_CONTAINER(anunciador), GTK_WIDGET(visao));
  gtk_widget_show(GTK_WIDGET(visao));
  // Focus goes to the new view if the old one had it, or if nothing in the window has focus.
  if (focada || janela == nullptr || gtk_window_get_focus(janela) == nullptr)
    gtk_widget_grab_focus(GTK_WIDGET(visao));
  // Always the entry page, whatever address the lost view had shown.
  webkit_web_view_load_uri(visao, (std::string(ORIGEM) + "/index.html").c_str());
}

// The self-reference can be set only after make_shared has created the object.
Shell::Shell() : d_(std::make_shared<Interno>()) { d_->eu = d_; }

Shell::~Shell() {
  // Destroying the window runs its destroy handler, which sets the state's pointers to null.
  if (d_->janela != nullptr) gtk_widget_destroy(GTK_WIDGET(d_->janela));
}

void Shell::instalar_tratador(Tratador tratador) { d_->tratador = std::move(tratador); }

void Shell::instalar_preparo(Preparo preparo) { d_->preparo = std::move(preparo); }

// Each call returns a new sender that holds the shell only weakly.
std::shared_ptr<Eventos> Shell::eventos() const { return std::make_shared<EventosShell>(d_); }

// Fails if the window already exists or the display cannot open. Otherwise it sets up storage, the
// web context, the scheme, the bridge and the settings, then creates the view and the window, runs
// preparo, and loads the entry page last, once every handler is in place.
std::expected<void, std::string> Shell::construir(Contexto contexto) {
  if (d_->janela != nullptr) return std::unexpected(std::string("the window already exists"));
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* tela = gdk_get_display_arg_name();
    return std::unexpected("cannot open display " + std::string(tela != nullptr ? tela : ""));
  }
  d_->contexto = std::move(contexto);
  Interno& d = *d_;

  std::error_code erro;
  const auto dados = d.contexto.pasta_dados;
  const auto cache = dados / "cache";
  std::filesystem::create_directories(dados, erro);  // a failure only costs persistence
  WebKitWebsiteDataManager* gerente = webkit_website_data_manager_new("base-data-directory", dados.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  d.web = webkit_web_context_new_with_website_data_manager(gerente);
  // The web context holds its own reference to the manager.
  g_object_unref(gerente);
  webkit_web_context_set_cache_model(d.web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(d.web, std::string(ESQUEMA).c_str(), servir, &d, nullptr);
  // Marking the scheme secure makes its pages secure contexts.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(d.web),
                                                        std::string(ESQUEMA).c_str());
  if (!d.contexto.idioma_webview.empty()) {
    const gchar* idiomas[] = {d.contexto.idioma_webview.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(d.web, idiomas);
  }
  // Automation only for the WebDriver server, which starts the program with
  // its inspector address in the environment.
  const auto inspetor = ler_ambiente("WEBKIT_INSPECTOR_SERVER");
  // An empty variable counts as unset.
  const bool automacao = inspetor && !inspetor->empty();
  if (automacao) {
    webkit_web_context_set_automation_allowed(d.web, TRUE);
    g_signal_connect(d.web, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* sessao, gpointer dados) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "Ormelle");
                       webkit_application_info_set_version(info, 0, 1, 1);
                       webkit_automation_session_set_application_info(sessao, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(sessao, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer dados) -> WebKitWebView* {
                                          // The session drives the existing view rather than
                                          // creating one.
                                          return static_cast<Interno*>(dados)->visao;
                                        }),
                                        dados);
                     }),
                     &d);
  }

  WebKitUserContentManager* conteudo = webkit_user_content_manager_new();
  g_signal_connect(conteudo, "script-message-received::ormelle",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer dados) {
                     JSCValue* valor = webkit_javascript_result_get_js_value(r);
                     // Only string messages are read.
                     if (!jsc_value_is_string(valor)) return;
                     gchar* texto = jsc_value_to_string(valor);
                     try {
                       // Example: {"tipo":5} makes value() throw a type error, and the message is
                       // dropped.
                       static_cast<Interno*>(dados)->mensagem(texto);
                     } catch (const std::exception&) {
                       // A malformed message is dropped; the page's own promise stays open.
                     }
                     g_free(texto);
                   }),
                   &d);
  webkit_user_content_manager_register_script_message_handler(conteudo, "ormelle");
  std::string ponte;
  for (const auto& a : shell_embutidos()) {
    // If no file is named ponte.js, the injected function body is empty.
    if (a.caminho == "ponte.js") ponte = std::string(a.dados);
  }
  // The bridge is wrapped in a function whose argument is the web view language as a JavaScript
  // string. It is injected at document start into the top frame only, so it exists before the
  // page's own scripts run.
  const std::string fonte = "(function(idiomaWebview){" + ponte + "\n})(" + literal(d.contexto.idioma_webview) + ");";
  WebKitUserScript* script = webkit_user_script_new(fonte.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(conteudo, script);
  webkit_user_script_unref(script);

  WebKitSettings* ajustes = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // Without a GPU render node, accelerated compositing runs on a software GL
  // emulation that paints later and slower than WebKit's own painter.
  if (!tem_gpu())
    webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  d.conteudo = conteudo;
  d.ajustes = ajustes;
  d.automacao = automacao;
  // The view is created only after conteudo, ajustes and automacao are set, because nova_visao
  // reads them.
  d.visao = d.nova_visao();

  d.janela = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(d.janela, d.contexto.titulo.c_str());
  gtk_window_set_role(d.janela, d.contexto.rotulo.c_str());
  gtk_window_set_default_size(d.janela, d.contexto.largura, d.contexto.altura);
  GdkGeometry minimo{};
  minimo.min_width = d.contexto.largura_minima;
  minimo.min_height = d.contexto.altura_minima;
  gtk_window_set_geometry_hints(d.janela, nullptr, &minimo, GDK_HINT_MIN_SIZE);
  // Without decorations, moving comes from arrastar and resizing from the edge band.
  gtk_window_set_decorated(d.janela, FALSE);
  gtk_window_set_resizable(d.janela, TRUE);
  gtk_window_set_position(d.janela, GTK_WIN_POS_CENTER);
  // The anunciador wraps the view, and recarregar later puts replacement views into it.
  d.anunciador = criar_anunciador(GTK_WIDGET(d.visao));
  gtk_container_add(GTK_CONTAINER(d.janela), d.anunciador);
  if (d.aplicativo != nullptr) gtk_window_set_application(d.janela, d.aplicativo);
  g_signal_connect(d.janela, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer dados) {
                     auto* d = static_cast<Interno*>(dados);
                     d->janela = nullptr;
                     d->visao = nullptr;
                     d->anunciador = nullptr;
                     // The loop is quit only when one is running; closing the window before rodar
                     // calls nothing.
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   &d);
  gtk_widget_show_all(GTK_WIDGET(d.janela));

  // preparo runs with the window already shown but before the page loads.
  if (d.preparo) d.preparo(*this);
  webkit_web_view_load_uri(d.visao, (std::string(ORIGEM) + "/index.html").c_str());
  return {};
}

void Shell::rodar() {
  // Returns at once if construir failed or never ran.
  if (d_->janela != nullptr) gtk_main();
}

void Shell::abrir_de_fora(std::vector<std::string> caminhos) {
  // May be called from any thread; the paths wait until the page listens for them.
  no_principal([d = std::weak_ptr<Interno>(d_), caminhos = std::move(caminhos)]() mutable {
    if (auto s = d.lock()) s->receber_abertos(std::move(caminhos));
  });
}

void usar_aplicativo(Shell& shell, GtkApplication* aplicativo) { shell.interno().aplicativo = aplicativo; }

GtkWindow* janela(Shell& shell, std::string_view rotulo) {
  auto& d = shell.interno();
  // There is only one window: any other label gives nullptr.
  return d.janela != nullptr && rotulo == d.contexto.rotulo ? d.janela : nullptr;
}

WebKitWebView* visao(Shell& shell) { return shell.interno().visao; }

// Makes the window fit the work area of its monitor, shrinking the minimum size first and then the
// window itself if they are too large.
void ajustar_janela(Shell& shell) {
  GtkWindow* j = janela(shell, "main");
  if (j == nullptr) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(j));
  if (gdk == nullptr) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return;
  // A large scale can make the minimum size larger than the screen: the
  // minimum shrinks to the work area, and the page scrolls what does not fit.
  const Contexto& c = shell.interno().contexto;
  if (c.largura_minima > area.width || c.altura_minima > area.height) {
    GdkGeometry minimo{};
    minimo.min_width = std::min(c.largura_minima, area.width);
    minimo.min_height = std::min(c.altura_minima, area.height);
    gtk_window_set_geometry_hints(j, nullptr, &minimo, GDK_HINT_MIN_SIZE);
  }
  gint largura = 0, altura = 0;
  gtk_window_get_size(j, &largura, &altura);
  if (largura <= 0 || altura <= 0) return;
  if (largura <= area.width && altura <= area.height) return;
  largura = std::min(largura, area.width);
  altura = std::min(altura, area.height);
  gtk_window_resize(j, largura, altura);
  // Example: with a work area of 1366×728 at (0,0), a 1440×900 window becomes 1366×728 and is
  // centred at (0,0); a window already inside the area is left alone.
  gtk_window_move(j, area.x + (area.width - largura) / 2, area.y + (area.height - altura) / 2);
}

}  // namespace app::shell
