#include "restauro/imagem/interno.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "nucleo/paralelo.hpp"

namespace restauro {

using namespace interno;

// ---------------------------------------------------------------------------
// Resampling
//
// Separable: every output pixel along one axis is a weighted sum of a run of
// input pixels. The weights of each output position are computed once per
// axis (double precision, normalised to sum 1 over the input pixels that
// exist, so the edges keep their brightness) and stored as floats, padded to
// the same count so the inner loops stay contiguous.
// ---------------------------------------------------------------------------
namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double nucleo_filtro(Filtro f, double x) {
  x = std::abs(x);
  switch (f) {
    case Filtro::triangulo: return x < 1.0 ? 1.0 - x : 0.0;
    case Filtro::lanczos3: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

double raio_filtro(Filtro f) { return f == Filtro::lanczos3 ? 3.0 : 1.0; }

// Outputs summed side by side in the dense form below.
constexpr std::uint32_t BLOCO = 8;

struct Pesos {
  std::vector<std::uint32_t> inicio;  // first input index per output position
  std::vector<std::uint32_t> n;       // taps used per output position
  std::uint32_t passo = 0;            // stride between positions in `w`
  std::vector<float> w;               // passo floats per output position (zero padded)
  // The same weights for each block of BLOCO outputs, as one dense run: input
  // base + j gets the BLOCO weights at denso[deslocamento + j * BLOCO], 0 for
  // an output whose taps do not reach it. Only whole blocks.
  struct Bloco {
    std::uint32_t base = 0;
    std::uint32_t largura = 0;
    std::size_t deslocamento = 0;
  };
  std::vector<Bloco> blocos;
  std::vector<float> denso;
  std::uint32_t denso_ini = 0, denso_fim = 0;  // the input pixels the blocks read
};

void calcular_blocos(Pesos& p) {
  const std::size_t nsai = p.inicio.size();
  p.blocos.resize(nsai / BLOCO);
  std::size_t total = 0;
  for (std::size_t b = 0; b < p.blocos.size(); ++b) {
    auto& bl = p.blocos[b];
    std::uint32_t ini = p.inicio[b * BLOCO], fim = ini;
    for (std::size_t l = 0; l < BLOCO; ++l) {
      ini = std::min(ini, p.inicio[b * BLOCO + l]);
      fim = std::max(fim, p.inicio[b * BLOCO + l] + p.n[b * BLOCO + l]);
    }
    bl.base = ini;
    bl.largura = fim - ini;
    bl.deslocamento = total;
    total += static_cast<std::size_t>(bl.largura) * BLOCO;
    p.denso_ini = b == 0 ? ini : std::min(p.denso_ini, ini);
    p.denso_fim = std::max(p.denso_fim, fim);
  }
  // Extreme reductions (a strip a million pixels long down to a thumbnail)
  // would need a dense table of many megabytes: they keep the plain form.
  if (total > (std::size_t{1} << 22)) {
    p.blocos.clear();
    return;
  }
  p.denso.assign(total, 0.0f);
  for (std::size_t b = 0; b < p.blocos.size(); ++b) {
    const auto& bl = p.blocos[b];
    for (std::size_t l = 0; l < BLOCO; ++l) {
      const std::size_t x = b * BLOCO + l;
      for (std::uint32_t k = 0; k < p.n[x]; ++k)
        p.denso[bl.deslocamento + (p.inicio[x] - bl.base + k) * BLOCO + l] = p.w[x * p.passo + k];
    }
  }
}

Pesos calcular_pesos(std::uint32_t entrada, std::uint32_t saida, Filtro f) {
  Pesos p;
  const double escala = static_cast<double>(entrada) / saida;
  // Shrinking stretches the kernel over the input so every input pixel counts.
  const double largura = std::max(1.0, escala);
  const double raio = raio_filtro(f) * largura;
  p.passo = static_cast<std::uint32_t>(std::ceil(raio)) * 2 + 1;
  p.inicio.resize(saida);
  p.n.resize(saida);
  p.w.assign(static_cast<std::size_t>(saida) * p.passo, 0.0f);
  std::vector<double> tmp(p.passo);
  for (std::uint32_t i = 0; i < saida; ++i) {
    const double centro = (i + 0.5) * escala;  // in input coordinates, pixel edges at integers
    auto ini = static_cast<std::int64_t>(std::floor(centro - raio + 0.5));
    auto fim = static_cast<std::int64_t>(std::floor(centro + raio + 0.5));  // exclusive
    ini = std::max<std::int64_t>(ini, 0);
    fim = std::min<std::int64_t>(fim, entrada);
    if (fim - ini > p.passo) fim = ini + p.passo;
    double soma = 0.0;
    std::uint32_t k = 0;
    for (std::int64_t j = ini; j < fim; ++j, ++k) {
      const double v = nucleo_filtro(f, (static_cast<double>(j) + 0.5 - centro) / largura);
      tmp[k] = v;
      soma += v;
    }
    // Trim zero weights at both ends so the loops do no useless work.
    std::uint32_t a = 0, b = k;
    while (a < b && tmp[a] == 0.0) ++a;
    while (b > a && tmp[b - 1] == 0.0) --b;
    if (a == b || soma == 0.0) {
      // Cannot happen for these kernels; fall back to the nearest pixel.
      const auto j = std::clamp<std::int64_t>(static_cast<std::int64_t>(centro), 0, entrada - 1);
      p.inicio[i] = static_cast<std::uint32_t>(j);
      p.n[i] = 1;
      p.w[static_cast<std::size_t>(i) * p.passo] = 1.0f;
      continue;
    }
    p.inicio[i] = static_cast<std::uint32_t>(ini + a);
    p.n[i] = b - a;
    float* w = &p.w[static_cast<std::size_t>(i) * p.passo];
    for (std::uint32_t t = a; t < b; ++t) w[t - a] = static_cast<float>(tmp[t] / soma);
  }
  return p;
}


// The row loops below are built three times, for x86-64-v4 (AVX-512),
// x86-64-v3 (AVX2) and the baseline, and the loader picks one. Each output
// value is the same sum in the same order in every version: the file is built
// with -ffp-contract=off, so that no version fuses a multiply and an add.
#define CLONES [[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]

// linha_horizontal in the dense form: for each block of BLOCO outputs, every
// input pixel the block reaches is multiplied by the BLOCO outputs' weights at
// once, a weight of 0 where an output's taps do not reach it. Each output
// gets the same nonzero products in the same order as in linha_horizontal,
// and adding a product of 0 leaves a float sum as it was, so the results are
// the same bits; a sum can only differ through a non-finite input (0 x inf is
// NaN), which the caller rules out first.
using V8 = float __attribute__((vector_size(BLOCO * sizeof(float))));

template <std::uint32_t C>
[[gnu::always_inline]] inline void linha_horizontal_densa(const float* ent, float* sai, const Pesos& p,
                                                          bool limitar) {
  for (std::size_t b = 0; b < p.blocos.size(); ++b) {
    const auto& bl = p.blocos[b];
    const float* w = p.denso.data() + bl.deslocamento;
    const float* s = ent + static_cast<std::size_t>(bl.base) * C;
    V8 acc[C] = {};
    for (std::uint32_t j = 0; j < bl.largura; ++j) {
      V8 wj;
      std::memcpy(&wj, w + static_cast<std::size_t>(j) * BLOCO, sizeof wj);
#pragma GCC unroll 4
      for (std::uint32_t c = 0; c < C; ++c) acc[c] += wj * s[j * C + c];
    }
    float* d = sai + b * BLOCO * C;
#pragma GCC unroll 8
    for (std::uint32_t l = 0; l < BLOCO; ++l)
#pragma GCC unroll 4
      for (std::uint32_t c = 0; c < C; ++c) d[l * C + c] = limitar ? limitar01(acc[c][l]) : acc[c][l];
  }
}

// True when no value of the row is infinite or NaN.
[[gnu::always_inline]] inline bool linha_finita(const float* v, std::size_t n) {
  std::uint32_t maior = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u;
    std::memcpy(&u, v + i, sizeof u);
    maior = std::max(maior, u & 0x7fffffffu);
  }
  return maior < 0x7f800000u;
}

// One row along x: `ent` holds largura_ent pixels of C channels, `sai` gets
// p.inicio.size() pixels. Optionally clamps. Each channel of each output is
// one sum, started at 0 and added tap by tap. Runs of G outputs that take the
// same number of taps (all but those at the edges) are summed side by side:
// G x C independent sums keep the adder busy, where one pixel's C sums would
// wait on each other.
template <std::uint32_t C>
[[gnu::always_inline]] inline void linha_horizontal(const float* ent, float* sai, const Pesos& p, bool limitar) {
  constexpr std::uint32_t G = C == 1 ? 8 : C <= 3 ? 4 : 2;
  const std::size_t nsai = p.inicio.size();
  auto guardar = [&](std::size_t x, const float* acc) __attribute__((always_inline)) {
    float* d = sai + x * C;
#pragma GCC unroll 4
    for (std::uint32_t c = 0; c < C; ++c) d[c] = limitar ? limitar01(acc[c]) : acc[c];
  };
  auto um = [&](std::size_t x) __attribute__((always_inline)) {
    const float* w = &p.w[x * p.passo];
    const float* s = ent + static_cast<std::size_t>(p.inicio[x]) * C;
    const std::uint32_t n = p.n[x];
    float acc[C] = {};
    for (std::uint32_t k = 0; k < n; ++k) {
      const float wk = w[k];
#pragma GCC unroll 4
      for (std::uint32_t c = 0; c < C; ++c) acc[c] += wk * s[k * C + c];
    }
    guardar(x, acc);
  };
  std::size_t x = 0;
  // size(), not empty(): clang leaves the vector's iterator, which empty()
  // goes through, unemitted when only these cloned functions use it, and the
  // fuzz target's link fails.
  if (p.blocos.size() != 0 && linha_finita(ent + static_cast<std::size_t>(p.denso_ini) * C,
                                           static_cast<std::size_t>(p.denso_fim - p.denso_ini) * C)) {
    linha_horizontal_densa<C>(ent, sai, p, limitar);
    x = p.blocos.size() * BLOCO;
  }
  for (; x + G <= nsai; x += G) {
    const std::uint32_t n = p.n[x];
    bool iguais = true;
    for (std::uint32_t g = 1; g < G; ++g) iguais = iguais && p.n[x + g] == n;
    if (!iguais) {
      for (std::uint32_t g = 0; g < G; ++g) um(x + g);
      continue;
    }
    const float* w[G];
    const float* s[G];
#pragma GCC unroll 8
    for (std::uint32_t g = 0; g < G; ++g) {
      w[g] = &p.w[(x + g) * p.passo];
      s[g] = ent + static_cast<std::size_t>(p.inicio[x + g]) * C;
    }
    float acc[G][C] = {};
    for (std::uint32_t k = 0; k < n; ++k) {
#pragma GCC unroll 8
      for (std::uint32_t g = 0; g < G; ++g) {
        const float wk = w[g][k];
#pragma GCC unroll 4
        for (std::uint32_t c = 0; c < C; ++c) acc[g][c] += wk * s[g][k * C + c];
      }
    }
#pragma GCC unroll 8
    for (std::uint32_t g = 0; g < G; ++g) guardar(x + g, acc[g]);
  }
  for (; x < nsai; ++x) um(x);
}

[[gnu::always_inline]] inline void linha_horizontal_geral(const float* ent, float* sai, const Pesos& p,
                                                          std::uint32_t canais, bool limitar) {
  const std::size_t nsai = p.inicio.size();
  for (std::size_t x = 0; x < nsai; ++x) {
    const float* w = &p.w[x * p.passo];
    const float* s = ent + static_cast<std::size_t>(p.inicio[x]) * canais;
    float* d = sai + x * canais;
    for (std::uint32_t c = 0; c < canais; ++c) {
      float acc = 0.0f;
      for (std::uint32_t k = 0; k < p.n[x]; ++k) acc += w[k] * s[static_cast<std::size_t>(k) * canais + c];
      d[c] = limitar ? limitar01(acc) : acc;
    }
  }
}

CLONES void horizontal(const float* ent, float* sai, const Pesos& p, std::uint32_t canais, bool limitar) {
  switch (canais) {
    case 1: linha_horizontal<1>(ent, sai, p, limitar); break;
    case 2: linha_horizontal<2>(ent, sai, p, limitar); break;
    case 3: linha_horizontal<3>(ent, sai, p, limitar); break;
    case 4: linha_horizontal<4>(ent, sai, p, limitar); break;
    default: linha_horizontal_geral(ent, sai, p, canais, limitar); break;
  }
}

// One output row along y: sai[i] = sum_k w[k] * linha(inicio + k)[i], for i in
// [0, n), where linha(j) starts at base + j * passo. Worked in chunks that
// stay in L1 while every tap is added.
CLONES void vertical(const float* base, std::size_t passo, std::size_t n, const float* w, std::uint32_t inicio,
                     std::uint32_t taps, float* sai, bool limitar) {
  constexpr std::size_t bloco = 2048;
  for (std::size_t b = 0; b < n; b += bloco) {
    const std::size_t m = std::min(bloco, n - b);
    float* __restrict d = sai + b;
    {
      const float* __restrict s = base + inicio * passo + b;
      const float w0 = w[0];
      for (std::size_t i = 0; i < m; ++i) d[i] = w0 * s[i];
    }
    // Four taps per trip over the chunk: the partial sums stay in registers
    // between them, still added one tap after another.
    std::uint32_t k = 1;
    for (; k + 4 <= taps; k += 4) {
      const float* __restrict s0 = base + (inicio + k) * passo + b;
      const float* __restrict s1 = s0 + passo;
      const float* __restrict s2 = s1 + passo;
      const float* __restrict s3 = s2 + passo;
      const float w0 = w[k], w1 = w[k + 1], w2 = w[k + 2], w3 = w[k + 3];
      for (std::size_t i = 0; i < m; ++i) {
        float v = d[i];
        v += w0 * s0[i];
        v += w1 * s1[i];
        v += w2 * s2[i];
        v += w3 * s3[i];
        d[i] = v;
      }
    }
    for (; k < taps; ++k) {
      const float* __restrict s = base + (inicio + k) * passo + b;
      const float wk = w[k];
      for (std::size_t i = 0; i < m; ++i) d[i] += wk * s[i];
    }
    if (limitar)
      for (std::size_t i = 0; i < m; ++i) d[i] = limitar01(d[i]);
  }
}

#undef CLONES

// The resampler itself. Rows of the input lie `passo` floats apart. Each
// output row is made in `saida` when given, else in a row of the block's own,
// and then handed to `entregar` when given.
void resampler(const float* dados, std::size_t passo, std::uint32_t largura, std::uint32_t altura,
               std::uint32_t canais, std::uint32_t nova_largura, std::uint32_t nova_altura, Filtro filtro,
               float* saida, const EntregaLinha* entregar) {
  const std::size_t linha_sai = static_cast<std::size_t>(nova_largura) * canais;
  if (linha_sai == 0 || nova_altura == 0) return;
  if (largura == 0 || altura == 0) {
    // Nothing to sample from: rows of zeros.
    if (saida != nullptr) std::fill_n(saida, linha_sai * nova_altura, 0.0f);
    if (entregar == nullptr) return;
    const std::vector<float> zeros(linha_sai);
    for (std::uint32_t y = 0; y < nova_altura; ++y) (*entregar)(y, zeros);
    return;
  }

  const std::size_t linha_ent = static_cast<std::size_t>(largura) * canais;
  Pesos px = calcular_pesos(largura, nova_largura, filtro);
  calcular_blocos(px);
  const Pesos py = calcular_pesos(altura, nova_altura, filtro);
  auto destino = [&](std::vector<float>& propria, std::size_t y) {
    if (saida != nullptr) return saida + y * linha_sai;
    if (propria.empty()) propria.resize(linha_sai);
    return propria.data();
  };
  auto pronta = [&](std::size_t y, const float* d) {
    if (entregar != nullptr) (*entregar)(static_cast<std::uint32_t>(y), {d, linha_sai});
  };

  if (nova_altura <= altura) {
    // Vertical first, fused with the horizontal pass: each output row is one
    // contiguous weighted sum of input rows, then filtered along x. No
    // intermediate image, and the heavy pass vectorises.
    nucleo::paralelo(
        nova_altura,
        [&](std::size_t ini, std::size_t fim) {
          std::vector<float> tmp(linha_ent), propria;
          for (std::size_t y = ini; y < fim; ++y) {
            vertical(dados, passo, linha_ent, &py.w[y * py.passo], py.inicio[y], py.n[y], tmp.data(), false);
            float* d = destino(propria, y);
            horizontal(tmp.data(), d, px, canais, true);
            pronta(y, d);
          }
        },
        grao_linhas(linha_ent * py.passo / 4));
    return;
  }

  // Enlarging along y: filter every input row along x once, then combine rows.
  std::vector<float> meio(linha_sai * altura);
  nucleo::paralelo(
      altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y)
          horizontal(dados + y * passo, meio.data() + y * linha_sai, px, canais, false);
      },
      grao_linhas(linha_sai * px.passo / 4));
  nucleo::paralelo(
      nova_altura,
      [&](std::size_t ini, std::size_t fim) {
        std::vector<float> propria;
        for (std::size_t y = ini; y < fim; ++y) {
          float* d = destino(propria, y);
          vertical(meio.data(), linha_sai, linha_sai, &py.w[y * py.passo], py.inicio[y], py.n[y], d, true);
          pronta(y, d);
        }
      },
      grao_linhas(linha_sai * py.passo / 4));
}

}  // namespace

std::vector<float> redimensionar_canais(const float* dados, std::uint32_t largura, std::uint32_t altura,
                                        std::uint32_t canais, std::uint32_t nova_largura, std::uint32_t nova_altura,
                                        Filtro filtro) {
  std::vector<float> saida(static_cast<std::size_t>(nova_largura) * canais * nova_altura);
  if (saida.empty() || largura == 0 || altura == 0 || canais == 0) return saida;
  resampler(dados, static_cast<std::size_t>(largura) * canais, largura, altura, canais, nova_largura, nova_altura,
            filtro, saida.data(), nullptr);
  return saida;
}

void redimensionar_linhas(const float* dados, std::size_t passo, std::uint32_t largura, std::uint32_t altura,
                          std::uint32_t canais, std::uint32_t nova_largura, std::uint32_t nova_altura, Filtro filtro,
                          const EntregaLinha& entregar) {
  resampler(dados, passo, largura, altura, canais, nova_largura, nova_altura, filtro, nullptr, &entregar);
}

Imagem redimensionar(const Imagem& imagem, std::uint32_t nova_largura, std::uint32_t nova_altura, Filtro filtro) {
  Imagem r;
  r.largura = nova_largura;
  r.altura = nova_altura;
  r.dados =
      redimensionar_canais(imagem.dados.data(), imagem.largura, imagem.altura, 3, nova_largura, nova_altura, filtro);
  return r;
}

Mascara redimensionar(const Mascara& mascara, std::uint32_t nova_largura, std::uint32_t nova_altura, Filtro filtro) {
  std::vector<float> f(mascara.dados.size());
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = mascara.dados[i] * (1.0f / 255.0f);
  const std::vector<float> r =
      redimensionar_canais(f.data(), mascara.largura, mascara.altura, 1, nova_largura, nova_altura, filtro);
  Mascara m(nova_largura, nova_altura);
  for (std::size_t i = 0; i < r.size(); ++i) m.dados[i] = static_cast<std::uint8_t>(std::lround(r[i] * 255.0f));
  return m;
}

namespace interno {

std::pair<std::uint32_t, std::uint32_t> tamanho_reduzido(std::uint32_t largura, std::uint32_t altura,
                                                         std::uint32_t lado) {
  const std::uint32_t m = std::max(largura, altura);
  if (lado >= m) return {largura, altura};
  const double r = static_cast<double>(lado) / m;
  return {std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(largura * r))),
          std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(altura * r)))};
}

}  // namespace interno

Imagem reduzir(const Imagem& imagem, std::uint32_t lado) {
  const auto [lw, lh] = interno::tamanho_reduzido(imagem.largura, imagem.altura, lado);
  if (lw == imagem.largura && lh == imagem.altura) return imagem;
  return redimensionar(imagem, lw, lh, Filtro::lanczos3);
}

}  // namespace restauro
