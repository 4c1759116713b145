// adicionar_fotos on a folder of 10,000 photos (100 sub-folders of 100),
// first into an empty list and then once more into the full one. "comando"
// is the whole command, folder walk and the size of every listed file
// included; "mesclar" is the merge into the list alone, with the walk's
// result ready.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "estado.hpp"
#include "fotos.hpp"
#include "app/ponte.hpp"
#include "teste/temporaria.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int PASTAS = 100;
constexpr int POR_PASTA = 100;

class Descartar : public app::Resposta {
 public:
  void resolver(std::string json) override { tamanho = json.size(); }
  void rejeitar(std::string) override { throw std::runtime_error("rejected"); }
  std::size_t tamanho = 0;
};

// The scratch archive, made once for the whole run and removed at its end.
struct Arquivo {
  nucleo::teste::Temporaria temporaria{"ormelle-fotos"};
  fs::path raiz = temporaria / "Arquivo da família";
  Arquivo() {
    for (int p = 0; p < PASTAS; ++p) {
      const fs::path pasta = raiz / fmt::format("Caixa {:03}", p);
      fs::create_directories(pasta);
      for (int f = 0; f < POR_PASTA; ++f) {
        const int fd = ::open((pasta / fmt::format("scan {:04}.jpg", f)).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  }
};

const fs::path& arquivo_de_fotos() {
  static const Arquivo a;
  return a.raiz;
}

std::shared_ptr<app::Estado> estado_vazio() { return app::criar_estado(restauro::Motor{}); }

void BM_AdicionarFotos_Comando(benchmark::State& s) {
  const bool de_novo = s.range(0) != 0;
  const std::vector<fs::path> origens = {arquivo_de_fotos()};
  for (auto _ : s) {
    s.PauseTiming();
    auto estado = estado_vazio();
    Descartar r;
    if (de_novo) app::adicionar_fotos(*estado, origens, r);
    s.ResumeTiming();
    app::adicionar_fotos(*estado, origens, r);
    benchmark::DoNotOptimize(r.tamanho);
  }
  s.counters["fotos"] = PASTAS * POR_PASTA;
}
BENCHMARK(BM_AdicionarFotos_Comando)
    ->ArgName("de_novo")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AdicionarFotos_Mesclar(benchmark::State& s) {
  const bool de_novo = s.range(0) != 0;
  const std::vector<fs::path> novos = app::caminhos_novos({arquivo_de_fotos()});
  for (auto _ : s) {
    s.PauseTiming();
    app::ListaFotos lista;
    if (de_novo) app::juntar_fotos(lista, novos);
    std::vector<fs::path> copia = novos;
    s.ResumeTiming();
    app::juntar_fotos(lista, std::move(copia));
    benchmark::DoNotOptimize(lista.data());
  }
  s.counters["fotos"] = static_cast<double>(novos.size());
}
BENCHMARK(BM_AdicionarFotos_Mesclar)
    ->ArgName("de_novo")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
