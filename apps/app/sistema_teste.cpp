#include "sistema.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "teste/app_comandos.hpp"
#include "teste/modelos.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using restauro::teste::Ambiente;
using teste::Chamador;
using teste::Pasta;

TEST(Sobre, PastaSugeridaPeloAmbiente) {
  const struct {
    std::optional<std::string> perfil;
    std::optional<std::string> home;
    std::string esperada;
  } casos[] = {
      {"/perfil/ana", "/home/ana", "/perfil/ana/Pictures"},
      {std::nullopt, "/home/ana", "/home/ana/Pictures"},
      {std::nullopt, std::nullopt, "."},
      {"", "/home/ana", "Pictures"},
      {std::nullopt, "/home/jo\xffo", "/home/jo\xEF\xBF\xBDo/Pictures"},
      {"C:\\Users\\ana", std::nullopt, "C:\\Users\\ana/Pictures"},
  };
  for (const auto& c : casos) {
    Ambiente perfil("USERPROFILE", c.perfil);
    Ambiente home("HOME", c.home);
    EXPECT_EQ(sobre().pasta_sugerida, c.esperada);
  }
}

TEST(Sobre, IaDisponivelQuandoOCaminhoExiste) {
  Pasta p;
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
  Ambiente perfil("USERPROFILE", "C:\\Users\\\"ana\"");
  Ambiente ort("ORT_DYLIB_PATH", "/nada/aqui.so");
  Chamador c{criar_estado(restauro::Motor{})};
  auto r = c.responder("sobre", "null");
  EXPECT_TRUE(r->resolvida());
  EXPECT_EQ(r->json(), R"({"versao":"0.1.1","pasta_sugerida":"C:\\Users\\\"ana\"/Pictures","ia_disponivel":false})");
}

// A stand-in for xdg-open in a folder of its own, first on PATH.
class Abrir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Absolute paths only: PATH holds nothing but this folder while it runs.
    const std::string d = p.caminho().native();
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
    fs::permissions(p / "bin" / "xdg-open", fs::perms::owner_all);
  }

  // Waits for the stand-in to have run; what it was given.
  std::string argumentos() {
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
    auto r = c.responder("abrir", nlohmann::json{{"caminho", caso.caminho}, {"extra", 1}}.dump());
    EXPECT_TRUE(r->resolvida());
    EXPECT_EQ(r->json(), "null");
    EXPECT_EQ(argumentos(), "1\n" + caso.recebido + "\n");
    // The shell holds the script it runs on a descriptor of its own.
    const std::string fds = "\n" + teste::ler(p / "fds");
    EXPECT_EQ(fds.find("\n" + std::to_string(herdavel) + "\n"), std::string::npos) << fds;
    // The child is reaped once it ends: no zombie remains.
    const std::string pid = teste::ler(p / "pid").substr(0, teste::ler(p / "pid").find('\n'));
    ASSERT_FALSE(pid.empty());
    const fs::path proc = fs::path("/proc") / pid;
    const auto limite = std::chrono::steady_clock::now() + teste::PRAZO;
    while (fs::exists(proc) && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(fs::exists(proc)) << "the child " << pid << " was left behind: " << teste::ler(proc / "stat");
  }
  ::close(herdavel);
}

TEST_F(Abrir, ProgramaQueNaoSeIniciaDaOErroDoSistema) {
  Ambiente path("PATH", (p / "vazia").native());
  auto r = c.responder("abrir", R"({"caminho":"/tmp"})");
  EXPECT_FALSE(r->resolvida());
  EXPECT_EQ(r->valor(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace app
