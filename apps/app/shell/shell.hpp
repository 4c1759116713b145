#pragma once
// The desktop shell: one GTK window holding a WebKit web view that shows the
// embedded page, plus the bridge between the page and the command handler.
// Nothing here knows about the commands themselves.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ponte.hpp"
#include "nucleo/embutido.hpp"

namespace app::shell {

// Reads one environment variable; nullopt when it is not set.
using LerAmbiente = std::function<std::optional<std::string>(const char* nome)>;
std::optional<std::string> ler_ambiente(const char* nome);

// The address the page is served under.
inline constexpr std::string_view ESQUEMA = "ormelle";
inline constexpr std::string_view ORIGEM = "ormelle://app";

inline constexpr std::string_view POLITICA =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

// One file the page can load: its bytes and its MIME type.
struct Recurso {
  std::string_view dados;
  std::string_view tipo;
};

// Everything the window needs, built before it exists.
struct Contexto {
  std::string rotulo = "main";
  std::string titulo = "Ormelle";
  int largura = 1280;
  int altura = 800;
  int largura_minima = 1024;
  int altura_minima = 560;
  std::string politica{POLITICA};
  std::map<std::string, Recurso, std::less<>> arquivos;  // "index.html", "assets/x.js", ...
  std::string idioma_webview;                            // the web view's language tag
  std::filesystem::path pasta_dados;                     // web storage lives here
};

// Builds the context from the embedded page; fails when the page has no index.html.
std::expected<Contexto, std::string> montar_contexto(std::span<const nucleo::ArquivoEmbutido> pagina,
                                                     const LerAmbiente& ler = ler_ambiente);

// MIME type by file extension (case-insensitive); application/octet-stream otherwise.
std::string_view tipo_mime(std::string_view caminho);

// The page's file for a request address, or nullptr when it is not ours or does not exist.
const Recurso* recurso_do_endereco(const Contexto& contexto, std::string_view endereco);

// Whether the web view may go to this address (only the page's own origin).
bool endereco_permitido(std::string_view endereco);

// Per-user folder of the web view's storage: $XDG_DATA_HOME (else ~/.local/share,
// else ".") / Kavrin / Ormelle / webview.
std::filesystem::path pasta_dados_web(const LerAmbiente& ler = ler_ambiente);

// The user's preferred interface language from the locale settings (LANGUAGE,
// then LC_ALL, LC_MESSAGES, LANG): the first usable tag, as "pt-BR"; "" when none.
std::string idioma_do_usuario(const LerAmbiente& ler = ler_ambiente);

// Local file paths of a text/uri-list (what a drop carries); other URIs are skipped.
std::vector<std::string> caminhos_da_lista(std::string_view uri_list);

// The page's command handler: false means the call is not one of its commands.
using Tratador = std::function<bool(Chamada)>;

class Shell;
using Preparo = std::function<void(Shell&)>;

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void instalar_tratador(Tratador tratador);
  // Called once after the window exists and before the event loop runs.
  void instalar_preparo(Preparo preparo);

  // Events for the page, from any thread; dropped while no page is loaded.
  std::shared_ptr<Eventos> eventos() const;

  // Initialises GTK, creates the window with its web view, runs the set-up hook
  // and starts loading the page.
  std::expected<void, std::string> construir(Contexto contexto);

  // Runs the event loop until the window is closed.
  void rodar();

  // Paths opened from outside the page (the command line, another start of
  // the program): the window comes to the front and the page receives them
  // through its open listener, at once when it listens, else as soon as it
  // starts listening. From any thread.
  void abrir_de_fora(std::vector<std::string> caminhos);

  struct Interno;
  Interno& interno() { return *d_; }

 private:
  std::shared_ptr<Interno> d_;
};

// Shrinks the window "main" (and its minimum size) to its monitor's work area
// when it does not fit, and centres it again. Every failure is ignored.
void ajustar_janela(Shell& shell);

}  // namespace app::shell
