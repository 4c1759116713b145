// Time spent by each AI step outside the network itself, on a 12 MP photo.
// The stand-in networks hand back a ready output; the time they take (copying
// it) is measured and taken out, so the counters show only the step's work.
// The *_rede benchmarks run each step on a generated network of about the real
// one's cost (see libs/teste/redes/gerar.py) and show the time inside the network
// runs against the time outside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "nucleo/memoria.hpp"
#include "nucleo/paralelo.hpp"
#include "restauro/ampliar.hpp"
#include "restauro/colorir.hpp"
#include "restauro/preencher.hpp"
#include "restauro/rostos.hpp"
#include "teste/redes.hpp"

namespace {

using namespace restauro;
using Relogio = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

class RedePronta : public Rede {
 public:
  explicit RedePronta(std::vector<Tensor> saidas) : saidas_(std::move(saidas)) {}
  std::expected<std::vector<Tensor>, std::string> rodar(std::vector<Tensor> entradas) const override {
    const auto t0 = Relogio::now();
    entradas.clear();
    auto copia = saidas_;
    dentro += Relogio::now() - t0;
    ++execucoes;
    return copia;
  }
  mutable Relogio::duration dentro{};
  mutable std::size_t execucoes = 0;

 private:
  std::vector<Tensor> saidas_;
};

// Reads the progress reports of a tiled step: the time from the first tile's
// report to the last one's, less the network's share, over the tiles between
// them. This is the cost of each further tile, without the one-off work of the
// first (the result's allocation) and of the end (the final resampling).
struct Cronometro {
  const RedePronta* rede;
  std::size_t n = 0;
  Relogio::time_point t0{}, t1{};
  Relogio::duration d0{}, d1{};
  double soma = 0;
  int medidas = 0;

  Progresso funcao() {
    return [this](std::uint8_t, float) {
      const auto agora = Relogio::now();
      if (n++ == 0) {
        t0 = agora;
        d0 = rede->dentro;
      }
      t1 = agora;
      d1 = rede->dentro;
    };
  }
  void fechar() {
    if (n > 1) {
      soma += (Ms(t1 - t0) - Ms(d1 - d0)).count() / static_cast<double>(n - 1);
      ++medidas;
    }
    n = 0;
  }
};

Tensor tensor(std::vector<std::int64_t> forma, float v) {
  std::size_t n = 1;
  for (auto d : forma) n *= static_cast<std::size_t>(d);
  return Tensor{std::move(forma), std::vector<float>(n, v)};
}

Imagem padrao(std::uint32_t w, std::uint32_t h) {
  Imagem f(w, h);
  for (std::uint32_t y = 0; y < f.altura; ++y)
    for (std::uint32_t x = 0; x < f.largura; ++x) {
      float* p = f.pixel(x, y);
      p[0] = static_cast<float>((x * 3 + y) % 251) / 251.0f;
      p[1] = static_cast<float>((x + y * 5) % 241) / 241.0f;
      p[2] = static_cast<float>((x * 7 + y * 11) % 239) / 239.0f;
    }
  return f;
}

const Imagem& foto12mp() {
  static const Imagem foto = padrao(4000, 3000);
  return foto;
}

// Outside-the-network milliseconds per run over the whole call, and the runs.
void relatar(benchmark::State& state, const RedePronta& rede, Relogio::duration total) {
  const double fora = Ms(total - rede.dentro).count();
  const auto n = static_cast<double>(rede.execucoes);
  state.counters["ms_fora_por_execucao"] = fora / n;
  state.counters["execucoes"] = n / static_cast<double>(state.iterations());
}

Mascara riscos_em_todo_bloco(std::uint32_t w, std::uint32_t h) {
  Mascara m(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; x += 97) m.em(x, y) = 255;
  return m;
}

void preencher(benchmark::State& state, const Imagem& foto) {
  const Mascara m = riscos_em_todo_bloco(foto.largura, foto.altura);
  RedePronta rede({tensor({1, 3, 512, 512}, 100)});
  Cronometro crono{&rede};
  Parar parar{false};
  Relogio::duration total{};
  for (auto _ : state) {
    const auto t0 = Relogio::now();
    auto r = preencher_riscos(rede, foto, m, parar, crono.funcao());
    total += Relogio::now() - t0;
    crono.fechar();
    benchmark::DoNotOptimize(r);
  }
  relatar(state, rede, total);
  state.counters["ms_por_bloco_seguinte"] = crono.soma / crono.medidas;
}

void BM_PreencherRiscos12MP(benchmark::State& state) {
  // 4000 x 3000: 20 tiles of 1000, scaled to 512 and back.
  preencher(state, foto12mp());
}
BENCHMARK(BM_PreencherRiscos12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreencherRiscosBlocos512(benchmark::State& state) {
  // 2000 x 1500: 20 tiles of 512, nothing resampled.
  static const Imagem foto = padrao(2000, 1500);
  preencher(state, foto);
}
BENCHMARK(BM_PreencherRiscosBlocos512)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreencherSoReamostragem(benchmark::State& state) {
  // The share of a 1000-pixel tile that is resampling: the tile to 512 and
  // the fill back to 1000 (Lanczos3), and the mask to 512 (triangle).
  static const Imagem bloco = padrao(1000, 1000);
  static const Imagem cheio = padrao(512, 512);
  const Mascara m = riscos_em_todo_bloco(1000, 1000);
  for (auto _ : state) {
    auto a = redimensionar(bloco, 512, 512, Filtro::lanczos3);
    auto b = redimensionar(m, 512, 512, Filtro::triangulo);
    auto c = redimensionar(cheio, 1000, 1000, Filtro::lanczos3);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_PreencherSoReamostragem)->Unit(benchmark::kMillisecond)->Iterations(20);

std::vector<Tensor> detector_vazio() {
  std::vector<Tensor> s;
  for (std::int64_t q = 0; q < 4; ++q)
    for (std::int64_t t = 0; t < 3; ++t) {
      const std::int64_t c = 640 / (8 << t);
      const std::int64_t por = q == 2 ? 4 : q == 3 ? 10 : 1;
      s.push_back(tensor({1, c * c, por}, 0));
    }
  return s;
}

void BM_ProcurarRostos12MP(benchmark::State& state) {
  // The whole photo plus 24 tiles of 960, each scaled to 640.
  RedePronta rede(detector_vazio());
  Relogio::duration total{};
  for (auto _ : state) {
    const auto t0 = Relogio::now();
    auto r = procurar_rostos(rede, foto12mp());
    total += Relogio::now() - t0;
    benchmark::DoNotOptimize(r);
  }
  relatar(state, rede, total);
}
BENCHMARK(BM_ProcurarRostos12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestaurarUmRosto12MP(benchmark::State& state) {
  // Align, run and paste one face about 250 pixels wide.
  Imagem foto = foto12mp();
  Rosto r;
  const float pontos[5][2] = {{1900, 1400}, {2030, 1402}, {1965, 1480}, {1915, 1550}, {2020, 1550}};
  for (int k = 0; k < 5; ++k) r.pontos[k] = {pontos[k][0], pontos[k][1]};
  RedePronta rede({tensor({1, 3, 512, 512}, 0.2f)});
  Relogio::duration total{};
  for (auto _ : state) {
    const auto t0 = Relogio::now();
    auto al = alinhar_rosto(r, foto);
    auto restaurado = restaurar_rosto(rede, al.recorte);
    colar_rosto(foto, *restaurado, al.transformacao, 0.8f);
    total += Relogio::now() - t0;
  }
  relatar(state, rede, total);
}
BENCHMARK(BM_RestaurarUmRosto12MP)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ColorirFoto12MP(benchmark::State& state) {
  RedePronta rede({tensor({1, 2, 256, 256}, 15)});
  Relogio::duration total{};
  for (auto _ : state) {
    const auto t0 = Relogio::now();
    auto r = colorir_foto(foto12mp(), rede, 1);
    total += Relogio::now() - t0;
    benchmark::DoNotOptimize(r);
  }
  relatar(state, rede, total);
}
BENCHMARK(BM_ColorirFoto12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

void ampliar(benchmark::State& state, const Imagem& foto, std::uint32_t fator) {
  RedePronta rede({tensor({1, 3, 512, 512}, 0.5f)});
  Cronometro crono{&rede};
  Parar parar{false};
  Relogio::duration total{};
  for (auto _ : state) {
    const auto t0 = Relogio::now();
    auto r = ampliar_foto(foto, fator, rede, parar, crono.funcao());
    total += Relogio::now() - t0;
    crono.fechar();
    benchmark::DoNotOptimize(r);
  }
  relatar(state, rede, total);
  state.counters["ms_por_bloco_seguinte"] = crono.soma / crono.medidas;
}

void BM_AmpliarFoto12MP(benchmark::State& state) {
  // 1131 tiles of 128; the 4x result is 16000 x 12000 (2.3 GB).
  ampliar(state, foto12mp(), 4);
}
BENCHMARK(BM_AmpliarFoto12MP)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AmpliarFoto3MPFator2(benchmark::State& state) {
  // The largest photo the pipeline upscales twice: 2000 x 1500, 285 tiles,
  // built at 8000 x 6000 and resampled to 4000 x 3000.
  static const Imagem foto = padrao(2000, 1500);
  ampliar(state, foto, 2);
}
BENCHMARK(BM_AmpliarFoto3MPFator2)->Unit(benchmark::kMillisecond)->Iterations(2);

// The least any step can spend on work that follows the photo's size: one
// pass that reads the 12 MP photo and writes another as large, on every
// core, with the result's memory already in place. Colorizing makes its
// whole result this way; face search reads the photo once whole and about
// 1.8 times more through its overlapping tiles.
void BM_UmaPassagem12MP(benchmark::State& state) {
  const nucleo::TrabalhoPesado pesado;
  const Imagem& foto = foto12mp();
  Imagem destino(foto.largura, foto.altura);
  for (auto _ : state) {
    nucleo::paralelo(
        foto.altura,
        [&](std::size_t ini, std::size_t fim) {
          for (std::size_t j = ini; j < fim; ++j) {
            const float* e = foto.linha(static_cast<std::uint32_t>(j));
            float* d = destino.linha(static_cast<std::uint32_t>(j));
            for (std::size_t i = 0; i < 3 * std::size_t{foto.largura}; ++i) d[i] = e[i] * 0.5f;
          }
        },
        16);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(destino.dados.data());
}
BENCHMARK(BM_UmaPassagem12MP)->Unit(benchmark::kMillisecond)->Iterations(20);

// --- On generated networks of realistic cost ---------------------------------

// The program's memory set-up, made before any thread starts: freed memory
// stays in the process while heavy work goes on.
const bool memoria_retida = (nucleo::reter_memoria(), true);

// A session whose runs are timed.
class RedeMedida : public Rede {
 public:
  explicit RedeMedida(const char* arquivo) {
    static const auto onnx = garantir_onnx();
    if (!onnx) {
      std::fprintf(stderr, "%s\n", onnx.error().c_str());
      std::exit(1);
    }
    auto s = criar_sessao(*onnx, teste::pasta_redes_teste() / "carga" / arquivo, false);
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      std::exit(1);
    }
    sessao_ = std::move(*s);
  }
  std::expected<std::vector<Tensor>, std::string> rodar(std::vector<Tensor> entradas) const override {
    const auto t0 = Relogio::now();
    auto r = sessao_->rodar(std::move(entradas));
    dentro += Relogio::now() - t0;
    ++execucoes;
    return r;
  }
  mutable Relogio::duration dentro{};
  mutable std::size_t execucoes = 0;

 private:
  std::unique_ptr<Sessao> sessao_;
};

// Runs `passo` once unmeasured (the session's first run sets up its memory),
// then once per iteration, and shows the time inside and outside the runs.
template <typename F>
void medir_com_rede(benchmark::State& state, const char* arquivo, F&& passo) {
  // Held like a batch holds it across its photos.
  const nucleo::TrabalhoPesado pesado;
  RedeMedida rede(arquivo);
  passo(rede);
  rede.dentro = {};
  rede.execucoes = 0;
  Relogio::duration total{};
  for (auto _ : state) {
    const auto t0 = Relogio::now();
    passo(rede);
    total += Relogio::now() - t0;
  }
  const double it = static_cast<double>(state.iterations());
  const double dentro = Ms(rede.dentro).count() / it;
  const double fora = Ms(total - rede.dentro).count() / it;
  state.counters["ms_dentro"] = dentro;
  state.counters["ms_fora"] = fora;
  state.counters["fora_pct_dentro"] = 100.0 * fora / dentro;
  state.counters["execucoes"] = static_cast<double>(rede.execucoes) / it;
}

void BM_PreencherRiscos12MP_rede(benchmark::State& state) {
  const Mascara m = riscos_em_todo_bloco(4000, 3000);
  Parar parar{false};
  medir_com_rede(state, "preencher.onnx", [&](const Rede& rede) {
    auto r = preencher_riscos(rede, foto12mp(), m, parar, {});
    if (!r) state.SkipWithError(std::get<std::string>(r.error()).c_str());  // its flag is never set
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_PreencherRiscos12MP_rede)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ProcurarRostos12MP_rede(benchmark::State& state) {
  medir_com_rede(state, "detector.onnx", [&](const Rede& rede) {
    auto r = procurar_rostos(rede, foto12mp());
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ProcurarRostos12MP_rede)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestaurarUmRosto12MP_rede(benchmark::State& state) {
  Imagem foto = foto12mp();
  Rosto rosto;
  const float pontos[5][2] = {{1900, 1400}, {2030, 1402}, {1965, 1480}, {1915, 1550}, {2020, 1550}};
  for (int k = 0; k < 5; ++k) rosto.pontos[k] = {pontos[k][0], pontos[k][1]};
  medir_com_rede(state, "rosto.onnx", [&](const Rede& rede) {
    auto al = alinhar_rosto(rosto, foto);
    auto restaurado = restaurar_rosto(rede, al.recorte);
    if (!restaurado) {
      state.SkipWithError(restaurado.error().c_str());
      return;
    }
    colar_rosto(foto, *restaurado, al.transformacao, 0.8f);
  });
}
BENCHMARK(BM_RestaurarUmRosto12MP_rede)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColorirFoto12MP_rede(benchmark::State& state) {
  medir_com_rede(state, "colorir.onnx", [&](const Rede& rede) {
    auto r = colorir_foto(foto12mp(), rede, 1);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ColorirFoto12MP_rede)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColorirFoto12MPNaPropria_rede(benchmark::State& state) {
  // As the pipeline colours: in the photo's own memory. One copy of the photo
  // per run, made beforehand.
  std::vector<Imagem> copias(state.max_iterations + 1, foto12mp());
  std::size_t i = 0;
  medir_com_rede(state, "colorir.onnx", [&](const Rede& rede) {
    auto r = colorir_foto(std::move(copias[i++]), rede, 1);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ColorirFoto12MPNaPropria_rede)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColorirFoto12MP8bits_rede(benchmark::State& state) {
  // The same photo as an 8-bit file decodes to (k / 255), which the colour
  // conversions look up instead of computing.
  static const Imagem foto = [] {
    Imagem f = foto12mp();
    for (float& v : f.dados) v = static_cast<float>(static_cast<int>(v * 255.0f + 0.5f)) * (1.0f / 255.0f);
    return f;
  }();
  medir_com_rede(state, "colorir.onnx", [&](const Rede& rede) {
    auto r = colorir_foto(foto, rede, 1);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ColorirFoto12MP8bits_rede)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Ampliar800x600Fator4_rede(benchmark::State& state) {
  static const Imagem foto = padrao(800, 600);
  Parar parar{false};
  medir_com_rede(state, "ampliar.onnx", [&](const Rede& rede) {
    auto r = ampliar_foto(foto, 4, rede, parar, {});
    if (!r) state.SkipWithError(std::get<std::string>(r.error()).c_str());  // its flag is never set
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Ampliar800x600Fator4_rede)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
