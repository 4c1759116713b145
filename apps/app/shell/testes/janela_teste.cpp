// Window tests: each starts its own X server (Xvfb) with the screen it needs and
// runs the program, or the shell's test host, as a child process.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "teste/temporaria.hpp"

// After GoogleTest and the standard headers: Xlib's macros clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

// The current environment, copied into each child before the requested changes are applied.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Relogio = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The programs under test sit beside this one.
std::string programa(const char* nome) { return (fs::read_symlink("/proc/self/exe").parent_path() / nome).string(); }

// A child process with its output and error output read through pipes.
class Processo {
 public:
  using Ambiente = std::map<std::string, std::optional<std::string>>;

  // posix_spawn needs a complete envp, so the parent's environment is copied into a map and the
  // changes are applied on top. A value replaces or adds a variable; nullopt removes it. For
  // example, {"DISPLAY", nullopt} gives a child with no DISPLAY at all.
  Processo(const std::vector<std::string>& args, const Ambiente& mudancas, int fd_extra = -1) {
    std::map<std::string, std::string> amb;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string par = *e;
      const auto igual = par.find('=');
      // Entries without '=' are dropped; a repeated name keeps its last value.
      if (igual != std::string::npos) amb[par.substr(0, igual)] = par.substr(igual + 1);
    }
    for (const auto& [k, v] : mudancas) {
      if (v) {
        amb[k] = *v;
      } else {
        amb.erase(k);
      }
    }
    // envp and argv point into pares and copia, which must stay alive until posix_spawn has
    // returned.
    std::vector<std::string> pares;
    for (const auto& [k, v] : amb) pares.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& p : pares) envp.push_back(p.data());
    envp.push_back(nullptr);
    std::vector<std::string> copia = args;
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // With O_CLOEXEC the child keeps only the dup2'd descriptors 1, 2 and 3, not the pipes' own
    // ends. If a pipe cannot be made, pid_ stays -1 and iniciado reports false.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // In the child, stdout and stderr become the pipes' write ends. fd_extra becomes descriptor 3,
    // where "-displayfd 3" and "--print-address=3" write.
    posix_spawn_file_actions_adddup2(&acoes, out[1], 1);
    posix_spawn_file_actions_adddup2(&acoes, err[1], 2);
    if (fd_extra >= 0) posix_spawn_file_actions_adddup2(&acoes, fd_extra, 3);
    // posix_spawn does not search PATH, so args[0] must be a full path; on failure pid_ is set to
    // -1.
    if (posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acoes);
    // The parent drops its write ends, so reads see end of file once the child has closed its own.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  Processo(const Processo&) = delete;
  // A child that esperar has not reaped is killed and reaped here, so no process started by a test
  // outlives it.
  ~Processo() {
    if (pid_ > 0 && !terminou_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool iniciado() const { return pid_ > 0; }

  // The next line of output, or nullopt at its end or after the time limit.
  std::optional<std::string> linha(std::chrono::milliseconds limite) {
    // The deadline is fixed once; each poll then waits only for the time still left.
    const auto fim = Relogio::now() + limite;
    while (true) {
      // A complete line already in the buffer is returned before anything more is read.
      if (const auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      // After end of file only complete lines still in the buffer come out; a last fragment
      // without a newline is never returned.
      if (out_ < 0) return std::nullopt;
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
      if (resta <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the deadline is checked
      // again.
      if (poll(&p, 1, static_cast<int>(resta)) <= 0) continue;
      char bloco[4096];
      const ssize_t n = read(out_, bloco, sizeof bloco);
      // 0 means end of file and a negative value an error; both close the descriptor, so later
      // calls return only what is buffered.
      if (n <= 0) {
        close(out_);
        out_ = -1;
        continue;
      }
      buf_.append(bloco, static_cast<size_t>(n));
    }
  }

  // Every line until the output ends (or the time limit).
  std::vector<Json> objetos(std::chrono::milliseconds limite) {
    std::vector<Json> r;
    const auto fim = Relogio::now() + limite;
    // One deadline covers all lines together; lines that are not JSON are skipped.
    while (auto l = linha(std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()))) {
      auto j = Json::parse(*l, nullptr, false);
      if (!j.is_discarded()) r.push_back(std::move(j));
    }
    return r;
  }

  // Exit code, or -signal; -1000 when it did not end in time (it is then killed).
  int esperar(std::chrono::milliseconds limite) {
    const auto fim = Relogio::now() + limite;
    int estado = 0;
    while (waitpid(pid_, &estado, WNOHANG) == 0) {
      if (Relogio::now() > fim) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &estado, 0);
        terminou_ = true;
        return -1000;
      }
      std::this_thread::sleep_for(20ms);
    }
    terminou_ = true;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
  }

  // False once esperar has run or the child has ended. A WNOHANG waitpid that sees the end also
  // reaps the child.
  bool vivo() { return !terminou_ && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // The pipe is made non-blocking, so this returns only what stderr already holds instead of
  // waiting for more. It is called after the child has ended to get the whole text.
  std::string erros() {
    std::string r;
    if (err_ < 0) return r;
    fcntl(err_, F_SETFL, O_NONBLOCK);
    char bloco[4096];
    ssize_t n;
    while ((n = read(err_, bloco, sizeof bloco)) > 0) r.append(bloco, static_cast<size_t>(n));
    return r;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool terminou_ = false;
  std::string buf_;
};

// The first line written on the pipe (its read end, which this closes),
// within 20 s; "" when none came.
std::string primeira_linha(int fd) {
  // Polls in 200 ms steps so the 20 s deadline is checked even when nothing arrives. It stops at
  // the first newline, at end of file or at the deadline.
  std::string lido;
  pollfd p{fd, POLLIN, 0};
  const auto fim = Relogio::now() + 20s;
  while (Relogio::now() < fim && lido.find('\n') == std::string::npos) {
    if (poll(&p, 1, 200) <= 0) continue;
    char c[256];
    const ssize_t n = read(fd, c, sizeof c);
    if (n <= 0) break;
    lido.append(c, static_cast<size_t>(n));
  }
  close(fd);
  const auto nl = lido.find('\n');
  return nl != std::string::npos ? lido.substr(0, nl) : std::string();
}

// A virtual screen of the given size.
class ServidorX {
 public:
  // With "-displayfd 3" Xvfb picks a free display number itself and writes it on descriptor 3, the
  // write end of this pipe in the child. For example, "99\n" gives ":99". The screen has 24-bit
  // colour, which fotografar relies on.
  ServidorX(int largura, int altura) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string tela = std::to_string(largura) + "x" + std::to_string(altura) + "x24";
    xvfb_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", tela, "-nolisten",
                                           "tcp", "-noreset"},
                  Processo::Ambiente{}, fds[1]);
    // Without this close, primeira_linha would wait the full 20 s when Xvfb exits without writing,
    // because the parent would still hold a write end.
    close(fds[1]);
    // An empty name marks a server that did not start; every test asserts on it first.
    if (const std::string numero = primeira_linha(fds[0]); !numero.empty()) nome_ = ":" + numero;
  }
  const std::string& nome() const { return nome_; }

 private:
  // Processo can be neither copied nor moved, so it is built in place. The server is killed when
  // this object is destroyed.
  std::optional<Processo> xvfb_;
  std::string nome_;
};

class PastaTemporaria : public nucleo::teste::Temporaria {
 public:
  PastaTemporaria() : Temporaria("ormelle-janela") {}
};

// The sanitizer options of this run, with the suppressions for the libraries
// the window programs load.
std::string opcoes(const char* nome, const char* supressoes) {
  // Appends the suppressions file to whatever the variable already holds. If LSAN_OPTIONS is
  // unset, the result is ":suppressions=<folder>/lsan.supp".
  const char* atuais = std::getenv(nome);
  return std::string(atuais != nullptr ? atuais : "") + ":suppressions=" + supressoes;
}

// Points the child at the test's X server with the X11 backend and no Wayland. All XDG folders go
// under the test's temporary folder, so storage and caches from different tests never mix. The
// program's language override and the inspector variable are removed, so the host's settings
// cannot reach the child.
Processo::Ambiente ambiente_grafico(const std::string& tela, const fs::path& dados) {
  // Whole allocation stacks: the suppressions name frames deep inside the libraries.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Full unwinding on allocation is appended to the current ASAN options.
  return {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0"},
          {"LSAN_OPTIONS", opcoes("LSAN_OPTIONS", ORMELLE_SUPRESSOES "/lsan.supp")},
          {"UBSAN_OPTIONS", opcoes("UBSAN_OPTIONS", ORMELLE_SUPRESSOES "/ubsan.supp")},
          {"DISPLAY", tela},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"},
          {"XDG_DATA_HOME", dados.string()},
          {"XDG_CACHE_HOME", (dados / "cache").string()},
          {"XDG_CONFIG_HOME", (dados / "config").string()},
          {"ORMELLE_IDIOMA", std::nullopt},
          {"WEBKIT_INSPECTOR_SERVER", std::nullopt},
          // No session bus: every start is a copy of its own, not a message
          // to a copy that another test (or the desktop) left running.
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dados / "sem-barramento").string()}};
}

// ---- X11 look at the program's window ----

struct Janela {
  // The minimum size stays -1 when the window sets no minimum-size hint. decoracoes stays empty
  // when the window has no Motif hints carrying a decorations field.
  Window id = 0;
  int x = 0, y = 0, largura = 0, altura = 0;
  std::string titulo;
  int minimo_largura = -1, minimo_altura = -1;
  std::optional<long> decoracoes;
};

// A window can vanish between two requests (the program exits): ignore, do not abort.
int ignorar_erro_x(Display*, XErrorEvent*) { return 0; }

// Only the root's direct children are searched. That is where top-level windows sit when no window
// manager reparents them. The first viewable window whose WM_NAME equals the title exactly is
// returned.
std::optional<Janela> procurar_janela(Display* d, const std::string& titulo) {
  Window raiz = DefaultRootWindow(d), pai = 0, *filhas = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, raiz, &raiz, &pai, &filhas, &n) == 0) return std::nullopt;
  std::optional<Janela> achada;
  for (unsigned i = 0; i < n && !achada; ++i) {
    XWindowAttributes a;
    // Unmapped or already vanished windows are skipped, so a window counts only once it is shown.
    if (XGetWindowAttributes(d, filhas[i], &a) == 0 || a.map_state != IsViewable) continue;
    char* nome = nullptr;
    if (XFetchName(d, filhas[i], &nome) == 0 || nome == nullptr) continue;
    const std::string texto = nome;
    XFree(nome);
    if (texto != titulo) continue;
    Janela j;
    j.id = filhas[i];
    j.titulo = texto;
    j.largura = a.width;
    j.altura = a.height;
    Window filha;
    // Width and height come from the window attributes; the position is translated to root
    // coordinates.
    XTranslateCoordinates(d, filhas[i], DefaultRootWindow(d), 0, 0, &j.x, &j.y, &filha);
    XSizeHints dicas;
    long dadas = 0;
    // Only a minimum size the window actually declares (PMinSize) is recorded.
    if (XGetWMNormalHints(d, filhas[i], &dicas, &dadas) != 0 && (dicas.flags & PMinSize)) {
      j.minimo_largura = dicas.min_width;
      j.minimo_altura = dicas.min_height;
    }
    Atom tipo;
    int formato;
    unsigned long itens, resto;
    unsigned char* valor = nullptr;
    // Motif hints are five longs: flags, functions, decorations and two more. Bit 2 of the flags
    // says the decorations field is valid, and a value of 0 means no frame, which the tests
    // expect.
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(d, filhas[i], motif, 0, 5, False, AnyPropertyType, &tipo, &formato, &itens, &resto,
                           &valor) == Success &&
        valor != nullptr) {
      // Xlib returns 32-bit-format property items as an array of long, hence this cast.
      const auto* campos = reinterpret_cast<const long*>(valor);
      if (itens >= 3 && (campos[0] & 2)) j.decoracoes = campos[2];
      XFree(valor);
    }
    achada = j;
  }
  // The child list from XQueryTree is freed even when no window matched.
  if (filhas != nullptr) XFree(filhas);
  return achada;
}

// Writes the screen to a PNG file; returns the number of distinct colours seen.
std::size_t fotografar(Display* d, const fs::path& arquivo) {
  const int largura = DisplayWidth(d, DefaultScreen(d)), altura = DisplayHeight(d, DefaultScreen(d));
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(largura),
                          static_cast<unsigned>(altura), AllPlanes, ZPixmap);
  if (img == nullptr) return 0;
  std::vector<unsigned char> rgb(static_cast<size_t>(largura) * static_cast<size_t>(altura) * 3);
  std::set<unsigned long> cores;
  for (int y = 0; y < altura; ++y) {
    for (int x = 0; x < largura; ++x) {
      // The shifts assume 24-bit TrueColor pixels with red in bits 16 to 23, matching the depth
      // ServidorX asks for.
      const unsigned long p = XGetPixel(img, x, y);
      if (cores.size() < 64) cores.insert(p);
      unsigned char* o = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(largura) + static_cast<size_t>(x)) * 3];
      o[0] = static_cast<unsigned char>((p >> 16) & 0xff);
      o[1] = static_cast<unsigned char>((p >> 8) & 0xff);
      o[2] = static_cast<unsigned char>(p & 0xff);
    }
  }
  XDestroyImage(img);
  if (!arquivo.empty()) {
    std::error_code e;
    fs::create_directories(arquivo.parent_path(), e);
    if (FILE* f = std::fopen(arquivo.c_str(), "wb")) {
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      // libpng reports errors by longjmp back to this point; the write is then dropped and the
      // structures are still destroyed.
      if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(largura), static_cast<png_uint_32>(altura), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < altura; ++y)
          png_write_row(png, &rgb[static_cast<size_t>(y) * static_cast<size_t>(largura) * 3]);
        png_write_end(png, nullptr);
      }
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
    }
  }
  return cores.size();
}

// ---- the program ----

TEST(Programa, SemTelaNaoAbreAJanela) {
  PastaTemporaria dados;
  Processo p(
      {programa("ormelle")},
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_DATA_HOME", dados.caminho().string()}});
  ASSERT_TRUE(p.iniciado());
  EXPECT_EQ(p.esperar(60s), 101);
  EXPECT_NE(p.erros().find("não foi possível abrir a janela do Ormelle"), std::string::npos);
}

// One screen size and the window geometry expected on it; fotografar also saves a picture of that
// case.
struct CasoTela {
  const char* nome;
  int tela_largura, tela_altura;
  int largura, altura, x, y;
  bool fotografar;
};

// Makes GoogleTest print the case's name instead of its bytes in failure messages.
void PrintTo(const CasoTela& c, std::ostream* os) { *os << c.nome; }

class ProgramaNaTela : public testing::TestWithParam<CasoTela> {};

// Polls until the window has the exact expected geometry, the program dies or 60 s pass. j keeps
// the last window seen, so the checks below report what it really was.
TEST_P(ProgramaNaTela, AbreAJanelaNoTamanhoCerto) {
  const CasoTela& c = GetParam();
  ServidorX x(c.tela_largura, c.tela_altura);
  ASSERT_FALSE(x.nome().empty()) << "Xvfb did not start";
  PastaTemporaria dados;
  Processo p({programa("ormelle")}, ambiente_grafico(x.nome(), dados.caminho()));
  ASSERT_TRUE(p.iniciado());
  XSetErrorHandler(ignorar_erro_x);
  Display* d = XOpenDisplay(x.nome().c_str());
  ASSERT_NE(d, nullptr);

  std::optional<Janela> j;
  const auto fim = Relogio::now() + 60s;
  while (Relogio::now() < fim && p.vivo()) {
    j = procurar_janela(d, "Ormelle");
    // The window can first appear at another size or place before it settles, so the loop waits
    // for all four values at once.
    if (j && j->largura == c.largura && j->altura == c.altura && j->x == c.x && j->y == c.y) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(p.vivo()) << p.erros();
  ASSERT_TRUE(j.has_value()) << "no window titled Ormelle";
  EXPECT_EQ(j->largura, c.largura);
  EXPECT_EQ(j->altura, c.altura);
  EXPECT_EQ(j->x, c.x);
  EXPECT_EQ(j->y, c.y);
  EXPECT_EQ(j->minimo_largura, 1024);
  EXPECT_EQ(j->minimo_altura, 560);
  // 0 means the window asks for no frame at all.
  EXPECT_EQ(j->decoracoes, 0L);

  if (c.fotografar) {
    // The page paints a moment after the window maps; the picture is for people.
    const auto fim_pintura = Relogio::now() + 20s;
    while (Relogio::now() < fim_pintura && fotografar(d, {}) < 4) std::this_thread::sleep_for(200ms);
    std::this_thread::sleep_for(500ms);
    fotografar(d, fs::path(ORMELLE_ARTEFATOS) / "janela.png");
  }
  // Closing the window, as a window manager's close button does, ends the program.
  EXPECT_TRUE(p.vivo());
  // The same WM_DELETE_WINDOW request that a close button sends; the program must exit with 0 when
  // it gets it.
  XEvent fechar{};
  fechar.xclient.type = ClientMessage;
  fechar.xclient.window = j->id;
  fechar.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  fechar.xclient.format = 32;
  fechar.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  fechar.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, j->id, False, NoEventMask, &fechar);
  XFlush(d);
  EXPECT_EQ(p.esperar(30s), 0) << p.erros();
  XCloseDisplay(d);
}

// "grande": 1280 x 800 is centred on 1920 x 1080 at ((1920-1280)/2, (1080-800)/2) = (320, 140).
// "pequena": the height shrinks to the screen's 728, so y is 0 and x is (1366-1280)/2 = 43.
// "estreita": the width shrinks to 1200, so x is 0 and y is (1000-800)/2 = 100.
INSTANTIATE_TEST_SUITE_P(Telas, ProgramaNaTela,
                         testing::Values(CasoTela{"pequena", 1366, 728, 1280, 728, 43, 0, true},
                                         CasoTela{"grande", 1920, 1080, 1280, 800, 320, 140, false},
                                         CasoTela{"estreita", 1200, 1000, 1200, 800, 0, 100, false}),
                         [](const testing::TestParamInfo<CasoTela>& i) { return std::string(i.param.nome); });

// A press, a drag in small steps and a release, as a person does with the mouse.
void arrastar_ponteiro(Display* d, int x, int y, int dx, int dy) {
  // Screen -1 means the current screen. Each of the 10 steps adds a tenth of the distance with
  // integer division; for dx = 100 the pointer goes to x+10, x+20, …, x+100.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XFlush(d);
  // The press travels through the page and back before the window follows.
  std::this_thread::sleep_for(1s);
  for (int i = 1; i <= 10; ++i) {
    XTestFakeMotionEvent(d, -1, x + dx * i / 10, y + dy * i / 10, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(200ms);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

// Returns the last window seen even when the condition never held, or nothing if none appeared;
// callers check the result themselves.
std::optional<Janela> esperar_janela(Display* d, Processo& p, const std::function<bool(const Janela&)>& pronta) {
  std::optional<Janela> j;
  const auto fim = Relogio::now() + 30s;
  while (Relogio::now() < fim && p.vivo()) {
    j = procurar_janela(d, "Ormelle");
    if (j && pronta(*j)) break;
    std::this_thread::sleep_for(100ms);
  }
  return j;
}

// The title bar moves the window; the frameless window's edge resizes it.
TEST(Programa, BarraDeTituloMoveEBordaRedimensiona) {
  ServidorX x(1920, 1080);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  Processo p({programa("ormelle")}, ambiente_grafico(x.nome(), dados.caminho()));
  XSetErrorHandler(ignorar_erro_x);
  Display* d = XOpenDisplay(x.nome().c_str());
  ASSERT_NE(d, nullptr);
  // On 1920 x 1080 the program opens centred at (320, 140).
  auto j = esperar_janela(d, p, [](const Janela& j) { return j.x == 320 && j.y == 140; });
  ASSERT_TRUE(j.has_value()) << p.erros();
  const auto fim_pintura = Relogio::now() + 20s;
  while (Relogio::now() < fim_pintura && fotografar(d, {}) < 4) std::this_thread::sleep_for(200ms);
  std::this_thread::sleep_for(1s);

  // An empty stretch of the title bar, between the privacy badge and the menus.
  arrastar_ponteiro(d, 320 + 700, 140 + 20, 100, 60);
  j = esperar_janela(d, p, [](const Janela& j) { return j.x == 420 && j.y == 200; });
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->x, 420);
  EXPECT_EQ(j->y, 200);

  // Grabs 2 px inside the right edge at mid-height of the moved window. Dragging 150 px left
  // should leave a width near 1280 - 150 = 1130, with the same height and left edge.
  arrastar_ponteiro(d, 420 + 1280 - 2, 200 + 400, -150, 0);
  j = esperar_janela(d, p, [](const Janela& j) { return j.largura < 1280; });
  ASSERT_TRUE(j.has_value());
  EXPECT_NEAR(j->largura, 1130, 4);
  EXPECT_EQ(j->altura, 800);
  EXPECT_EQ(j->x, 420);
  XCloseDisplay(d);
}

// One WebDriver request over loopback; the reply's JSON.
Json webdriver(int porta, const char* metodo, const std::string& caminho, const std::string& corpo = "") {
  // The write callback ignores the size argument because libcurl always passes 1 there. A failed
  // or empty reply parses as a discarded value rather than throwing.
  CURL* c = curl_easy_init();
  std::string resposta;
  const std::string url = "http://127.0.0.1:" + std::to_string(porta) + caminho;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 90L);
  curl_slist* cabecalhos = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos);
  if (std::string_view(metodo) == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.c_str());
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char* dados, size_t, size_t n, void* destino) -> size_t {
        static_cast<std::string*>(destino)->append(dados, n);
        return n;
      });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &resposta);
  curl_easy_perform(c);
  curl_slist_free_all(cabecalhos);
  curl_easy_cleanup(c);
  return Json::parse(resposta, nullptr, false);
}

// Binding port 0 lets the kernel pick a free loopback port, which is read back and handed to the
// WebDriver server.
int porta_livre() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// A WebDriver session on a freshly started program; "" when none could be opened.
std::string abrir_sessao(int porta, Json* capacidades = nullptr, const std::vector<std::string>& args = {}) {
  Json sessao;
  const auto fim = Relogio::now() + 20s;
  do {
    std::this_thread::sleep_for(200ms);
    sessao = webdriver(
        porta, "POST", "/session",
        Json{{"capabilities",
              {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", programa("ormelle")}, {"args", args}}}}}}}}
            .dump());
  } while (sessao.is_discarded() && Relogio::now() < fim);
  // An error reply has no sessionId, and "" tells the caller no session opened.
  if (!sessao.contains("value") || !sessao["value"].contains("sessionId")) return {};
  if (capacidades != nullptr) *capacidades = sessao["value"]["capabilities"];
  return "/session/" + sessao["value"]["sessionId"].get<std::string>();
}

// Runs a synchronous script in the page; the reply's "value" holds what the script returned.
Json executar(int porta, const std::string& sessao, const std::string& script) {
  return webdriver(porta, "POST", sessao + "/execute/sync", Json{{"script", script}, {"args", Json::array()}}.dump());
}

// Members are built in declaration order: the X server, the folder and the port, all ready before
// SetUp starts the driver on them.
class Automacao : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.nome().empty());
    servidor_.emplace(
        std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(porta_)},
        ambiente_grafico(x_.nome(), dados_.caminho()));
    ASSERT_TRUE(servidor_->iniciado());
  }
  ServidorX x_{1920, 1080};
  PastaTemporaria dados_;
  int porta_ = porta_livre();
  std::optional<Processo> servidor_;
};

// The WebDriver server starts the program and drives its page.
TEST_F(Automacao, OServidorWebDriverDirigeOPrograma) {
  Json capacidades;
  const std::string id = abrir_sessao(porta_, &capacidades);
  ASSERT_FALSE(id.empty()) << servidor_->erros();
  EXPECT_EQ(capacidades["browserName"], "Ormelle");
  EXPECT_EQ(webdriver(porta_, "GET", id + "/title")["value"], "Ormelle");
  EXPECT_EQ(webdriver(porta_, "GET", id + "/url")["value"], "ormelle://app/index.html");
  EXPECT_EQ(executar(porta_, id, "return typeof window.ormelle.invoke")["value"], "function");
  webdriver(porta_, "DELETE", id);
}

// The program's own way out (it ends at once when its window closes) keeps
// what the page stored just before.
TEST_F(Automacao, IdiomaETemaSobrevivemAoFecharOPrograma) {
  std::string id = abrir_sessao(porta_);
  ASSERT_FALSE(id.empty()) << servidor_->erros();
  executar(porta_, id,
           "localStorage.setItem('idioma', 'ja'); localStorage.setItem('tema', 'claro');"
           "window.ormelle.janela.fechar(); return true");
  std::this_thread::sleep_for(1s);
  webdriver(porta_, "DELETE", id);
  id = abrir_sessao(porta_);
  ASSERT_FALSE(id.empty()) << servidor_->erros();
  EXPECT_EQ(executar(porta_, id, "return [localStorage.getItem('idioma'), localStorage.getItem('tema')]")["value"],
            Json::array({"ja", "claro"}));
  webdriver(porta_, "DELETE", id);
}

// A WebDriver server whose environment the program it starts inherits.
struct SessaoComAmbiente {
  // The extra variables override the graphic environment. porta is declared before servidor, so it
  // already holds its value when servidor's initialiser uses it.
  SessaoComAmbiente(const ServidorX& x, const fs::path& dados, const Processo::Ambiente& extra,
                    const std::vector<std::string>& args = {})
      : servidor({"/usr/bin/WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(porta)}, [&] {
          auto amb = ambiente_grafico(x.nome(), dados);
          for (const auto& [k, v] : extra) amb[k] = v;
          return amb;
        }()) {
    id = abrir_sessao(porta, nullptr, args);
  }
  ~SessaoComAmbiente() {
    if (!id.empty()) webdriver(porta, "DELETE", id);
  }
  // Runs the script until it gives something other than null (the page is still starting).
  Json esperar(const std::string& script) {
    Json v;
    const auto fim = Relogio::now() + 30s;
    do {
      v = executar(porta, id, script)["value"];
      if (!v.is_null()) break;
      std::this_thread::sleep_for(200ms);
    } while (Relogio::now() < fim);
    return v;
  }
  int porta = porta_livre();
  Processo servidor;
  std::string id;
};

// ORMELLE_IDIOMA sets the page's language too, whatever the locale says.
TEST(Idioma, AVariavelDoProgramaEscolheOIdiomaDaPagina) {
  ServidorX x(1366, 728);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  SessaoComAmbiente s(x, dados.caminho(),
                      {{"ORMELLE_IDIOMA", " de "},
                       {"LANG", "C.UTF-8"},
                       {"LANGUAGE", std::nullopt},
                       {"LC_ALL", std::nullopt},
                       {"LC_MESSAGES", std::nullopt}});
  ASSERT_FALSE(s.id.empty()) << s.servidor.erros();
  const Json v = s.esperar(
      "var h = document.querySelector('h1');"
      "return h ? [document.documentElement.lang, window.ormelle.idiomaWebview, h.textContent] : null");
  ASSERT_TRUE(v.is_array()) << v;
  EXPECT_EQ(v[0], "de");
  EXPECT_EQ(v[1], "de");
  EXPECT_EQ(v[2], "Welche Fotos restaurieren wir?");
}

// A session bus of the test's own, as a desktop session has one.
class Barramento {
 public:
  // "--print-address=3" writes the bus address on descriptor 3, the pipe's write end, and the
  // first line read from it becomes endereco_.
  Barramento() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=3"},
                    Processo::Ambiente{}, fds[1]);
    close(fds[1]);
    endereco_ = primeira_linha(fds[0]);
  }
  const std::string& endereco() const { return endereco_; }

 private:
  std::optional<Processo> daemon_;
  std::string endereco_;
};

// Returns the data-caminho of every photo row, in list order.
constexpr const char* LISTA_DE_FOTOS =
    "return [...document.querySelectorAll('.lista-fotos .linha-foto')].map((e) => e.dataset.caminho)";

// Runs the script until it gives `esperado` or the time is up; the last value.
Json esperar_valor(SessaoComAmbiente& s, const std::string& script, const Json& esperado) {
  Json v;
  const auto fim = Relogio::now() + 30s;
  do {
    v = executar(s.porta, s.id, script)["value"];
    if (v == esperado) break;
    std::this_thread::sleep_for(200ms);
  } while (Relogio::now() < fim);
  return v;
}

// Photos given on the command line join the list; a later start hands its
// photos (paths or file addresses) to the running window and ends, so one
// program with one window holds them all.
TEST(Abrir, OutroInicioJuntaSuasFotosAJanelaQueJaRoda) {
  ServidorX x(1366, 728);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  Barramento barramento;
  ASSERT_FALSE(barramento.endereco().empty());
  const fs::path fotos = dados.caminho() / "fotos";
  fs::create_directories(fotos / "álbum");
  // Each file holds one byte, "x".
  for (const char* nome : {"primeira.jpg", "vovó 1950.jpg", "álbum/casa.png"}) std::ofstream(fotos / nome) << "x";
  const Processo::Ambiente bus{{"DBUS_SESSION_BUS_ADDRESS", barramento.endereco()}};

  SessaoComAmbiente s(x, dados.caminho(), bus, {(fotos / "primeira.jpg").string()});
  ASSERT_FALSE(s.id.empty()) << s.servidor.erros();
  const Json primeira = Json::array({(fotos / "primeira.jpg").string()});
  ASSERT_EQ(esperar_valor(s, LISTA_DE_FOTOS, primeira), primeira);

  auto ambiente = ambiente_grafico(x.nome(), dados.caminho());
  ambiente.insert_or_assign("DBUS_SESSION_BUS_ADDRESS", barramento.endereco());
  Processo segundo(
      {programa("ormelle"), (fotos / "vovó 1950.jpg").string(), "file://" + (fotos / "%C3%A1lbum").string()},
      ambiente);
  ASSERT_TRUE(segundo.iniciado());
  EXPECT_EQ(segundo.esperar(30s), 0) << segundo.erros();

  const Json todas = Json::array(
      {(fotos / "primeira.jpg").string(), (fotos / "vovó 1950.jpg").string(), (fotos / "álbum/casa.png").string()});
  EXPECT_EQ(esperar_valor(s, LISTA_DE_FOTOS, todas), todas);
  EXPECT_EQ(webdriver(s.porta, "GET", s.id + "/window/handles")["value"].size(), 1u);
}

// The command line's answers need no screen and open no window.
TEST(LinhaDeComando, AjudaVersaoEOpcaoDesconhecida) {
  struct Caso {
    std::vector<std::string> args;
    int saida;
    std::string na_saida, nos_erros;
  };
  const Caso casos[] = {
      {{"--help"}, 0, "Usage: ormelle [OPTION]… [PHOTO OR FOLDER]…", ""},
      {{"foto.jpg", "--version"}, 0, "Ormelle 0.1.1\n", ""},
      {{"--versao"}, 2, "", "ormelle: unknown option: --versao\nTry “ormelle --help” to see the options.\n"},
      {{"-v", "--help"}, 2, "", "unknown option: -v"},
  };
  PastaTemporaria dados;
  for (const Caso& c : casos) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), programa("ormelle"));
    Processo p(args, {{"DISPLAY", std::nullopt},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"ORMELLE_IDIOMA", "en"},
                      {"XDG_DATA_HOME", dados.caminho().string()}});
    ASSERT_TRUE(p.iniciado());
    std::string saida;
    while (auto l = p.linha(30s)) saida += *l + "\n";
    EXPECT_EQ(p.esperar(30s), c.saida) << c.args[0];
    EXPECT_NE(saida.find(c.na_saida), std::string::npos) << c.args[0] << ": " << saida;
    const std::string erros = p.erros();
    EXPECT_NE(erros.find(c.nos_erros), std::string::npos) << c.args[0] << ": " << erros;
    // A successful answer must write nothing at all on stderr.
    if (c.saida == 0) {
      EXPECT_EQ(erros, "") << c.args[0];
    }
  }
}

// Large text (GDK_DPI_SCALE) zooms the page: at the window's minimum size it
// has fewer CSS pixels than its layout, and the footer's button still shows.
TEST(Programa, TextoGrandeNoTamanhoMinimoMostraORodape) {
  ServidorX x(1024, 560);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  SessaoComAmbiente s(x, dados.caminho(), {{"GDK_DPI_SCALE", "1.25"}});
  ASSERT_FALSE(s.id.empty()) << s.servidor.erros();
  const Json v = s.esperar(
      "var b = document.querySelector('.screen .foot .end .btn:last-child');"
      "if (!b || !document.fonts || document.fonts.status !== 'loaded') return null;"
      "var r = b.getBoundingClientRect();"
      "var no_centro = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
      "return [innerWidth, innerHeight, r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,"
      "        no_centro === b || b.contains(no_centro)]");
  ASSERT_TRUE(v.is_array()) << v;
  EXPECT_EQ(v[0], 819);
  EXPECT_EQ(v[1], 448);
  EXPECT_EQ(v[2], true) << "the footer's button is outside the window";
  EXPECT_EQ(v[3], true) << "something covers the footer's button";

  XSetErrorHandler(ignorar_erro_x);
  Display* d = XOpenDisplay(x.nome().c_str());
  ASSERT_NE(d, nullptr);
  const auto j = procurar_janela(d, "Ormelle");
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->largura, 1024);
  EXPECT_EQ(j->altura, 560);
  std::this_thread::sleep_for(1s);
  fotografar(d, fs::path(ORMELLE_ARTEFATOS) / "janela-texto-125.png");
  XCloseDisplay(d);
}

// With a scale of 2 the minimum size in screen pixels would be 2048 x 1120: it
// shrinks to what the screen holds, and so does the window.
TEST(Programa, EscalaDoisCabeNaTela) {
  ServidorX x(1920, 1080);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  auto ambiente = ambiente_grafico(x.nome(), dados.caminho());
  ambiente["GDK_SCALE"] = "2";
  Processo p({programa("ormelle")}, ambiente);
  ASSERT_TRUE(p.iniciado());
  XSetErrorHandler(ignorar_erro_x);
  Display* d = XOpenDisplay(x.nome().c_str());
  ASSERT_NE(d, nullptr);
  auto j = esperar_janela(d, p, [](const Janela& j) { return j.largura <= 1920 && j.altura <= 1080; });
  ASSERT_TRUE(j.has_value()) << p.erros();
  EXPECT_LE(j->largura, 1920);
  EXPECT_LE(j->altura, 1080);
  EXPECT_GT(j->minimo_largura, 0);
  EXPECT_LE(j->minimo_largura, 1920);
  EXPECT_LE(j->minimo_altura, 1080);
  XCloseDisplay(d);
}

// ---- the shell's host ----

struct Rodada {
  int saida;
  std::vector<Json> linhas;
  std::string erros;
  std::optional<double> pintura_ms;            // the page's first frame after its load event
  std::optional<double> primeiro_conteudo_ms;  // its first contentful paint

  const Json* achar(const char* chave) const {
    for (const auto& l : linhas) {
      if (l.is_object() && l.contains(chave)) return &l;
    }
    return nullptr;
  }
  std::vector<Json> violacoes() const {
    std::vector<Json> v;
    for (const auto& l : linhas) {
      if (l.is_object() && l.contains("violacao")) v.push_back(l);
    }
    return v;
  }
};

// Each line may take up to 90 s. After end of file the host gets 30 s to exit before it is killed.
Rodada rodar_anfitriao(const ServidorX& x, const fs::path& dados, std::vector<std::string> args,
                       const Processo::Ambiente& extra = {}) {
  args.insert(args.begin(), programa("shell_anfitriao"));
  auto ambiente = ambiente_grafico(x.nome(), dados);
  for (const auto& [k, v] : extra) ambiente[k] = v;
  const auto inicio = Relogio::now();
  Processo p(args, ambiente);
  Rodada r{};
  while (auto l = p.linha(90s)) {
    auto j = Json::parse(*l, nullptr, false);
    if (j.is_discarded()) continue;
    const double agora = std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
    if (j.contains("pintado") && !r.pintura_ms) r.pintura_ms = agora;
    if (j.contains("fcp") && !r.primeiro_conteudo_ms) r.primeiro_conteudo_ms = agora;
    r.linhas.push_back(std::move(j));
  }
  r.saida = p.esperar(30s);
  r.erros = p.erros();
  return r;
}

// LANG fr_CA.UTF-8, with the other locale variables removed, must make both the bridge and
// navigator report "fr-CA".
TEST(Ponte, ComandosEventosEPolitica) {
  ServidorX x(1366, 728);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  // The web view speaks the user's language, from the locale settings.
  const Rodada r = rodar_anfitriao(
      x, dados.caminho(), {"ponte"},
      {{"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "fr_CA.UTF-8"}});
  ASSERT_EQ(r.saida, 0) << r.erros;
  const Json* l = r.achar("ponte");
  ASSERT_NE(l, nullptr) << r.erros;
  const Json& p = l->at("ponte");

  EXPECT_EQ(p["sobre"],
            Json::parse(R"({"resolvida":{"versao":"0.1.1","pasta_sugerida":"/tmp","ia_disponivel":false}})"));
  EXPECT_EQ(p["eco"], Json::parse(R"({"resolvida":{"a":[1,"ç",null],"b":{"c":true},"d":"aspas \" e \\ barra"}})"));
  EXPECT_EQ(p["semArgumentos"], Json::parse(R"({"resolvida":{}})"));
  EXPECT_EQ(p["desconhecido"], Json::parse(R"({"rejeitada":"Command x not found"})"));
  EXPECT_EQ(p["maiuscula"], Json::parse(R"({"rejeitada":"Command Sobre not found"})"));
  // "sobre " keeps its trailing space in the message, so the command name is neither trimmed nor
  // matched loosely.
  EXPECT_EQ(p["comBranco"], Json::parse(R"({"rejeitada":"Command sobre  not found"})"));
  EXPECT_EQ(p["falha"], Json::parse(R"({"rejeitada":{"codigo":"outro","mensagem":"não deu","ferramenta":null}})"));
  // Only the subscribed event, and nothing after unsubscribing.
  EXPECT_EQ(p["eventos"], Json::parse(R"([{"event":"progresso","payload":{"feitos":1,"total":2}}])"));
  EXPECT_EQ(p["idiomaWebview"], "fr-CA");
  EXPECT_EQ(p["idiomaNavegador"], "fr-CA");

  // The policy is in force and travels with every file, each with its type.
  const std::string politica =
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
  // The policy has no 'unsafe-eval', so eval must throw EvalError and the observer must report
  // script-src.
  EXPECT_EQ(p["eval"], "EvalError");
  EXPECT_EQ(p["indice"], (Json{{"status", 200}, {"tipo", "text/html"}, {"csp", politica}}));
  EXPECT_EQ(p["raiz"], (Json{{"status", 200}, {"tipo", "text/html"}, {"csp", politica}}));
  EXPECT_EQ(p["estilo"]["tipo"], "text/css");
  EXPECT_EQ(p["script"]["tipo"], "text/javascript");
  EXPECT_EQ(p["ausente"]["status"], 404);
  // A path that climbs above the page's root gets 404 like any file the page does not have.
  EXPECT_EQ(p["fora"]["status"], 404);
  EXPECT_TRUE(p["arquivoLocal"].contains("erro")) << p["arquivoLocal"];
  EXPECT_EQ(p["ficou"], true);
  EXPECT_EQ(p["janelaNova"], true);
  // The observer saw the blocked eval and the blocked file read.
  std::set<std::string> diretivas;
  for (const auto& v : r.violacoes()) diretivas.insert(v["violacao"].get<std::string>());
  EXPECT_TRUE(diretivas.contains("script-src")) << Json(r.linhas).dump();
  EXPECT_TRUE(diretivas.contains("connect-src")) << Json(r.linhas).dump();
}

// Two runs on the same data folder: the first writes and the second must read the same values
// back.
TEST(Armazenamento, IdiomaETemaSobrevivemAoReinicio) {
  ServidorX x(1366, 728);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  const Rodada gravar = rodar_anfitriao(x, dados.caminho(), {"gravar"});
  ASSERT_EQ(gravar.saida, 0) << gravar.erros;
  ASSERT_NE(gravar.achar("gravado"), nullptr) << gravar.erros;
  // The web storage folder is expected under the test's XDG_DATA_HOME.
  EXPECT_TRUE(fs::exists(dados.caminho() / "Kavrin" / "Ormelle" / "webview"));
  const Rodada ler = rodar_anfitriao(x, dados.caminho(), {"ler"});
  ASSERT_EQ(ler.saida, 0) << ler.erros;
  const Json* l = ler.achar("idioma");
  ASSERT_NE(l, nullptr) << ler.erros;
  EXPECT_EQ((*l)["idioma"], "fr");
  EXPECT_EQ((*l)["tema"], "escuro");
}

// Files and folders dragged from another program reach the page as paths.
TEST(Soltar, ArquivosEPastasChegamComoCaminhos) {
  ServidorX x(1920, 1080);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  Processo anfitriao({programa("shell_anfitriao"), "soltar"}, ambiente_grafico(x.nome(), dados.caminho()));
  std::optional<std::string> l;
  // The empty body skips lines until the page reports that its listener is in place.
  while ((l = anfitriao.linha(60s)) && l->find("pronto") == std::string::npos) {
  }
  ASSERT_TRUE(l.has_value()) << anfitriao.erros();
  Processo fonte({programa("shell_anfitriao"), "fonte", "file:///tmp/fotos/vov%C3%B3%201950.jpg",
                  "file:///tmp/fotos/Pasta%20nova", "https://exemplo.invalid/x.jpg"},
                 ambiente_grafico(x.nome(), dados.caminho()));
  ASSERT_TRUE(fonte.linha(30s).has_value()) << fonte.erros();

  XSetErrorHandler(ignorar_erro_x);
  Display* d = XOpenDisplay(x.nome().c_str());
  ASSERT_NE(d, nullptr);
  std::this_thread::sleep_for(500ms);
  arrastar_ponteiro(d, 100, 100, 320 + 640 - 100, 140 + 400 - 100);
  XCloseDisplay(d);

  std::optional<Json> soltos;
  // Reads to end of file, so the host's later lines are consumed too.
  while (auto linha = anfitriao.linha(30s)) {
    auto j = Json::parse(*linha, nullptr, false);
    if (j.is_object() && j.contains("soltos")) soltos = j["soltos"];
  }
  ASSERT_TRUE(soltos.has_value()) << anfitriao.erros();
  EXPECT_EQ(*soltos, Json::parse(R"(["/tmp/fotos/vovó 1950.jpg","/tmp/fotos/Pasta nova"])"));
  EXPECT_EQ(anfitriao.esperar(30s), 0) << anfitriao.erros();
  fonte.esperar(30s);
}

// A press and release of the key's code, flushed so the server gets them at once.
void tecla(Display* d, KeySym k) {
  const KeyCode codigo = XKeysymToKeycode(d, k);
  XTestFakeKeyEvent(d, codigo, True, CurrentTime);
  XTestFakeKeyEvent(d, codigo, False, CurrentTime);
  XFlush(d);
}

// The file dialog and the folder dialog open over the window with the page's
// titles, and a cancelled dialog answers the page with null.
TEST(Dialogos, AbremComOTituloDaPaginaECanceladosRespondemNulo) {
  ServidorX x(1920, 1080);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  Processo anfitriao({programa("shell_anfitriao"), "dialogos"}, ambiente_grafico(x.nome(), dados.caminho()));
  XSetErrorHandler(ignorar_erro_x);
  Display* d = XOpenDisplay(x.nome().c_str());
  ASSERT_NE(d, nullptr);

  auto dialogo = [&](const char* titulo) -> std::optional<Janela> {
    std::optional<Janela> j;
    const auto fim = Relogio::now() + 30s;
    while (Relogio::now() < fim && !(j = procurar_janela(d, titulo))) std::this_thread::sleep_for(100ms);
    if (j) {
      std::this_thread::sleep_for(1000ms);
      XTestFakeMotionEvent(d, -1, j->x + j->largura / 2, j->y + j->altura / 2, CurrentTime);
      XSetInputFocus(d, j->id, RevertToParent, CurrentTime);
      XFlush(d);
      std::this_thread::sleep_for(300ms);
    }
    return j;
  };
  std::map<std::string, Json> respostas;
  auto esperar = [&](const char* chave) {
    while (!respostas.contains(chave)) {
      auto l = anfitriao.linha(30s);
      if (!l) return false;
      auto j = Json::parse(*l, nullptr, false);
      if (j.is_object()) {
        // "pronto" lines are stored under their value plus "?". So "arquivos?" means the dialog is
        // about to open, apart from "arquivos", the page's answer.
        for (auto& [k, v] : j.items()) respostas[k == "pronto" ? v.get<std::string>() + "?" : k] = v;
      }
    }
    return true;
  };

  ASSERT_TRUE(esperar("arquivos?")) << anfitriao.erros();
  ASSERT_TRUE(dialogo("Fotos de teste").has_value()) << anfitriao.erros();
  tecla(d, XK_Escape);
  ASSERT_TRUE(esperar("arquivos")) << anfitriao.erros();
  EXPECT_TRUE(respostas["arquivos"].is_null());

  ASSERT_TRUE(esperar("pasta?")) << anfitriao.erros();
  ASSERT_TRUE(dialogo("Pasta de teste").has_value()) << anfitriao.erros();
  tecla(d, XK_Escape);
  ASSERT_TRUE(esperar("pasta")) << anfitriao.erros();
  EXPECT_TRUE(respostas["pasta"].is_null());
  XCloseDisplay(d);
  EXPECT_EQ(anfitriao.esperar(30s), 0) << anfitriao.erros();
}

// The real web page must paint under the policy with no violation report; the timings are printed
// only for people to read.
TEST(Pagina, CarregaSobAPoliticaSemViolacoes) {
  ServidorX x(1366, 728);
  ASSERT_FALSE(x.nome().empty());
  PastaTemporaria dados;
  const Rodada r = rodar_anfitriao(x, dados.caminho(), {"pagina", "web"});
  ASSERT_EQ(r.saida, 0) << r.erros;
  ASSERT_TRUE(r.pintura_ms.has_value()) << "the page never painted\n" << r.erros;
  EXPECT_TRUE(r.violacoes().empty()) << Json(r.violacoes()).dump();
  std::printf("cold start, from starting the process: first contentful paint %.0f ms, painted after load %.0f ms\n",
              r.primeiro_conteudo_ms.value_or(-1), *r.pintura_ms);
}

}  // namespace
