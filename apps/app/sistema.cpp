#include "sistema.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "nucleo/idioma.hpp"
#include "nucleo/sistema.hpp"
#include "registros.hpp"
#include "restauro/rede.hpp"

extern char** environ;

namespace app {

namespace fs = std::filesystem;

Sobre sobre() {
  fs::path pasta = ".";
  if (const char* v = std::getenv("USERPROFILE"))
    pasta = fs::path(v) / "Pictures";
  else if (const char* h = std::getenv("HOME"))
    pasta = fs::path(h) / "Pictures";
  // Only whether it is there: the library is not loaded here.
  struct stat st {};
  const bool ia = ::stat(restauro::caminho_onnx().c_str(), &st) == 0;
  return Sobre{std::string(VERSAO), nucleo::texto_caminho(pasta), ia};
}

std::string escrever_sobre(const Sobre& s) {
  std::string out;
  ObjetoJson o(out);
  o.texto("versao", s.versao);
  o.texto("pasta_sugerida", s.pasta_sugerida);
  o.booleano("ia_disponivel", s.ia_disponivel);
  o.fechar();
  return out;
}

std::string definir_idioma(std::string_view codigo) { return std::string(nucleo::escolher_idioma(codigo)); }

std::expected<void, std::string> abrir(const std::string& caminho) {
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
    return std::unexpected(texto_erro_es(nucleo::ErroIo{erro}));
  int erro = ::posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
  pid_t filho = 0;
  if (erro == 0) erro = ::posix_spawnp(&filho, programa, &acoes, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&acoes);
  if (erro != 0) return std::unexpected(texto_erro_es(nucleo::ErroIo{erro}));
  // Nobody waits for the desktop; this thread only collects the child's end
  // so that it does not linger as a zombie.
  try {
    std::thread([filho] {
      int situacao = 0;
      while (::waitpid(filho, &situacao, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child was started all the same and the answer
    // stays a success; it remains unreaped until the program ends.
  }
  return {};
}

}  // namespace app
