#include "restauro/classico.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "nucleo/abortar.hpp"
#include "nucleo/paralelo.hpp"
#include "restauro/numeros.hpp"

namespace restauro {
namespace {

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Lower bound first, then the upper one; a NaN ends at the lower bound.
inline float limitar01(float v) {
  v = std::fmax(v, 0.0f);
  return std::fmin(v, 1.0f);
}

// Minimum and maximum that ignore NaN in favour of the other operand (written
// out so that the compiler can vectorise them; fmin/fmax become calls).
inline float min_n(float a, float b) { return (a < b || b != b) ? a : b; }
inline float max_n(float a, float b) { return (a > b || b != b) ? a : b; }

// Rows handed to each block of a parallel loop over an image: enough work per
// block to pay for the hand-over.
std::size_t grao_linhas(std::uint32_t largura) {
  return std::max<std::size_t>(1, 16384 / std::max<std::uint32_t>(largura, 1));
}

// The photo itself when it already fits `lado`, else a reduced copy in `copia`.
const Imagem& caber(const Imagem& foto, std::uint32_t lado, Imagem& copia) {
  if (std::max(foto.largura, foto.altura) <= lado) return foto;
  copia = reduzir(foto, lado);
  return copia;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour
// ---------------------------------------------------------------------------

namespace {

constexpr float XN = 0.950456f;
constexpr float ZN = 1.088754f;
constexpr float EPSILON_LAB = 0.008856f;
constexpr float KAPPA_LAB = 903.3f;
constexpr float DEZESSEIS_116 = 0.13793103f;

inline float linearizar(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

inline float codificar(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

inline float f_lab(float t) { return t > EPSILON_LAB ? std::cbrt(t) : 7.787f * t + DEZESSEIS_116; }

inline float f_lab_inversa(float t) {
  const float cubo = t * t * t;
  return cubo > EPSILON_LAB ? cubo : (t - DEZESSEIS_116) / 7.787f;
}

}  // namespace

Lab srgb_para_lab(const Rgb& rgb) {
  const float r = linearizar(limitar01(rgb[0]));
  const float g = linearizar(limitar01(rgb[1]));
  const float b = linearizar(limitar01(rgb[2]));
  const float x = 0.412453f * r + 0.357580f * g + 0.180423f * b;
  const float y = 0.212671f * r + 0.715160f * g + 0.072169f * b;
  const float z = 0.019334f * r + 0.119193f * g + 0.950227f * b;
  const float l = y > EPSILON_LAB ? 116.0f * std::cbrt(y) - 16.0f : KAPPA_LAB * y;
  const float fx = f_lab(x / XN);
  const float fy = f_lab(y);
  const float fz = f_lab(z / ZN);
  return {l, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Rgb lab_para_srgb(const Lab& lab) {
  const float l = lab[0];
  const float fy = (l + 16.0f) / 116.0f;
  // The branch is chosen on L itself, not on fy.
  const float y = l > 8.0f ? fy * fy * fy : l / KAPPA_LAB;
  const float fx = fy + lab[1] / 500.0f;
  const float fz = fy - lab[2] / 200.0f;
  const float x = f_lab_inversa(fx) * XN;
  const float z = f_lab_inversa(fz) * ZN;
  const float r = 3.240479f * x - 1.53715f * y - 0.498535f * z;
  const float g = -0.969256f * x + 1.875992f * y + 0.041556f * z;
  const float b = 0.055648f * x - 0.204043f * y + 1.057311f * z;
  return {codificar(limitar01(r)), codificar(limitar01(g)), codificar(limitar01(b))};
}

// ---------------------------------------------------------------------------
// The colour conversions over whole rows
// ---------------------------------------------------------------------------
//
// The per-pixel functions above call powf and cbrtf, which the compiler cannot
// vectorise. The row kernels below do the same arithmetic eight pixels at a
// time: every float operation in the same order as above, and the two library
// functions replaced by
//  - a power computed in double (log2 and exp2 by series, relative error
//    below 1e-12) and rounded once to float: the correctly rounded result,
//    which is what glibc's powf returns for all but about 0.07 % of inputs,
//    and then within one unit in the last place;
//  - glibc's own cube root, step by step: one Halley step in double from a
//    quadratic first guess, so the result matches cbrtf bit for bit.
// Values an 8-bit file decodes to skip the powers of linearizar (and, in the
// faded-colour step, everything) through tables built with the per-pixel
// functions. The kernels are built three times, for x86-64-v4 (AVX-512),
// x86-64-v3 (AVX2, FMA) and the baseline, and the loader picks one. The file
// is built with -ffp-contract=off, so that no version fuses a multiply and an
// add that the per-pixel functions keep apart.

namespace {

// Eight lanes: one AVX-512 register of doubles, two AVX2 ones, four of the
// baseline's; the compiler splits what the target lacks.
constexpr int LANES = 8;
using Vf = float __attribute__((vector_size(4 * LANES)));
using Vi = std::int32_t __attribute__((vector_size(4 * LANES)));
using Vd = double __attribute__((vector_size(8 * LANES)));
using Vl = std::int64_t __attribute__((vector_size(8 * LANES)));

#define SEMPRE_EM_LINHA [[gnu::always_inline]] inline

// linearizar(k / 255) for every k.
const float* linear_8bits() {
  static const std::array<float, 256> tabela = [] {
    std::array<float, 256> t{};
    for (int k = 0; k < 256; ++k) t[k] = linearizar(static_cast<float>(k) * (1.0f / 255.0f));
    return t;
  }();
  return tabela.data();
}

SEMPRE_EM_LINHA Vf vf(float v) { return Vf{} + v; }
SEMPRE_EM_LINHA Vd vd(double v) { return Vd{} + v; }
SEMPRE_EM_LINHA Vd para_d(Vf v) { return __builtin_convertvector(v, Vd); }
SEMPRE_EM_LINHA Vf para_f(Vd v) { return __builtin_convertvector(v, Vf); }

// Whether any lane, or every lane, of a mask is set.
SEMPRE_EM_LINHA bool alguma(Vi m) {
  std::int32_t o = 0;
  for (int i = 0; i < LANES; ++i) o |= m[i];
  return o != 0;
}

SEMPRE_EM_LINHA bool todas(Vi m) {
  std::int32_t e = -1;
  for (int i = 0; i < LANES; ++i) e &= m[i];
  return e != 0;
}

// limitar01: NaN and negatives to 0, then at most 1.
SEMPRE_EM_LINHA Vf limitar01_v(Vf v) {
  v = v > 0.0f ? v : vf(0.0f);
  return v < 1.0f ? v : vf(1.0f);
}

// normalizar: clamp((v - lo_usado) / faixa, 0, 1), a NaN stays NaN.
SEMPRE_EM_LINHA Vf normalizar_v(Vf v, Vf lo, Vf faixa) {
  const Vf t = (v - lo) / faixa;
  return t < 0.0f ? vf(0.0f) : (t > 1.0f ? vf(1.0f) : t);
}

// x^y for 0 <= x <= 1 (and NaN), y > 0, rounded once to float.
SEMPRE_EM_LINHA Vf potencia_v(Vf x, Vd y) {
  // Subnormal inputs are scaled into the normal range first.
  const Vi minusculo = x < 1.17549435e-38f;
  const Vf xs = minusculo ? x * 16777216.0f : x;
  const Vi bits = reinterpret_cast<Vi>(xs);
  Vi e = ((bits >> 23) & 0xff) - 127 + (minusculo & -24);
  Vf m = reinterpret_cast<Vf>((bits & 0x007fffff) | 0x3f800000);  // 1 <= m < 2
  const Vi alto = m > 1.41421356f;
  m = alto ? m * 0.5f : m;
  e -= alto;  // the mask is -1 where set
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716.
  const Vd md = para_d(m);
  const Vd s = (md - 1.0) / (md + 1.0);
  const Vd s2 = s * s;
  // 1 + s2/3 + ... + s2^6/13 (the next term is below 1e-12), in Estrin's
  // order: short dependency chains keep the vector unit busy.
  const Vd s4 = s2 * s2;
  const Vd p = (1.0 + s2 * (1.0 / 3)) + s4 * ((1.0 / 5 + s2 * (1.0 / 7)) +
                                               s4 * ((1.0 / 9 + s2 * (1.0 / 11)) + s4 * (1.0 / 13)));
  const Vd log2x = __builtin_convertvector(e, Vd) + (2.0 * s * p) * 1.4426950408889634074;
  Vd t = y * log2x;
  t = t > -200.0 ? t : vd(-200.0);  // far below the smallest float
  // 2^t = 2^k e^(f ln 2), k the nearest integer, |f| <= 1/2.
  constexpr double DESLOCAR = 6755399441055744.0;  // 1.5 * 2^52
  const Vd kd_deslocado = t + DESLOCAR;
  const Vd kd = kd_deslocado - DESLOCAR;
  const Vd r = (t - kd) * 0.69314718055994530942;
  // e^r to degree 10 (the next term is below 3e-13), Estrin's order again.
  const Vd r2 = r * r;
  const Vd r4 = r2 * r2;
  const Vd q = ((1.0 + r) + r2 * (0.5 + r * (1.0 / 6))) +
                r4 * (((1.0 / 24 + r * (1.0 / 120)) + r2 * (1.0 / 720 + r * (1.0 / 5040))) +
                      r4 * ((1.0 / 40320 + r * (1.0 / 362880)) + r2 * (1.0 / 3628800)));
  const Vl k = reinterpret_cast<Vl>(kd_deslocado) - reinterpret_cast<Vl>(vd(DESLOCAR));
  const Vd escala = reinterpret_cast<Vd>((k + 1023) << 52);
  Vf resultado = para_f(q * escala);
  resultado = x == 0.0f ? vf(0.0f) : resultado;
  return x != x ? x : resultado;
}

// glibc's cbrtf for positive normal x (frexp, a quadratic guess, one Halley
// step in double, the exponent's third put back).
SEMPRE_EM_LINHA Vf raiz_cubica_v(Vf x) {
  const Vi bits = reinterpret_cast<Vi>(x);
  const Vi xe = ((bits >> 23) & 0xff) - 126;
  const Vf xm = reinterpret_cast<Vf>((bits & 0x007fffff) | 0x3f000000);  // 0.5 <= xm < 1
  const Vd xmd = para_d(xm);
  const Vf u = para_f(0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * xmd) * xmd);
  const Vf t2 = u * u * u;
  const Vd t2d = para_d(t2);
  // xe / 3 truncated, and its remainder with the sign of xe, as C computes them.
  const Vi terco = __builtin_convertvector(__builtin_convertvector(xe, Vf) * (1.0f / 3.0f), Vi);
  const Vi resto = xe - 3 * terco;
  constexpr double CBRT2 = 1.2599210498948731648;
  constexpr double SQR_CBRT2 = 1.5874010519681994748;
  const Vl rd = __builtin_convertvector(resto, Vl);
  const Vd fator = rd == 0 ? vd(1.0)
                    : rd == 1 ? vd(CBRT2)
                    : rd == 2 ? vd(SQR_CBRT2)
                    : rd == -1 ? vd(1.0 / CBRT2)
                               : vd(1.0 / SQR_CBRT2);
  const Vf ym = para_f(para_d(u) * (t2d + 2.0 * xmd) / (2.0 * t2d + xmd) * fator);
  return ym * reinterpret_cast<Vf>((terco + 127) << 23);
}

SEMPRE_EM_LINHA Vf linearizar_v(Vf c) {
  const Vf pot = potencia_v((c + 0.055f) / 1.055f, vd(static_cast<double>(2.4f)));
  const Vi reta = c <= 0.04045f;
  if (!alguma(reta)) return pot;
  return reta ? c / 12.92f : pot;
}

// Most photos come from 8-bit files, whose values are k / 255 as the decoders
// compute them (k x (1/255) in float). For those a table built with the
// per-pixel functions gives their exact result, where the power is only
// nearly always exact, and costs less. Sets k for every lane (in 0..255 for
// any input) and returns the lanes whose value is k / 255 exactly.
SEMPRE_EM_LINHA Vi valor_8bits(Vf v, Vi& k) {
  k = __builtin_convertvector(limitar01_v(v) * 255.0f + 0.5f, Vi);
  return __builtin_convertvector(k, Vf) * (1.0f / 255.0f) == v;
}

SEMPRE_EM_LINHA Vf consultar(const float* tabela, Vi k) {
  Vf r;
  for (int i = 0; i < LANES; ++i) r[i] = tabela[k[i]];
  return r;
}

// linearizar_v where the value is k / 255: the table's entry.
SEMPRE_EM_LINHA Vf linearizar_8bits_v(Vf c, const float* linear8) {
  Vi k;
  const Vi acerto = valor_8bits(c, k);
  const Vf tabela = consultar(linear8, k);
  if (todas(acerto)) return tabela;
  return acerto ? tabela : linearizar_v(c);
}

SEMPRE_EM_LINHA Vf codificar_v(Vf v) {
  const Vf pot = 1.055f * potencia_v(v, vd(static_cast<double>(0.41666666f))) - 0.055f;
  return v <= 0.0031308f ? 12.92f * v : pot;
}

SEMPRE_EM_LINHA Vf f_lab_v(Vf t) {
  return t > EPSILON_LAB ? raiz_cubica_v(t) : 7.787f * t + DEZESSEIS_116;
}

// The linear branch divides; it is computed only when some lane takes it.
SEMPRE_EM_LINHA Vf f_lab_inversa_v(Vf t) {
  const Vf cubo = t * t * t;
  const Vi cubico = cubo > EPSILON_LAB;
  if (todas(cubico)) return cubo;
  return cubico ? cubo : (t - DEZESSEIS_116) / 7.787f;
}

struct LabV {
  Vf l, a, b;
};

// srgb_para_lab, one pixel per lane.
SEMPRE_EM_LINHA LabV srgb_para_lab_v(Vf r0, Vf g0, Vf b0, const float* linear8) {
  const Vf r = linearizar_8bits_v(limitar01_v(r0), linear8);
  const Vf g = linearizar_8bits_v(limitar01_v(g0), linear8);
  const Vf b = linearizar_8bits_v(limitar01_v(b0), linear8);
  const Vf x = 0.412453f * r + 0.357580f * g + 0.180423f * b;
  const Vf y = 0.212671f * r + 0.715160f * g + 0.072169f * b;
  const Vf z = 0.019334f * r + 0.119193f * g + 0.950227f * b;
  const Vf fy = f_lab_v(y);
  const Vf l = y > EPSILON_LAB ? 116.0f * fy - 16.0f : KAPPA_LAB * y;
  const Vf fx = f_lab_v(x / XN);
  const Vf fz = f_lab_v(z / ZN);
  return {l, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// L* alone, as srgb_para_lab_v computes it.
SEMPRE_EM_LINHA Vf claridade_v(Vf r0, Vf g0, Vf b0, const float* linear8) {
  const Vf r = linearizar_8bits_v(limitar01_v(r0), linear8);
  const Vf g = linearizar_8bits_v(limitar01_v(g0), linear8);
  const Vf b = linearizar_8bits_v(limitar01_v(b0), linear8);
  const Vf y = 0.212671f * r + 0.715160f * g + 0.072169f * b;
  const Vf fy = f_lab_v(y);
  return y > EPSILON_LAB ? 116.0f * fy - 16.0f : KAPPA_LAB * y;
}

// lab_para_srgb, one pixel per lane.
SEMPRE_EM_LINHA void lab_para_srgb_v(const LabV& lab, Vf& r_s, Vf& g_s, Vf& b_s) {
  const Vf l = lab.l;
  const Vf fy = (l + 16.0f) / 116.0f;
  const Vi cubico = l > 8.0f;
  const Vf y = todas(cubico) ? fy * fy * fy : (cubico ? fy * fy * fy : l / KAPPA_LAB);
  const Vf fx = fy + lab.a / 500.0f;
  const Vf fz = fy - lab.b / 200.0f;
  const Vf x = f_lab_inversa_v(fx) * XN;
  const Vf z = f_lab_inversa_v(fz) * ZN;
  const Vf r = 3.240479f * x - 1.53715f * y - 0.498535f * z;
  const Vf g = -0.969256f * x + 1.875992f * y + 0.041556f * z;
  const Vf b = 0.055648f * x - 0.204043f * y + 1.057311f * z;
  r_s = codificar_v(limitar01_v(r));
  g_s = codificar_v(limitar01_v(g));
  b_s = codificar_v(limitar01_v(b));
}

SEMPRE_EM_LINHA Vf carregar(const float* p) {
  Vf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

SEMPRE_EM_LINHA void guardar(float* p, Vf v) { std::memcpy(p, &v, sizeof v); }

// Pixels handled per block: read apart into planes, converted, written back.
constexpr std::uint32_t BLOCO_PIXELS = 64;

struct Planos {
  alignas(32) float r[BLOCO_PIXELS];
  alignas(32) float g[BLOCO_PIXELS];
  alignas(32) float b[BLOCO_PIXELS];
};

// Splits n pixels into planes; the unused tail of the block is zero.
SEMPRE_EM_LINHA void separar(const float* e, std::uint32_t n, Planos& p) {
  for (std::uint32_t i = 0; i < n; ++i) {
    p.r[i] = e[3 * i];
    p.g[i] = e[3 * i + 1];
    p.b[i] = e[3 * i + 2];
  }
  for (std::uint32_t i = n; i < BLOCO_PIXELS; ++i) p.r[i] = p.g[i] = p.b[i] = 0.0f;
}

// Writes the first n pixels of the planes back interleaved.
SEMPRE_EM_LINHA void juntar(const Planos& p, std::uint32_t n, float* s) {
  for (std::uint32_t i = 0; i < n; ++i) {
    s[3 * i] = p.r[i];
    s[3 * i + 1] = p.g[i];
    s[3 * i + 2] = p.b[i];
  }
}

// srgb_para_lab and lab_para_srgb over n interleaved pixels.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void srgb_para_lab_pixels(const float* e, float* s,
                                                                              std::size_t n,
                                                                              const float* linear8) {
  Planos entrada, saida;
  for (std::size_t x0 = 0; x0 < n; x0 += BLOCO_PIXELS) {
    const auto m = static_cast<std::uint32_t>(std::min<std::size_t>(BLOCO_PIXELS, n - x0));
    separar(e + x0 * 3, m, entrada);
    for (std::uint32_t i = 0; i < m; i += LANES) {
      const LabV lab =
          srgb_para_lab_v(carregar(entrada.r + i), carregar(entrada.g + i), carregar(entrada.b + i), linear8);
      guardar(saida.r + i, lab.l);
      guardar(saida.g + i, lab.a);
      guardar(saida.b + i, lab.b);
    }
    juntar(saida, m, s + x0 * 3);
  }
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void lab_para_srgb_pixels(const float* e, float* s,
                                                                              std::size_t n) {
  Planos entrada, saida;
  for (std::size_t x0 = 0; x0 < n; x0 += BLOCO_PIXELS) {
    const auto m = static_cast<std::uint32_t>(std::min<std::size_t>(BLOCO_PIXELS, n - x0));
    separar(e + x0 * 3, m, entrada);
    for (std::uint32_t i = 0; i < m; i += LANES) {
      Vf r, g, b;
      lab_para_srgb_v({carregar(entrada.r + i), carregar(entrada.g + i), carregar(entrada.b + i)}, r, g, b);
      guardar(saida.r + i, r);
      guardar(saida.g + i, g);
      guardar(saida.b + i, b);
    }
    juntar(saida, m, s + x0 * 3);
  }
}

// L* of n interleaved pixels, one value each.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void claridade_pixels(const float* e, float* s,
                                                                          std::size_t n,
                                                                          const float* linear8) {
  Planos entrada;
  alignas(32) float saida[BLOCO_PIXELS];
  for (std::size_t x0 = 0; x0 < n; x0 += BLOCO_PIXELS) {
    const auto m = static_cast<std::uint32_t>(std::min<std::size_t>(BLOCO_PIXELS, n - x0));
    separar(e + x0 * 3, m, entrada);
    for (std::uint32_t i = 0; i < m; i += LANES)
      guardar(saida + i,
              claridade_v(carregar(entrada.r + i), carregar(entrada.g + i), carregar(entrada.b + i), linear8));
    std::memcpy(s + x0, saida, m * sizeof(float));
  }
}

struct ParametrosContraste {
  const float* linear8 = nullptr;  // linear_8bits()
  Niveis nv;
  float gama = 1;
  float forca = 1;
};

// One row of corrigir_contraste.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void contrastar_linha(const float* e, float* s,
                                                                          std::uint32_t largura,
                                                                          const ParametrosContraste& pc) {
  Planos entrada, saida;
  const Vf lo = vf(pc.nv.lo_usado), faixa = vf(pc.nv.faixa), forca = vf(pc.forca);
  const Vd gama = vd(static_cast<double>(pc.gama));
  for (std::uint32_t x0 = 0; x0 < largura; x0 += BLOCO_PIXELS) {
    const std::uint32_t n = std::min(BLOCO_PIXELS, largura - x0);
    const float* eb = e + static_cast<std::size_t>(x0) * 3;
    separar(eb, n, entrada);
    for (std::uint32_t i = 0; i < n; i += LANES) {
      const Vf r = carregar(entrada.r + i), g = carregar(entrada.g + i), b = carregar(entrada.b + i);
      LabV lab = srgb_para_lab_v(r, g, b, pc.linear8);
      lab.l = 100.0f * potencia_v(normalizar_v(lab.l / 100.0f, lo, faixa), gama);
      Vf qr, qg, qb;
      lab_para_srgb_v(lab, qr, qg, qb);
      guardar(saida.r + i, r + forca * (qr - r));
      guardar(saida.g + i, g + forca * (qg - g));
      guardar(saida.b + i, b + forca * (qb - b));
    }
    juntar(saida, n, s + static_cast<std::size_t>(x0) * 3);
  }
}

struct ParametrosCor {
  // Black point and range of each of 3 x LANES consecutive values.
  alignas(32) float lo[3 * LANES];
  alignas(32) float faixa[3 * LANES];
  // The result for k / 255 in each channel, at 256 x channel + k.
  float saida8[3 * 256];
  float gama = 1;
  float forca = 1;
};

// One row of corrigir_cor: the values are taken as they lie, 3 x LANES at a
// time, each with its channel's levels.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void colorir_linha(const float* e, float* s,
                                                                       std::uint32_t largura,
                                                                       const ParametrosCor& pc) {
  const std::size_t n = static_cast<std::size_t>(largura) * 3;
  const Vd gama = vd(static_cast<double>(pc.gama));
  const Vf forca = vf(pc.forca);
  Vf lo[3], faixa[3];
  for (int j = 0; j < 3; ++j) {
    lo[j] = carregar(pc.lo + LANES * j);
    faixa[j] = carregar(pc.faixa + LANES * j);
  }
  // The channel of each lane, as an offset into saida8.
  Vi canal[3];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < LANES; ++i) canal[j][i] = 256 * ((LANES * j + i) % 3);
  auto grupo = [&](const float* eg, float* sg) __attribute__((always_inline)) {
    Vf v[3], tabela[3];
    Vi acerto[3];
    for (int j = 0; j < 3; ++j) {
      v[j] = carregar(eg + LANES * j);
      Vi k;
      acerto[j] = valor_8bits(v[j], k);
      tabela[j] = consultar(pc.saida8, canal[j] + k);
    }
    if (todas(acerto[0] & acerto[1] & acerto[2])) {
      for (int j = 0; j < 3; ++j) guardar(sg + LANES * j, tabela[j]);
      return;
    }
    for (int j = 0; j < 3; ++j) {
      const Vf r = v[j] + forca * (potencia_v(normalizar_v(v[j], lo[j], faixa[j]), gama) - v[j]);
      guardar(sg + LANES * j, acerto[j] ? tabela[j] : r);
    }
  };
  std::size_t i = 0;
  for (; i + 3 * LANES <= n; i += 3 * LANES) grupo(e + i, s + i);
  if (i < n) {
    alignas(32) float resto[3 * LANES] = {};
    const std::size_t m = n - i;
    std::memcpy(resto, e + i, m * sizeof(float));
    grupo(resto, resto);
    std::memcpy(s + i, resto, m * sizeof(float));
  }
}

#undef SEMPRE_EM_LINHA

}  // namespace

void srgb_para_lab(std::span<const float> rgb, std::span<float> lab) {
  if (rgb.size() % 3 != 0 || lab.size() != rgb.size()) nucleo::abortar("restauro::classico: colour spans of different sizes");
  srgb_para_lab_pixels(rgb.data(), lab.data(), rgb.size() / 3, linear_8bits());
}

void lab_para_srgb(std::span<const float> lab, std::span<float> rgb) {
  if (lab.size() % 3 != 0 || rgb.size() != lab.size()) nucleo::abortar("restauro::classico: colour spans of different sizes");
  lab_para_srgb_pixels(lab.data(), rgb.data(), lab.size() / 3);
}

void srgb_para_claridade(std::span<const float> rgb, std::span<float> claridade) {
  if (rgb.size() % 3 != 0 || claridade.size() != rgb.size() / 3) nucleo::abortar("restauro::classico: colour spans of different sizes");
  claridade_pixels(rgb.data(), claridade.data(), claridade.size(), linear_8bits());
}

float medir_colorido(const Imagem& imagem) {
  Imagem copia;
  const Imagem& pequena = imagem.vazia() ? imagem : caber(imagem, 256, copia);
  const std::size_t total = pequena.vazia() ? 0 : pequena.pixels();
  const float n = total > 0 ? static_cast<float>(total) : 1.0f;
  // Summed in f32 in row-major order, each term divided by n first.
  float saa = 0, sbb = 0, sab = 0;
  const float* p = pequena.dados.data();
  for (std::size_t i = 0; i < total; ++i, p += 3) {
    const Lab lab = srgb_para_lab({p[0], p[1], p[2]});
    const float a = lab[1], b = lab[2];
    saa += a * a / n;
    sbb += b * b / n;
    sab += (b * a) / n;
  }
  const float dif = saa - sbb;
  float menor = (saa + sbb) * 0.5f - std::sqrt(sab * sab + dif * dif * 0.25f);
  if (menor < 0.0f) menor = 0.0f;  // a NaN stays NaN
  return std::sqrt(menor);
}

// ---------------------------------------------------------------------------
// Border trim
// ---------------------------------------------------------------------------

namespace {

EstatisticasLinha fechar(double soma, double quadrados, double contagem) {
  const double c = std::max(contagem, 1.0);
  const double media = soma / c;
  const double variancia = quadrados / c - media * media;
  return {static_cast<float>(media), static_cast<float>(std::sqrt(std::max(variancia, 0.0)))};
}

// Statistics of the columns [c0, c1), whole height, read row by row so that a
// run of neighbouring columns costs one pass over the rows instead of one
// cache miss per pixel. Each column is summed top to bottom, exactly as
// estatisticas_coluna does.
void estatisticas_colunas(const Imagem& imagem, std::uint32_t c0, std::uint32_t c1,
                          EstatisticasLinha* saida) {
  const std::uint32_t n = c1 - c0;
  std::vector<double> soma(n, 0.0), quad(n, 0.0);
  for (std::uint32_t y = 0; y < imagem.altura; ++y) {
    const float* p = imagem.pixel(c0, y);
    for (std::uint32_t i = 0; i < n; ++i, p += 3) {
      const double l = luma(p[0], p[1], p[2]);
      soma[i] += l;
      quad[i] += l * l;
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) saida[i] = fechar(soma[i], quad[i], imagem.altura);
}

enum class Borda : std::uint8_t { topo, base, esquerda, direita };

// Number of border lines along one edge (0 when the edge is not a border).
std::uint32_t contar_borda(const Imagem& imagem, Borda borda) {
  const std::uint32_t w = imagem.largura, h = imagem.altura;
  const bool horizontal = borda == Borda::topo || borda == Borda::base;
  const std::uint32_t teto = horizontal ? h / 4 : w / 4;

  // Columns are measured in runs, fetched as the walk needs them.
  constexpr std::uint32_t BLOCO = 64;
  std::vector<EstatisticasLinha> colunas;
  auto linha = [&](std::uint32_t k) -> EstatisticasLinha {
    switch (borda) {
      case Borda::topo: return estatisticas_linha(w, imagem, k);
      case Borda::base: return estatisticas_linha(w, imagem, h - 1 - k);
      default: break;
    }
    if (k >= colunas.size()) {
      const std::uint32_t ini = static_cast<std::uint32_t>(colunas.size());
      const std::uint32_t fim = std::min(w, ini + BLOCO);
      std::vector<EstatisticasLinha> bloco(fim - ini);
      if (borda == Borda::esquerda) {
        estatisticas_colunas(imagem, ini, fim, bloco.data());
      } else {
        // Columns w-1-ini down to w-fim, kept in walking order.
        estatisticas_colunas(imagem, w - fim, w - ini, bloco.data());
        std::reverse(bloco.begin(), bloco.end());
      }
      colunas.insert(colunas.end(), bloco.begin(), bloco.end());
    }
    return colunas[k];
  };

  const EstatisticasLinha borda0 = linha(0);
  const bool uniforme = borda0.desvio <= 0.05f;
  const bool escura_ou_clara = borda0.media < 0.12f || borda0.media > 0.82f;
  if (!(uniforme && escura_ou_clara)) return 0;
  std::uint32_t conta = 0;
  while (conta < teto) {
    const EstatisticasLinha e = linha(conta);
    if (e.desvio > 0.06f || std::fabs(e.media - borda0.media) > 0.08f) break;
    ++conta;
  }
  return conta;
}

}  // namespace

EstatisticasLinha estatisticas_linha(std::uint32_t comprimento, const Imagem& imagem,
                                     std::uint32_t linha) {
  if (comprimento == 0) return {};
  if (linha >= imagem.altura || comprimento > imagem.largura) nucleo::abortar("restauro::classico: row outside the image");
  double soma = 0, quad = 0;
  const float* p = imagem.linha(linha);
  for (std::uint32_t i = 0; i < comprimento; ++i, p += 3) {
    const double l = luma(p[0], p[1], p[2]);
    soma += l;
    quad += l * l;
  }
  return fechar(soma, quad, comprimento);
}

EstatisticasLinha estatisticas_coluna(std::uint32_t comprimento, const Imagem& imagem,
                                      std::uint32_t coluna) {
  if (comprimento == 0) return {};
  if (coluna >= imagem.largura || comprimento > imagem.altura) nucleo::abortar("restauro::classico: column outside the image");
  double soma = 0, quad = 0;
  for (std::uint32_t y = 0; y < comprimento; ++y) {
    const float* p = imagem.pixel(coluna, y);
    const double l = luma(p[0], p[1], p[2]);
    soma += l;
    quad += l * l;
  }
  return fechar(soma, quad, comprimento);
}

std::optional<Recorte> medir_borda(const Imagem& imagem) {
  const std::uint32_t w = imagem.largura, h = imagem.altura;
  if (w < 64 || h < 64) return std::nullopt;
  // The four edges are independent walks.
  std::uint32_t conta[4] = {};
  nucleo::paralelo(4, [&](std::size_t ini, std::size_t fim) {
    for (std::size_t i = ini; i < fim; ++i) conta[i] = contar_borda(imagem, static_cast<Borda>(i));
  });
  const std::uint32_t topo = conta[0], base = conta[1], esq = conta[2], dir = conta[3];
  const std::uint32_t t = std::max<std::uint32_t>(3, std::min(w, h) / 100);
  if (std::max({topo, base, esq, dir}) < t) return std::nullopt;
  auto corte = [](std::uint32_t c, std::uint32_t lado) -> std::uint32_t {
    return c == 0 ? 0 : std::min(lado / 4, c + lado / 100);
  };
  const std::uint32_t ct = corte(topo, h), cb = corte(base, h);
  const std::uint32_t ce = corte(esq, w), cd = corte(dir, w);
  return Recorte{ce, ct, w - ce - cd, h - ct - cb};
}

// ---------------------------------------------------------------------------
// Contrast, faded colour and tint
// ---------------------------------------------------------------------------

std::uint32_t caixa_histograma(float v) {
  return static_cast<std::uint32_t>(limitar01(v) * 1023.0f);
}

float percentil_histograma(const Histograma& histograma, float n, float p) {
  const std::uint64_t alvo = saturar_u32(n * p);
  std::uint64_t acumulado = 0;
  for (std::uint32_t j = 0; j < histograma.size(); ++j) {
    acumulado += histograma[j];
    if (acumulado > alvo) return static_cast<float>(j) / 1023.0f;
  }
  return 1.0f;
}

Niveis niveis(const Histograma& histograma, float n) {
  Niveis r;
  r.lo = percentil_histograma(histograma, n, 0.004f);
  const float hi = percentil_histograma(histograma, n, 0.996f);
  const float faixa = hi - r.lo;
  r.faixa = faixa > 0.25f ? faixa : 0.25f;
  r.lo_usado = std::min(r.lo, 1.0f - r.faixa);
  return r;
}

float gama_da_media(float m) {
  if (!(m > 0.02f && m < 0.98f)) return 1.0f;
  const float g = -0.7765288f / std::log(m);  // ln 0.46 / ln m
  return std::clamp(g, 0.8f, 1.25f);
}

namespace {

constexpr std::uint32_t LADO_NIVEIS = 512;

// Runs fn(linha_entrada, linha_saida, largura) over every row, on all cores.
template <class Fn>
Imagem por_linhas(const Imagem& foto, Fn&& fn) {
  Imagem saida(foto.largura, foto.altura);
  if (foto.vazia()) return saida;
  nucleo::paralelo(
      foto.altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          const auto yy = static_cast<std::uint32_t>(y);
          fn(foto.linha(yy), saida.linha(yy), foto.largura);
        }
      },
      grao_linhas(foto.largura));
  return saida;
}

}  // namespace

Imagem corrigir_contraste(const Imagem& foto, float forca) {
  if (foto.vazia()) return Imagem(foto.largura, foto.altura);
  Imagem copia;
  const Imagem& pequena = caber(foto, LADO_NIVEIS, copia);
  const std::size_t total = pequena.pixels();
  const float n = static_cast<float>(total);

  // L*/100 of the small copy on all cores; the histogram and the mean are
  // then taken in one fixed order.
  std::vector<float> claridade(total);
  nucleo::paralelo(
      total,
      [&](std::size_t ini, std::size_t fim) {
        const float* p = pequena.dados.data() + ini * 3;
        for (std::size_t i = ini; i < fim; ++i, p += 3)
          claridade[i] = srgb_para_lab({p[0], p[1], p[2]})[0] / 100.0f;
      },
      4096);
  Histograma hist{};
  for (float v : claridade) ++hist[caixa_histograma(v)];
  const Niveis nv = niveis(hist, n);
  float soma = 0;
  for (float v : claridade) soma += normalizar(v, nv);
  const float gama = gama_da_media(soma / std::max(n, 1.0f));

  // Per pixel: L* stretched and raised to the gamma, a* and b* kept; the
  // result blended with the original by `forca`.
  const ParametrosContraste pc{linear_8bits(), nv, gama, forca};
  return por_linhas(foto, [&](const float* e, float* s, std::uint32_t largura) {
    contrastar_linha(e, s, largura, pc);
  });
}

Imagem corrigir_cor(const Imagem& foto, float forca) {
  if (foto.vazia()) return Imagem(foto.largura, foto.altura);
  Imagem copia;
  const Imagem& pequena = caber(foto, LADO_NIVEIS, copia);
  const std::size_t total = pequena.pixels();
  const float n = static_cast<float>(total);
  const float* d = pequena.dados.data();

  Niveis nv[3];
  for (int c = 0; c < 3; ++c) {
    Histograma hist{};
    for (std::size_t i = 0; i < total; ++i) ++hist[caixa_histograma(d[i * 3 + c])];
    nv[c] = niveis(hist, n);
  }
  float soma = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const float* p = d + i * 3;
    soma += 0.299f * normalizar(p[0], nv[0]) + 0.587f * normalizar(p[1], nv[1]) +
            0.114f * normalizar(p[2], nv[2]);
  }
  const float gama = gama_da_media(soma / std::max(n, 1.0f));

  // Per value: its channel's levels, the common gamma, blended by `forca`.
  static_assert(sizeof(ParametrosCor) < 4096);
  ParametrosCor pc;
  for (int i = 0; i < 3 * LANES; ++i) {
    pc.lo[i] = nv[i % 3].lo_usado;
    pc.faixa[i] = nv[i % 3].faixa;
  }
  pc.gama = gama;
  pc.forca = forca;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) {
      const float x = static_cast<float>(k) * (1.0f / 255.0f);
      pc.saida8[c * 256 + k] = x + forca * (std::pow(normalizar(x, nv[c]), gama) - x);
    }
  return por_linhas(foto, [&](const float* e, float* s, std::uint32_t largura) {
    colorir_linha(e, s, largura, pc);
  });
}

Imagem remover_tom(const Imagem& foto) {
  return por_linhas(foto, [](const float* e, float* s, std::uint32_t largura) {
    for (std::uint32_t x = 0; x < largura; ++x, e += 3, s += 3) {
      const float y = luma(e[0], e[1], e[2]);
      s[0] = s[1] = s[2] = y;
    }
  });
}

// ---------------------------------------------------------------------------
// Scratch mask
// ---------------------------------------------------------------------------

namespace {

// Running minimum or maximum over windows of side 2r + 1 (van Herk /
// Gil-Werman): per block of 2r + 1 values, a prefix and a suffix extreme, so
// each output takes one comparison whatever the radius. Outside the line the
// values are NaN, which the comparisons ignore: that clips the window.
template <bool Maximo>
inline float extremo(float a, float b) {
  if constexpr (Maximo) return max_n(a, b);
  else return min_n(a, b);
}

template <bool Maximo>
void filtrar_linhas(const float* entrada, float* saida, std::uint32_t w, std::uint32_t h,
                    std::uint32_t r) {
  const std::size_t janela = 2 * static_cast<std::size_t>(r) + 1;
  const std::size_t m = static_cast<std::size_t>(w) + 2 * r;
  nucleo::paralelo(
      h,
      [&](std::size_t ini, std::size_t fim) {
        std::vector<float> g(m), d(m);
        for (std::size_t y = ini; y < fim; ++y) {
          const float* e = entrada + y * w;
          auto valor = [&](std::size_t i) { return (i >= r && i - r < w) ? e[i - r] : NAN_F; };
          for (std::size_t i = 0; i < m; ++i)
            g[i] = (i % janela == 0) ? valor(i) : extremo<Maximo>(g[i - 1], valor(i));
          for (std::size_t i = m; i-- > 0;)
            d[i] = (i == m - 1 || (i + 1) % janela == 0) ? valor(i)
                                                         : extremo<Maximo>(d[i + 1], valor(i));
          float* s = saida + y * w;
          for (std::size_t x = 0; x < w; ++x) s[x] = extremo<Maximo>(d[x], g[x + 2 * r]);
        }
      },
      grao_linhas(w));
}

// The same along the columns, a run of neighbouring columns at a time so that
// the inner loops read contiguous memory.
template <bool Maximo>
void filtrar_colunas(const float* entrada, float* saida, std::uint32_t w, std::uint32_t h,
                     std::uint32_t r) {
  constexpr std::size_t B = 64;
  const std::size_t janela = 2 * static_cast<std::size_t>(r) + 1;
  const std::size_t m = static_cast<std::size_t>(h) + 2 * r;
  const std::size_t blocos = (w + B - 1) / B;
  nucleo::paralelo(blocos, [&](std::size_t ini, std::size_t fim) {
    std::vector<float> g(m * B), d(m * B), nans(B, NAN_F);
    for (std::size_t b = ini; b < fim; ++b) {
      const std::size_t x0 = b * B;
      const std::size_t n = std::min<std::size_t>(B, w - x0);
      auto linha = [&](std::size_t i) -> const float* {
        return (i >= r && i - r < h) ? entrada + (i - r) * w + x0 : nans.data();
      };
      for (std::size_t i = 0; i < m; ++i) {
        const float* v = linha(i);
        float* gi = g.data() + i * B;
        if (i % janela == 0) {
          std::copy(v, v + n, gi);
        } else {
          const float* ga = gi - B;
          for (std::size_t c = 0; c < n; ++c) gi[c] = extremo<Maximo>(ga[c], v[c]);
        }
      }
      for (std::size_t i = m; i-- > 0;) {
        const float* v = linha(i);
        float* di = d.data() + i * B;
        if (i == m - 1 || (i + 1) % janela == 0) {
          std::copy(v, v + n, di);
        } else {
          const float* dp = di + B;
          for (std::size_t c = 0; c < n; ++c) di[c] = extremo<Maximo>(dp[c], v[c]);
        }
      }
      for (std::size_t y = 0; y < h; ++y) {
        const float* dy = d.data() + y * B;
        const float* gy = g.data() + (y + 2 * r) * B;
        float* s = saida + y * w + x0;
        for (std::size_t c = 0; c < n; ++c) s[c] = extremo<Maximo>(dy[c], gy[c]);
      }
    }
  });
}

// Both passes; `temp` holds the rows' result. `saida` may be `entrada`.
template <bool Maximo>
void filtrar(const float* entrada, float* temp, float* saida, std::uint32_t w, std::uint32_t h,
             std::uint32_t r) {
  filtrar_linhas<Maximo>(entrada, temp, w, h, r);
  filtrar_colunas<Maximo>(temp, saida, w, h, r);
}

// Box mean from a summed-area table in f64 (see media_local), for maps of
// floats or of bytes.
template <class T>
std::vector<float> media_de(const T* mapa, std::size_t w, std::size_t h, std::uint32_t raio) {
  std::vector<float> saida(w * h);
  if (w == 0 || h == 0) return saida;
  // Summed-area table with a leading row and column of zeros.
  const std::size_t ws = w + 1;
  std::vector<double> s(ws * (h + 1), 0.0);
  const std::size_t grao = grao_linhas(static_cast<std::uint32_t>(w));
  nucleo::paralelo(
      h,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          const T* e = mapa + y * w;
          double* sy = s.data() + (y + 1) * ws;
          double acc = 0;
          for (std::size_t x = 0; x < w; ++x) {
            acc += static_cast<double>(e[x]);
            sy[x + 1] = acc;
          }
        }
      },
      grao);
  constexpr std::size_t B = 256;
  nucleo::paralelo((w + B - 1) / B, [&](std::size_t ini, std::size_t fim) {
    for (std::size_t b = ini; b < fim; ++b) {
      const std::size_t x0 = 1 + b * B, x1 = std::min(ws, x0 + B);
      for (std::size_t y = 2; y <= h; ++y) {
        double* sy = s.data() + y * ws;
        const double* acima = sy - ws;
        for (std::size_t x = x0; x < x1; ++x) sy[x] += acima[x];
      }
    }
  });
  nucleo::paralelo(
      h,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          const std::size_t y0 = y > raio ? y - raio : 0;
          const std::size_t y1 = std::min(h, y + raio + 1);
          const double* s0 = s.data() + y0 * ws;
          const double* s1 = s.data() + y1 * ws;
          float* o = saida.data() + y * w;
          for (std::size_t x = 0; x < w; ++x) {
            const std::size_t x0 = x > raio ? x - raio : 0;
            const std::size_t x1 = std::min(w, x + raio + 1);
            const double soma = s1[x1] - s0[x1] - s1[x0] + s0[x0];
            o[x] = static_cast<float>(soma / static_cast<double>((x1 - x0) * (y1 - y0)));
          }
        }
      },
      grao);
  return saida;
}

constexpr std::uint32_t LADO_FINO = 1600;
constexpr std::uint32_t RAIO_FINO = 3;
constexpr std::uint32_t LADO_GROSSO = 800;
constexpr std::uint32_t RAIO_GROSSO = 5;
constexpr std::uint32_t MENOR_LADO = 32;
constexpr float K_INICIAL = 4.0f;
constexpr float K_CRESCIMENTO = 1.35f;
constexpr int TENTATIVAS = 5;
constexpr float PISO_LIMIAR = 0.1f;
constexpr std::uint32_t RAIO_DENSIDADE = 12;
constexpr std::uint32_t LADO_CISCO = 8;
constexpr float DENSIDADE_CISCO = 0.03f;
constexpr float RESPOSTA_FORTE = 1.6f;
constexpr std::uint32_t LADO_LINHA = 20;
constexpr float FINURA_LINHA = 1.5f;
constexpr float PARTE_MAXIMA = 0.025f;
constexpr std::uint8_t LIMIAR_AMPLIADA = 40;

inline float limiar_de(float k, float media) { return max_n(k * media, PISO_LIMIAR); }

// Visits the 8-connected components of the non-zero cells in row-major scan
// order. Each is filled from a stack (last pushed, first taken; neighbours by
// row offset, then column offset), which fixes the order of its pixel list.
template <class Fn>
void percorrer_componentes(std::span<const std::uint8_t> mapa, std::uint32_t w, std::uint32_t h,
                           Fn&& fn) {
  std::vector<std::uint8_t> visto(mapa.size(), 0);
  std::vector<std::uint32_t> pilha;
  etapas_riscos::Componente comp;
  const std::size_t total = static_cast<std::size_t>(w) * h;
  for (std::size_t inicio = 0; inicio < total; ++inicio) {
    if (!mapa[inicio] || visto[inicio]) continue;
    visto[inicio] = 1;
    pilha.push_back(static_cast<std::uint32_t>(inicio));
    comp.pixels.clear();
    std::uint32_t x_min = w, x_max = 0, y_min = h, y_max = 0;
    while (!pilha.empty()) {
      const std::uint32_t p = pilha.back();
      pilha.pop_back();
      comp.pixels.push_back(p);
      const std::uint32_t px = p % w, py = p / w;
      x_min = std::min(x_min, px);
      x_max = std::max(x_max, px);
      y_min = std::min(y_min, py);
      y_max = std::max(y_max, py);
      for (int dy = -1; dy <= 1; ++dy) {
        const std::int64_t ny = static_cast<std::int64_t>(py) + dy;
        if (ny < 0 || ny >= h) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = static_cast<std::int64_t>(px) + dx;
          if (nx < 0 || nx >= w) continue;
          const std::size_t j = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
          if (mapa[j] && !visto[j]) {
            visto[j] = 1;
            pilha.push_back(static_cast<std::uint32_t>(j));
          }
        }
      }
    }
    comp.esquerda = x_min;
    comp.topo = y_min;
    comp.largura = x_max - x_min + 1;
    comp.altura = y_max - y_min + 1;
    fn(comp);
  }
}

}  // namespace

std::vector<float> filtro_min_max(std::span<const float> mapa, std::uint32_t largura,
                                  std::uint32_t altura, std::uint32_t raio, Extremo extremo) {
  const std::size_t n = static_cast<std::size_t>(largura) * altura;
  if (mapa.size() != n) nucleo::abortar("restauro::classico: map size does not match its width and height");
  std::vector<float> meio(n), saida(n);
  if (n == 0) return saida;
  if (extremo == Extremo::maximo) {
    filtrar<true>(mapa.data(), meio.data(), saida.data(), largura, altura, raio);
  } else {
    filtrar<false>(mapa.data(), meio.data(), saida.data(), largura, altura, raio);
  }
  return saida;
}

std::vector<float> media_local(std::span<const float> mapa, std::uint32_t largura,
                               std::uint32_t altura, std::uint32_t raio) {
  if (mapa.size() != static_cast<std::size_t>(largura) * altura)
    nucleo::abortar("restauro::classico: map size does not match its width and height");
  return media_de(mapa.data(), largura, altura, raio);
}

namespace etapas_riscos {

Escala preparar_escala(const Imagem& foto, std::uint32_t lado, std::uint32_t raio) {
  Escala e;
  if (foto.vazia()) return e;
  Imagem copia;
  const Imagem& pequena = caber(foto, lado, copia);
  e.largura = pequena.largura;
  e.altura = pequena.altura;
  const std::size_t n = pequena.pixels();
  std::vector<float> y(n);
  nucleo::paralelo(
      n,
      [&](std::size_t ini, std::size_t fim) {
        const float* p = pequena.dados.data() + ini * 3;
        for (std::size_t i = ini; i < fim; ++i, p += 3) y[i] = luma(p[0], p[1], p[2]);
      },
      16384);
  // Four full-grid buffers in all: the luma, the rows' pass, the opening and
  // the closing (the response then takes the rows' buffer).
  const std::uint32_t w = e.largura, h = e.altura;
  std::vector<float> temp(n), abertura(n), fechamento(n);
  filtrar<false>(y.data(), temp.data(), fechamento.data(), w, h, raio);
  filtrar<true>(fechamento.data(), temp.data(), abertura.data(), w, h, raio);
  filtrar<true>(y.data(), temp.data(), fechamento.data(), w, h, raio);
  filtrar<false>(fechamento.data(), temp.data(), fechamento.data(), w, h, raio);
  // Bright features stand above their opening, dark ones below their closing.
  nucleo::paralelo(
      n,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t i = ini; i < fim; ++i)
          temp[i] = max_n(max_n(y[i] - abertura[i], fechamento[i] - y[i]), 0.0f);
      },
      16384);
  e.resp = std::move(temp);
  e.media = media_de(e.resp.data(), w, h, 6 * raio);
  return e;
}

std::vector<Componente> componentes(std::span<const std::uint8_t> mapa, std::uint32_t largura,
                                    std::uint32_t altura) {
  if (mapa.size() != static_cast<std::size_t>(largura) * altura)
    nucleo::abortar("restauro::classico: map size does not match its width and height");
  std::vector<Componente> lista;
  percorrer_componentes(mapa, largura, altura, [&](const Componente& c) { lista.push_back(c); });
  return lista;
}

Aceitos aceitar(const Escala& fina, const Escala& grossa, float k, std::span<const Caixa> rostos) {
  const std::uint32_t fw = fina.largura, fh = fina.altura;
  const std::uint32_t cw = grossa.largura, ch = grossa.altura;
  Aceitos r;
  r.mapa.assign(static_cast<std::size_t>(fw) * fh, 0);
  if (fw == 0 || fh == 0 || cw == 0 || ch == 0) return r;

  std::uint32_t margem = std::min(fw, fh) / 80;
  if (margem < 4) margem = 3;

  // The coarse pixel under each fine column and row.
  std::vector<std::uint32_t> gx(fw), gy(fh);
  for (std::uint32_t x = 0; x < fw; ++x)
    gx[x] = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(cw - 1, static_cast<std::uint64_t>(x) * cw / fw));
  for (std::uint32_t y = 0; y < fh; ++y)
    gy[y] = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(ch - 1, static_cast<std::uint64_t>(y) * ch / fh));
  auto grossa_em = [&](std::uint32_t i) {
    return static_cast<std::size_t>(gy[i / fw]) * cw + gx[i % fw];
  };

  std::vector<std::uint8_t> candidato(r.mapa.size(), 0);
  nucleo::paralelo(
      fh,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          if (y < margem || y + margem >= fh) continue;
          const std::size_t base_grossa = static_cast<std::size_t>(gy[y]) * cw;
          for (std::uint32_t x = margem; x + margem < fw; ++x) {
            const std::size_t i = y * fw + x;
            const std::size_t j = base_grossa + gx[x];
            if (!(fina.resp[i] > limiar_de(k, fina.media[i])) &&
                !(grossa.resp[j] > limiar_de(k, grossa.media[j])))
              continue;
            bool em_rosto = false;
            for (const Caixa& c : rostos) {
              if (c.x <= x && x < static_cast<std::uint64_t>(c.x) + c.largura && c.y <= y &&
                  y < static_cast<std::uint64_t>(c.y) + c.altura) {
                em_rosto = true;
                break;
              }
            }
            if (!em_rosto) candidato[i] = 1;
          }
        }
      },
      grao_linhas(fw));

  const std::vector<float> densidade = media_de(candidato.data(), fw, fh, RAIO_DENSIDADE);

  percorrer_componentes(candidato, fw, fh, [&](const Componente& c) {
    const std::size_t n = c.pixels.size();
    const std::uint32_t lado = std::max(c.largura, c.altura);
    bool aceito;
    if (lado < LADO_CISCO && n > 1) {
      // A speck counts only in calm surroundings and with one strong pixel.
      aceito = densidade[c.pixels[n / 2]] < DENSIDADE_CISCO &&
               std::any_of(c.pixels.begin(), c.pixels.end(), [&](std::uint32_t i) {
                 if (fina.resp[i] > RESPOSTA_FORTE * limiar_de(k, fina.media[i])) return true;
                 const std::size_t j = grossa_em(i);
                 return grossa.resp[j] > RESPOSTA_FORTE * limiar_de(k, grossa.media[j]);
               });
    } else {
      // Long and thin: a line.
      aceito = lado >= LADO_LINHA &&
               static_cast<float>(lado) * FINURA_LINHA * 5.0f >= static_cast<float>(n);
    }
    if (!aceito) return;
    for (std::uint32_t i : c.pixels) r.mapa[i] = 1;
    r.total += n;
  });
  return r;
}

Mascara finalizar(std::span<const std::uint8_t> aceitos, std::uint32_t largura_fina,
                  std::uint32_t altura_fina, std::uint32_t largura, std::uint32_t altura) {
  const std::uint32_t fw = largura_fina, fh = altura_fina;
  if (aceitos.size() != static_cast<std::size_t>(fw) * fh)
    nucleo::abortar("restauro::classico: map size does not match its width and height");
  Mascara fina(fw, fh);
  // One pixel around every accepted pixel, judged on the map before dilation.
  nucleo::paralelo(
      fh,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min<std::size_t>(fh - 1, y + 1);
          for (std::size_t x = 0; x < fw; ++x) {
            const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min<std::size_t>(fw - 1, x + 1);
            bool marcado = false;
            for (std::size_t yy = y0; yy <= y1 && !marcado; ++yy)
              for (std::size_t xx = x0; xx <= x1; ++xx)
                if (aceitos[yy * fw + xx]) {
                  marcado = true;
                  break;
                }
            fina.dados[y * fw + x] = marcado ? 255 : 0;
          }
        }
      },
      grao_linhas(fw));
  if (fw == largura && fh == altura) return fina;
  Mascara grande = redimensionar(fina, largura, altura, Filtro::triangulo);
  nucleo::paralelo(
      grande.dados.size(),
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t i = ini; i < fim; ++i)
          grande.dados[i] = grande.dados[i] > LIMIAR_AMPLIADA ? 255 : 0;
      },
      65536);
  return grande;
}

}  // namespace etapas_riscos

AnaliseEscala analisar_escala(const Imagem& foto, std::uint32_t lado, std::uint32_t raio, float k) {
  etapas_riscos::Escala e = etapas_riscos::preparar_escala(foto, lado, raio);
  AnaliseEscala a;
  a.largura = e.largura;
  a.altura = e.altura;
  a.limiar.resize(e.media.size());
  for (std::size_t i = 0; i < e.media.size(); ++i) a.limiar[i] = limiar_de(k, e.media[i]);
  a.resp = std::move(e.resp);
  return a;
}

std::optional<Mascara> mascara_riscos(const Imagem& foto, std::span<const Caixa> rostos) {
  const std::uint32_t w = foto.largura, h = foto.altura;
  if (std::min(w, h) < MENOR_LADO) return std::nullopt;
  // The reductions and filters do not depend on k: only the thresholds change
  // from one attempt to the next, so both scales are analysed once. The full
  // photo is read once: the coarse scale is reduced from the fine one.
  Imagem copia;
  const Imagem& reduzida = caber(foto, LADO_FINO, copia);
  const etapas_riscos::Escala fina = etapas_riscos::preparar_escala(reduzida, LADO_FINO, RAIO_FINO);
  const etapas_riscos::Escala grossa =
      etapas_riscos::preparar_escala(reduzida, LADO_GROSSO, RAIO_GROSSO);
  const std::uint32_t fw = fina.largura, fh = fina.altura;

  const float s = static_cast<float>(fw) / static_cast<float>(w);
  std::vector<Caixa> caixas;
  caixas.reserve(rostos.size());
  for (const Caixa& c : rostos) {
    caixas.push_back({saturar_u32(static_cast<float>(c.x) * s),
                      saturar_u32(static_cast<float>(c.y) * s),
                      saturar_u32(std::ceil(static_cast<float>(c.largura) * s)),
                      saturar_u32(std::ceil(static_cast<float>(c.altura) * s))});
  }

  float k = K_INICIAL;
  const float limite = PARTE_MAXIMA * static_cast<float>(fw) * static_cast<float>(fh);
  for (int tentativa = 0; tentativa < TENTATIVAS; ++tentativa, k *= K_CRESCIMENTO) {
    etapas_riscos::Aceitos a = etapas_riscos::aceitar(fina, grossa, k, caixas);
    if (a.total == 0) return std::nullopt;
    if (static_cast<float>(a.total) <= limite) return etapas_riscos::finalizar(a.mapa, fw, fh, w, h);
  }
  return std::nullopt;
}

float fracao_mascara(const Mascara& mascara) {
  std::uint64_t marcados = 0;
  for (std::uint8_t v : mascara.dados) marcados += v >= 128;
  const std::uint64_t total = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(mascara.largura) * mascara.altura);
  return static_cast<float>(marcados) / static_cast<float>(total);
}

std::filesystem::path caminho_mascara(const std::filesystem::path& pasta, std::string_view nome) {
  return pasta / std::filesystem::path(nome);
}

}  // namespace restauro
