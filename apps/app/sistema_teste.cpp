/*
 * Checks pasta_de_imagens, ia_disponivel and the JSON answer of the "sobre" command under
 * controlled HOME, XDG_CONFIG_HOME and ORT_DYLIB_PATH, and checks the "abrir" command against a
 * shell script named xdg-open put first on PATH. Each Ambiente changes one environment variable
 * for its own scope, so the settings for one case end with that case. The "abrir" tests read files
 * the script writes to learn what it was given and whether it was reaped.
 */
#include "sistema.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "nucleo/idioma.hpp"
#include "teste/app_comandos.hpp"
#include "teste/modelos.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using restauro::teste::Ambiente;
using teste::Chamador;
using teste::Pasta;

// The pictures folder of the user's folders file, else the home folder.
TEST(Sobre, PastaSugeridaDasPastasDoUsuario) {
  Pasta p;
  // The config folder sits inside the temporary Pasta, so the real user's user-dirs.dirs is never
  // read.
  const std::string config = (p / "config").native();
  const struct {
    const char* nome;
    std::optional<std::string> arquivo;  // user-dirs.dirs; nullopt: none
    std::optional<std::string> home;
    std::string esperada;
  } casos[] = {
      {"pasta propria sob HOME", "# comentario\nXDG_DESKTOP_DIR=\"$HOME/Mesa\"\nXDG_PICTURES_DIR=\"$HOME/Imagens\"\n",
       "/home/ana", "/home/ana/Imagens"},
      {"caminho absoluto e aspas escapadas", "  XDG_PICTURES_DIR = \"/dados/Fotos \\\"velhas\\\"\"\n", "/home/ana",
       "/dados/Fotos \"velhas\""},
      {"a ultima linha vale", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n", "/home/ana", "/b"},
      {"so $HOME e a casa", "XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/ana", "/home/ana"},
      {"caminho relativo e ignorado", "XDG_PICTURES_DIR=\"Fotos\"\n", "/home/ana", "/home/ana"},
      {"sem aspas e ignorado", "XDG_PICTURES_DIR=/fotos\n", "/home/ana", "/home/ana"},
      {"$HOMEX nao e $HOME", "XDG_PICTURES_DIR=\"$HOMEX/f\"\n", "/home/ana", "/home/ana"},
      {"sem a linha", "XDG_MUSIC_DIR=\"$HOME/Musica\"\n", "/home/ana", "/home/ana"},
      {"sem o arquivo", std::nullopt, "/home/ana", "/home/ana"},
      {"sem HOME, caminho absoluto", "XDG_PICTURES_DIR=\"/fotos\"\n", std::nullopt, "/fotos"},
      {"sem HOME, $HOME", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", std::nullopt, "."},
      {"sem nada", std::nullopt, std::nullopt, "."},
      {"HOME vazio", std::nullopt, "", "."},
      {"HOME que nao e UTF-8", std::nullopt, "/home/jo\xffo", "/home/jo\xEF\xBF\xBDo"},
  };
  for (const auto& c : casos) {
    // Cleared before each case so that a case with no file never sees the file of the case before
    // it.
    fs::remove_all(config);
    if (c.arquivo) teste::gravar(fs::path(config) / "user-dirs.dirs", *c.arquivo);
    Ambiente xdg("XDG_CONFIG_HOME", config);
    Ambiente home("HOME", c.home);
    // pasta_sugerida passes through nucleo::texto_caminho, which is why the non-UTF-8 HOME byte is
    // expected back as U+FFFD. For "$HOMEX/f", texto[5] is 'X', so the value is neither $HOME nor
    // absolute and the home folder is used instead.
    EXPECT_EQ(sobre().pasta_sugerida, c.esperada) << c.nome;
  }
  // The folder is only named, not made.
  EXPECT_FALSE(fs::exists("/home/ana/Imagens"));
}

// Without XDG_CONFIG_HOME the file is the one under the home folder.
TEST(Sobre, PastasDoUsuarioSobACasa) {
  Pasta p;
  teste::gravar(p / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  Ambiente xdg("XDG_CONFIG_HOME", std::nullopt);
  Ambiente home("HOME", p.caminho().native());
  // Compares the path itself rather than the text that sobre() gives.
  EXPECT_EQ(pasta_de_imagens(), p / "Bilder");
  EXPECT_FALSE(fs::exists(p / "Bilder"));
}

TEST(Sobre, IaDisponivelQuandoOCaminhoExiste) {
  Pasta p;
  // The file's content does not matter: sobre only stats the path, so even the folder in the
  // second case counts as available.
  teste::gravar(p / "qualquer.so", "nao e uma biblioteca");
  const struct {
    fs::path caminho;
    bool disponivel;
  } casos[] = {{p / "qualquer.so", true}, {p.caminho(), true}, {p / "nada.so", false}};
  for (const auto& c : casos) {
    Ambiente ort("ORT_DYLIB_PATH", c.caminho.native());
    EXPECT_EQ(sobre().ia_disponivel, c.disponivel) << c.caminho;
  }
}

TEST(Sobre, Resposta) {
  Ambiente xdg("XDG_CONFIG_HOME", "/nada/aqui");
  // Backslashes and quotes in HOME check the JSON escaping; XDG_CONFIG_HOME points at nothing, so
  // the suggested folder is HOME itself.
  Ambiente home("HOME", "C:\\Users\\\"ana\"");
  Ambiente ort("ORT_DYLIB_PATH", "/nada/aqui.so");
  Chamador c{criar_estado(restauro::Motor{})};
  {
    // The expected servidor_modelos is only host and port: the scheme and the trailing slash are
    // dropped.
    Ambiente url("KAVRIN_MODELOS_URL", "http://127.0.0.1:8765/");
    auto r = c.responder("sobre", "null");
    EXPECT_TRUE(r->resolvida());
    EXPECT_EQ(r->json(), R"({"versao":"0.1.1","pasta_sugerida":"C:\\Users\\\"ana\"","ia_disponivel":false,)"
                         R"("servidor_modelos":"127.0.0.1:8765"})");
  }
  // The build's placeholder host is no server.
  Ambiente url("KAVRIN_MODELOS_URL", std::nullopt);
  if (restauro::carregar_catalogo().base.find("example.com") != std::string::npos) {
    EXPECT_TRUE(c.responder("sobre", "null")->json().ends_with(R"(,"servidor_modelos":null})"));
  }
}

// A stand-in for xdg-open in a folder of its own, first on PATH.
class Abrir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Absolute paths only: PATH holds nothing but this folder while it runs.
    const std::string d = p.caminho().native();
    // The script writes its argument count and arguments, its pid, and its open descriptors as
    // listed in /proc. It renames pid.tmp to pid last, so once pid exists, args and fds are
    // already complete.
    teste::gravar(p / "bin" / "xdg-open",
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$#\" \"$@\" > '" +
                      d +
                      "/args'\n"
                      "echo $$ > '" +
                      d +
                      "/pid.tmp'\n"
                      "/bin/ls /proc/$$/fd > '" +
                      d +
                      "/fds'\n"
                      "/bin/mv '" +
                      d + "/pid.tmp' '" + d + "/pid'\n");
    // Without execute permission, posix_spawnp could not run the script.
    fs::permissions(p / "bin" / "xdg-open", fs::perms::owner_all);
  }

  // Waits for the stand-in to have run; what it was given.
  std::string argumentos() {
    // Polls every 5 ms until teste::PRAZO runs out; after a timeout args is still read, so the
    // comparison in the test fails.
    const auto limite = std::chrono::steady_clock::now() + teste::PRAZO;
    while (!fs::exists(p / "pid") && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return teste::ler(p / "args");
  }

  Pasta p;
  Chamador c{criar_estado(restauro::Motor{})};
};

// One argument, no shell, the child reaped, and none of the program's
// descriptors in it (not even one opened without close-on-exec).
TEST_F(Abrir, UmSoArgumentoSemShellEFilhoRecolhido) {
  Ambiente path("PATH", (p / "bin").native());
  const int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Placed at 200 or above and without close-on-exec, so only the closefrom action in abrir can
  // keep it out of the child.
  const int herdavel = ::fcntl(nulo, F_DUPFD, 200);  // no close-on-exec
  ::close(nulo);
  ASSERT_GE(herdavel, 0);
  const struct {
    std::string caminho;
    std::string recebido;
  } casos[] = {
      {"/pasta com espaço/$HOME;ls `x` \"y\"", "/pasta com espaço/$HOME;ls `x` \"y\""},
      {"https://exemplo.org/guias/x?a=1&b=2", "https://exemplo.org/guias/x?a=1&b=2"},
      {"--version", "./--version"},
  };
  for (const auto& caso : casos) {
    fs::remove(p / "pid");
    fs::remove(p / "args");
    // The unknown "extra" key must not make the call fail.
    auto r = c.responder("abrir", nlohmann::json{{"caminho", caso.caminho}, {"extra", 1}}.dump());
    EXPECT_TRUE(r->resolvida());
    EXPECT_EQ(r->json(), "null");
    // The leading "1" is $#, which shows a single argument reached the script without a shell
    // splitting it; "--version" arrives as "./--version".
    EXPECT_EQ(argumentos(), "1\n" + caso.recebido + "\n");
    // The shell holds the script it runs on a descriptor of its own.
    const std::string fds = "\n" + teste::ler(p / "fds");
    // Searching with a newline on both sides keeps a descriptor such as 20 from matching inside
    // 200.
    EXPECT_EQ(fds.find("\n" + std::to_string(herdavel) + "\n"), std::string::npos) << fds;
    // The child is reaped once it ends: no zombie remains.
    const std::string pid = teste::ler(p / "pid").substr(0, teste::ler(p / "pid").find('\n'));
    ASSERT_FALSE(pid.empty());
    const fs::path proc = fs::path("/proc") / pid;
    const auto limite = std::chrono::steady_clock::now() + teste::PRAZO;
    // /proc/<pid> disappears only after waitpid reaps the child, so a zombie would keep it there
    // until the deadline.
    while (fs::exists(proc) && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(fs::exists(proc)) << "the child " << pid << " was left behind: " << teste::ler(proc / "stat");
  }
  ::close(herdavel);
}

// The answer is the desktop's verdict: xdg-open's exit status, as a text
// that says what went wrong.
TEST_F(Abrir, SaidaDoXdgOpenViraARespostaOuOErro) {
  Ambiente path("PATH", (p / "fim").native());
  // English texts make the expected messages fixed; the language is set back to pt-BR at the end
  // of the test.
  nucleo::escolher_idioma("en");
  const struct {
    const char* corpo;
    std::optional<std::string> erro;
  } casos[] = {
      {"exit 0", std::nullopt},
      {"exit 2", "it no longer exists"},
      {"exit 3", "there is no program to open it"},
      {"exit 4", "the system could not open it (xdg-open ended with code 4)"},
      {"kill -9 $$", "the system could not open it (xdg-open ended with code 137)"},
  };
  for (const auto& caso : casos) {
    teste::gravar(p / "fim" / "xdg-open", std::string("#!/bin/sh\n") + caso.corpo + "\n");
    fs::permissions(p / "fim" / "xdg-open", fs::perms::owner_all);
    auto r = c.responder("abrir", R"({"caminho":"/home/ana/Fotos restauradas/Relatório.html"})");
    // kill -9 gives no exit status, so texto_saida_abrir reports 128 + 9 = 137.
    EXPECT_EQ(r->resolvida(), !caso.erro) << caso.corpo;
    EXPECT_EQ(r->json(), caso.erro ? nlohmann::json(*caso.erro).dump() : "null") << caso.corpo;
  }
  nucleo::escolher_idioma("pt-BR");
}

TEST_F(Abrir, ProgramaQueNaoSeIniciaDaOErroDoSistema) {
  // There is no xdg-open in that folder, so posix_spawnp fails and abrir rejects at once with the
  // system's text for that error.
  Ambiente path("PATH", (p / "vazia").native());
  auto r = c.responder("abrir", R"({"caminho":"/tmp"})");
  EXPECT_FALSE(r->resolvida());
  EXPECT_EQ(r->valor(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace app
