#pragma once
// Private to the classic corrections: the colour conversions over whole rows,
// eight pixels at a time.
//
// The per-pixel functions (srgb_para_lab, lab_para_srgb) call powf and cbrtf,
// which the compiler cannot vectorise. The kernels below do the same
// arithmetic eight pixels at a time: every float operation in the same order
// as there, and the two library functions replaced by
//  - a power computed in double (log2 and exp2 by series, relative error
//    below 1e-12) and rounded once to float: the correctly rounded result,
//    which is what glibc's powf returns for all but about 0.07 % of inputs,
//    and then within one unit in the last place;
//  - glibc's own cube root, step by step: one Halley step in double from a
//    quadratic first guess, so the result matches cbrtf bit for bit.
// Values an 8-bit file decodes to skip the powers of linearizar (and, in the
// faded-colour step, everything) through tables built with the per-pixel
// functions. Every helper here is always inlined into the row loops that use
// it; those loops are built three times, for x86-64-v4 (AVX-512), x86-64-v3
// (AVX2, FMA) and the baseline, and the loader picks one. The files that
// include this are built with -ffp-contract=off, so that no version fuses a
// multiply and an add that the per-pixel functions keep apart.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "restauro/classico/interno.hpp"

namespace restauro::classico_interno {

// Eight lanes: one AVX-512 register of doubles, two AVX2 ones, four of the
// baseline's; the compiler splits what the target lacks.
inline constexpr int LANES = 8;
using Vf = float __attribute__((vector_size(4 * LANES)));
using Vi = std::int32_t __attribute__((vector_size(4 * LANES)));
using Vd = double __attribute__((vector_size(8 * LANES)));
using Vl = std::int64_t __attribute__((vector_size(8 * LANES)));

#define SEMPRE_EM_LINHA [[gnu::always_inline]] inline

// linearizar(k / 255) for every k.
inline const float* linear_8bits() {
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
  const Vd p = (1.0 + s2 * (1.0 / 3)) +
               s4 * ((1.0 / 5 + s2 * (1.0 / 7)) + s4 * ((1.0 / 9 + s2 * (1.0 / 11)) + s4 * (1.0 / 13)));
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
  const Vd fator = rd == 0    ? vd(1.0)
                   : rd == 1  ? vd(CBRT2)
                   : rd == 2  ? vd(SQR_CBRT2)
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

SEMPRE_EM_LINHA Vf f_lab_v(Vf t) { return t > EPSILON_LAB ? raiz_cubica_v(t) : 7.787f * t + DEZESSEIS_116; }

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
inline constexpr std::uint32_t BLOCO_PIXELS = 64;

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

#undef SEMPRE_EM_LINHA

}  // namespace restauro::classico_interno
