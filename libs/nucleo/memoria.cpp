#include "nucleo/memoria.hpp"

#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace nucleo {
namespace {

using Relogio = std::chrono::steady_clock;

// Set on the second start: GLIBC_TUNABLES as it was before the first one
// added the huge-page setting (empty when it was not set).
constexpr const char* VAR_ANTES = "ORMELLE_GLIBC_TUNABLES_ANTES";
constexpr const char* VAR_GLIBC = "GLIBC_TUNABLES";
constexpr const char* AJUSTE_GLIBC = "glibc.malloc.hugetlb=";

bool grandes = false;

std::string ler_texto(const char* caminho) {
  std::ifstream f(caminho, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// GLIBC_TUNABLES as the first start hands it to the second: what was there,
// with the huge-page setting added.
std::string com_ajuste(const std::string& antes) { return (antes.empty() ? "" : antes + ":") + AJUSTE_GLIBC + "1"; }

void devolver_variavel(const std::string& antes) {
  if (antes.empty())
    unsetenv(VAR_GLIBC);
  else
    setenv(VAR_GLIBC, antes.c_str(), 1);
}

// Turns glibc's huge-page use on when the system grants huge pages only to
// memory that asks for them. Returns only when the program goes on in this
// process (already set up, nothing to do, or the new start failed).
void preparar_paginas_grandes() {
  const std::string modo = ler_texto("/sys/kernel/mm/transparent_hugepage/enabled");
  if (modo.find("[always]") != std::string::npos) {
    grandes = true;
    return;
  }
  if (modo.find("[madvise]") == std::string::npos) return;
  // With the marker there, this start never starts over again: the setting
  // may not have come through at all (glibc erases GLIBC_TUNABLES in a
  // setgid or file-capability program), and starting again would only loop.
  bool marcada = false;
  if (const char* antes = std::getenv(VAR_ANTES)) {
    marcada = true;
    const std::string copia = antes;
    unsetenv(VAR_ANTES);
    // The marker is ours only with exactly the setting the first start
    // added; one inherited from elsewhere is dropped, and what the user set
    // is left as it is.
    const char* atual = std::getenv(VAR_GLIBC);
    if (atual && atual == com_ajuste(copia)) {
      devolver_variavel(copia);
      grandes = true;
      return;
    }
  }
  const char* atual_c = std::getenv(VAR_GLIBC);
  const std::string atual = atual_c ? atual_c : "";
  if (const auto p = atual.find(AJUSTE_GLIBC); p != std::string::npos) {
    // Whoever set it has the last word.
    grandes = atual.compare(p + std::char_traits<char>::length(AJUSTE_GLIBC), 1, "0") != 0;
    return;
  }
  // Nor does the first one start over when glibc would erase the setting.
  if (marcada || getauxval(AT_SECURE) != 0) return;
  // The same arguments: /proc/self/cmdline holds them NUL-separated.
  const std::string linha = ler_texto("/proc/self/cmdline");
  if (linha.empty()) return;
  std::vector<char*> argv;
  std::string copia = linha;
  for (std::size_t i = 0; i < copia.size();) {
    argv.push_back(copia.data() + i);
    i = copia.find('\0', i);
    if (i == std::string::npos) break;
    ++i;
  }
  argv.push_back(nullptr);
  const std::string novo = com_ajuste(atual);
  if (setenv(VAR_ANTES, atual.c_str(), 1) != 0) return;
  if (setenv(VAR_GLIBC, novo.c_str(), 1) == 0) execv("/proc/self/exe", argv.data());
  // Still here: carry on with ordinary pages.
  devolver_variavel(atual);
  unsetenv(VAR_ANTES);
}

// Heavy work under way, and the hand-back of idle memory.
struct Devolucao {
  std::mutex trava;
  std::condition_variable_any sinal;
  int trabalhos = 0;
  bool pendente = false;
  Relogio::time_point prazo{};
  std::jthread fio;  // last: on exit it stops and is joined before the rest goes

  void esperar(std::stop_token parar) {
    std::unique_lock l(trava);
    while (!parar.stop_requested()) {
      if (!pendente) {
        sinal.wait(l, parar, [&] { return pendente; });
        continue;
      }
      const Relogio::time_point ate = prazo;
      if (sinal.wait_until(l, parar, ate, [&] { return !pendente || prazo != ate; })) continue;
      if (parar.stop_requested()) break;
      pendente = false;
      malloc_trim(0);
    }
  }
};

Devolucao& devolucao() {
  static Devolucao d;
  return d;
}

}  // namespace

std::size_t memoria_retida() {
  static const std::size_t limite = [] {
    constexpr std::size_t UM_GIB = std::size_t{1} << 30;
    const long paginas = sysconf(_SC_PHYS_PAGES);
    const long tamanho = sysconf(_SC_PAGESIZE);
    if (paginas <= 0 || tamanho <= 0) return UM_GIB / 4;
    return std::min(UM_GIB, static_cast<std::size_t>(paginas) * static_cast<std::size_t>(tamanho) / 8);
  }();
  return limite;
}

bool paginas_grandes_ativas() { return grandes; }

void reter_memoria() {
  static bool feito = false;
  if (feito) return;
  feito = true;
  preparar_paginas_grandes();
  // One arena and no mmap'd blocks: large buffers come from the main heap
  // (threads' own arenas would map fresh pages for every large block), and
  // free() never trims it: TrabalhoPesado decides when memory goes back.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
}

TrabalhoPesado::TrabalhoPesado() {
  Devolucao& d = devolucao();
  const std::lock_guard l(d.trava);
  ++d.trabalhos;
  d.pendente = false;
}

TrabalhoPesado::~TrabalhoPesado() {
  Devolucao& d = devolucao();
  const std::lock_guard l(d.trava);
  if (--d.trabalhos > 0) return;
  // Everything above the warm share goes now. malloc_trim keeps that share
  // at the top of the heap; free blocks below the top go back whole.
  if (mallinfo2().fordblks > memoria_retida()) malloc_trim(memoria_retida());
  d.pendente = true;
  d.prazo = Relogio::now() + OCIO_ANTES_DE_DEVOLVER;
  if (!d.fio.joinable()) {
    try {
      d.fio = std::jthread([&d](std::stop_token parar) { d.esperar(std::move(parar)); });
    } catch (...) {
      // No thread to wait for the idle time: give everything back now.
      d.pendente = false;
      malloc_trim(0);
      return;
    }
  }
  d.sinal.notify_all();
}

}  // namespace nucleo
