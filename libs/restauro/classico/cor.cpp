// Colour conversions, per pixel and over interleaved pixels, and colourfulness.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "nucleo/abortar.hpp"
#include "restauro/classico.hpp"
#include "restauro/classico/interno.hpp"
#include "restauro/classico/vetor.hpp"

namespace restauro {

using namespace classico_interno;

Lab srgb_para_lab(const Rgb& rgb) {
  const float r = linearizar(limitar01(rgb[0]));
  const float g = linearizar(limitar01(rgb[1]));
  const float b = linearizar(limitar01(rgb[2]));
  const float x = 0.412453f * r + 0.357580f * g + 0.180423f * b;
  const float y = 0.212671f * r + 0.715160f * g + 0.072169f * b;
  const float z = 0.019334f * r + 0.119193f * g + 0.950227f * b;
  // L* is taken straight from y rather than through f_lab, so the linear branch is KAPPA_LAB · y
  // and not 116 · f − 16.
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
  // Linear values are clipped to [0, 1] before encoding, so Lab colours outside the sRGB gamut
  // come back clipped per channel and do not round-trip.
  return {codificar(limitar01(r)), codificar(limitar01(g)), codificar(limitar01(b))};
}

namespace {

// srgb_para_lab and lab_para_srgb over n interleaved pixels.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void srgb_para_lab_pixels(
    const float* e, float* s, std::size_t n, const float* linear8) {
  // Pixels are deinterleaved into planes one block of at most BLOCO_PIXELS at a time, converted
  // LANES at a time, and interleaved back. Only the m pixels of each block are handed to separar
  // and juntar.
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

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void lab_para_srgb_pixels(const float* e,
                                                                                                float* s,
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
  // L* has one value per pixel, so each block's results are staged in this aligned buffer and then
  // m floats are copied out.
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

}  // namespace

void srgb_para_lab(std::span<const float> rgb, std::span<float> lab) {
  // Aborts unless the spans hold whole pixels of three floats and have equal lengths.
  if (rgb.size() % 3 != 0 || lab.size() != rgb.size())
    nucleo::abortar("restauro::classico: colour spans of different sizes");
  srgb_para_lab_pixels(rgb.data(), lab.data(), rgb.size() / 3, linear_8bits());
}

void lab_para_srgb(std::span<const float> lab, std::span<float> rgb) {
  if (lab.size() % 3 != 0 || rgb.size() != lab.size())
    nucleo::abortar("restauro::classico: colour spans of different sizes");
  lab_para_srgb_pixels(lab.data(), rgb.data(), lab.size() / 3);
}

void srgb_para_claridade(std::span<const float> rgb, std::span<float> claridade) {
  // The output holds one value per pixel: 12 input floats need a claridade span of 4.
  if (rgb.size() % 3 != 0 || claridade.size() != rgb.size() / 3)
    nucleo::abortar("restauro::classico: colour spans of different sizes");
  claridade_pixels(rgb.data(), claridade.data(), claridade.size(), linear_8bits());
}

// Measures the spread of a* and b* over a copy that fits 256, as second moments about zero rather
// than about the mean.
float medir_colorido(const Imagem& imagem) {
  Imagem copia;
  // An empty image is used as it is and skips the reduction. Its total is 0, so the result is
  // sqrt(0) = 0.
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
  // The result is the smaller eigenvalue of [[saa, sab], [sab, sbb]], the spread along the least
  // spread hue direction, so a cast along one axis scores low. For example, every pixel with a =
  // 10 and b = 0 gives saa = 100 and sbb = sab = 0, so menor = 50 − 50 = 0.
  const float dif = saa - sbb;
  float menor = (saa + sbb) * 0.5f - std::sqrt(sab * sab + dif * dif * 0.25f);
  if (menor < 0.0f) menor = 0.0f;  // a NaN stays NaN
  return std::sqrt(menor);
}

}  // namespace restauro
