#include "sistema.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "nucleo/frases.hpp"
#include "nucleo/idioma.hpp"
#include "nucleo/sistema.hpp"
#include "registros.hpp"
#include "restauro/modelos.hpp"
#include "restauro/rede.hpp"

extern char** environ;

namespace app {

namespace fs = std::filesystem;

namespace {

// The value of one line of user-dirs.dirs, `XDG_PICTURES_DIR="$HOME/Fotos"`:
// a quoted path that is absolute or starts with $HOME; nullopt for any other.
std::optional<fs::path> valor_da_pasta(std::string_view valor, const std::optional<fs::path>& casa) {
  if (valor.size() < 2 || valor.front() != '"') return std::nullopt;
  std::string texto;
  bool fechado = false;
  for (std::size_t i = 1; i < valor.size(); ++i) {
    if (valor[i] == '\\' && i + 1 < valor.size()) {
      texto += valor[++i];
    } else if (valor[i] == '"') {
      fechado = true;
      break;
    } else {
      texto += valor[i];
    }
  }
  if (!fechado) return std::nullopt;
  if (texto.starts_with("$HOME") && (texto.size() == 5 || texto[5] == '/')) {
    if (!casa) return std::nullopt;
    const std::string resto = texto.substr(std::min<std::size_t>(texto.size(), 6));
    return resto.empty() ? *casa : *casa / resto;
  }
  if (texto.starts_with('/')) return fs::path(texto);
  return std::nullopt;
}

}  // namespace

fs::path pasta_de_imagens() {
  std::optional<fs::path> casa;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') casa = h;
  fs::path config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c == '/')
    config = c;
  else if (casa)
    config = *casa / ".config";
  std::optional<fs::path> imagens;
  if (!config.empty()) {
    std::ifstream arquivo(config / "user-dirs.dirs");
    std::string linha;
    while (std::getline(arquivo, linha)) {
      std::string_view l = linha;
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      constexpr std::string_view CHAVE = "XDG_PICTURES_DIR";
      if (!l.starts_with(CHAVE)) continue;
      l.remove_prefix(CHAVE.size());
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      if (!l.starts_with('=')) continue;
      l.remove_prefix(1);
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      if (auto p = valor_da_pasta(l, casa)) imagens = std::move(p);  // the last line counts
    }
  }
  if (imagens) return *imagens;
  return casa ? *casa : fs::path(".");
}

Sobre sobre() {
  // Only whether it is there: the library is not loaded here.
  struct stat st {};
  const bool ia = ::stat(restauro::caminho_onnx().c_str(), &st) == 0;
  return Sobre{std::string(VERSAO), nucleo::texto_caminho(pasta_de_imagens()), ia,
               restauro::servidor_de_download(restauro::carregar_catalogo())};
}

std::string escrever_sobre(const Sobre& s) {
  std::string out;
  ObjetoJson o(out);
  o.texto("versao", s.versao);
  o.texto("pasta_sugerida", s.pasta_sugerida);
  o.booleano("ia_disponivel", s.ia_disponivel);
  if (s.servidor_modelos)
    o.texto("servidor_modelos", *s.servidor_modelos);
  else
    o.nulo("servidor_modelos");
  o.fechar();
  return out;
}

std::string definir_idioma(std::string_view codigo) { return std::string(nucleo::escolher_idioma(codigo)); }

std::string texto_saida_abrir(int situacao) {
  const int codigo = WIFEXITED(situacao) ? WEXITSTATUS(situacao) : 128 + WTERMSIG(situacao);
  // xdg-open's own codes: 2 the file does not exist, 3 no program for it.
  if (codigo == 2) return nucleo::frase("abrir-nao-existe");
  if (codigo == 3) return nucleo::frase("abrir-sem-programa");
  return nucleo::frase("abrir-falhou", {{"codigo", codigo}});
}

void abrir(const std::string& caminho, std::function<void(std::expected<void, std::string>)> fim) {
  // xdg-open reads an argument that starts with "-" as an option of its own;
  // as "./-…" it stays the relative path it is.
  const std::string argumento = caminho.starts_with('-') ? "./" + caminho : caminho;
  char programa[] = "xdg-open";
  char* const argv[] = {programa, const_cast<char*>(argumento.c_str()), nullptr};
  // The child gets no descriptor of ours but the standard three, even one
  // a library opened without close-on-exec (a download's partial file must
  // not stay open in the file manager).
  posix_spawn_file_actions_t acoes;
  if (const int erro = ::posix_spawn_file_actions_init(&acoes); erro != 0)
    return fim(std::unexpected(texto_erro_es(nucleo::ErroIo{erro})));
  int erro = ::posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
  pid_t filho = 0;
  if (erro == 0) erro = ::posix_spawnp(&filho, programa, &acoes, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&acoes);
  if (erro != 0) return fim(std::unexpected(texto_erro_es(nucleo::ErroIo{erro})));
  // The answer waits for the desktop's verdict on a thread of its own, so
  // that neither the window nor the command workers wait with it.
  auto esperar = [filho](auto& fim) {
    int situacao = 0;
    while (::waitpid(filho, &situacao, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(situacao) && WEXITSTATUS(situacao) == 0)
      fim(std::expected<void, std::string>{});
    else
      fim(std::unexpected(texto_saida_abrir(situacao)));
  };
  try {
    std::thread([esperar, fim]() mutable { esperar(fim); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child was started, and that is all that can
    // be said; it remains unreaped until the program ends.
    fim(std::expected<void, std::string>{});
  }
}

}  // namespace app
