// What a photo's colour profile costs: its bytes are booked at the gate like
// the rest of the decoder's memory, a profile larger than any real one is
// ignored without being read whole, and nothing of a profile lcms refuses
// stays behind once the photo is freed. Each check runs in a process of its
// own, where the gate's peak and the heap belong to it alone.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <fmt/format.h>

#include "restauro/imagem.hpp"
#include "teste/isolado.hpp"
#include "teste/perfis_icc.hpp"

using namespace restauro;
using namespace amostras;

namespace {

std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

constexpr bool SANITIZADO = !nucleo::teste::LIMITE_DE_ESPACO_VALE;

// Bytes lcms refuses as a profile, told apart by `semente`.
Bytes lixo(std::size_t n, unsigned semente) {
  Bytes r(n);
  for (std::size_t i = 0; i < n; ++i) r[i] = std::uint8_t(i * 37 + semente * 101 + (i >> 12));
  return r;
}

std::size_t heap_em_uso() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::size_t pico_residente() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return std::size_t(u.ru_maxrss) * 1024;
}

}  // namespace

TEST(PerfilMemoria, PerfilContaNoPortaoENadaDoRecusadoFica) {
  if (SANITIZADO) GTEST_SKIP() << "needs the plain build's heap";
  nucleo::teste::em_processo_novo([]() -> std::string {
    const Quadro q = quadro_aleatorio(64, 64, 3, 1);
    const Bytes sem = em_tiff(q);
    const auto esperada = abrir_foto(sp(sem));
    if (!esperada) return "the untagged file did not open";
    constexpr std::size_t MIB = 1 << 20;
    // A profile of 8 MiB is read, and booked while it is held.
    const Bytes um = em_tiff(q, {.icc = lixo(8 * MIB, 0)});
    const auto a = abrir_foto(sp(um));
    if (!a || a->imagem.dados != esperada->imagem.dados) return "a file with a junk profile opened otherwise";
    if (portao_aberturas().pico() < 8 * MIB)
      return fmt::format("the gate's peak was {} bytes for a profile of {}", portao_aberturas().pico(), 8 * MIB);
    // Eight more, each its own: none is kept once its photo is freed.
    const std::size_t antes = heap_em_uso();
    for (unsigned i = 1; i <= 8; ++i) {
      const Bytes f = em_tiff(q, {.icc = lixo(8 * MIB, i)});
      if (!abrir_foto(sp(f))) return "a file with a junk profile did not open";
    }
    const std::size_t depois = heap_em_uso();
    if (depois > antes + 4 * MIB)
      return fmt::format("{} MiB held after the photos were freed", (depois - antes) / MIB);
    return "";
  });
}

// A profile of 400 MiB on a 64 x 64 photo: ignored, never copied.
TEST(PerfilMemoria, PerfilMaiorQueQualquerRealNaoELido) {
  if (SANITIZADO) GTEST_SKIP() << "needs the plain build's memory behaviour";
  nucleo::teste::em_processo_novo([]() -> std::string {
    const Quadro q = quadro_aleatorio(64, 64, 3, 2);
    const Bytes sem = em_tiff(q);
    Bytes com = em_tiff(q, {.icc = lixo(64, 0)});
    // The tag's 64 bytes become 400 MiB at the file's end: only the count
    // and offset of its directory entry change.
    constexpr std::uint32_t N = 400u << 20;
    bool achado = false;
    const std::uint32_t ifd = com[4] | com[5] << 8 | com[6] << 16 | std::uint32_t(com[7]) << 24;
    const unsigned entradas = com[ifd] | com[ifd + 1] << 8;
    for (unsigned i = 0; i < entradas && !achado; ++i) {
      std::uint8_t* e = &com[ifd + 2 + 12 * i];
      if ((e[0] | e[1] << 8) != 34675) continue;
      const auto fim = std::uint32_t(com.size());
      for (int k = 0; k < 4; ++k) e[4 + k] = std::uint8_t(N >> (8 * k)), e[8 + k] = std::uint8_t(fim >> (8 * k));
      achado = true;
    }
    if (!achado) return "no profile tag";
    com.resize(com.size() + N, 0x5A);
    const auto esperada = abrir_foto(sp(sem));
    const std::size_t antes = pico_residente(), heap = heap_em_uso();
    const auto a = abrir_foto(sp(com));
    if (!a || !esperada || a->imagem.dados != esperada->imagem.dados) return "the file opened otherwise";
    const std::size_t pico = pico_residente() - antes;
    if (pico > (32u << 20)) return fmt::format("the open's peak grew by {} MiB", pico >> 20);
    if (heap_em_uso() > heap + (4u << 20)) return fmt::format("{} MiB held afterwards", (heap_em_uso() - heap) >> 20);
    return "";
  });
}
