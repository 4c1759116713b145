#pragma once
// Private to the classic corrections: the helpers that more than one of
// classico/*.cpp needs, and the scalar sRGB <-> Lab pieces that the vector
// kernels (vetor.hpp) repeat operation for operation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "restauro/imagem.hpp"

namespace restauro::classico_interno {

// Lower bound first, then the upper one; a NaN ends at the lower bound.
inline float limitar01(float v) {
  v = std::fmax(v, 0.0f);
  return std::fmin(v, 1.0f);
}

// Rows handed to each block of a parallel loop over an image: enough work per
// block to pay for the hand-over.
inline std::size_t grao_linhas(std::uint32_t largura) {
  return std::max<std::size_t>(1, 16384 / std::max<std::uint32_t>(largura, 1));
}

// The photo itself when it already fits `lado`, else a reduced copy in `copia`.
inline const Imagem& caber(const Imagem& foto, std::uint32_t lado, Imagem& copia) {
  if (std::max(foto.largura, foto.altura) <= lado) return foto;
  copia = reduzir(foto, lado);
  return copia;
}

// The D65 white's X and Z, and CIE L*a*b*'s constants.
inline constexpr float XN = 0.950456f;
inline constexpr float ZN = 1.088754f;
inline constexpr float EPSILON_LAB = 0.008856f;
inline constexpr float KAPPA_LAB = 903.3f;
inline constexpr float DEZESSEIS_116 = 0.13793103f;

inline float linearizar(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

inline float codificar(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f; }

inline float f_lab(float t) { return t > EPSILON_LAB ? std::cbrt(t) : 7.787f * t + DEZESSEIS_116; }

inline float f_lab_inversa(float t) {
  const float cubo = t * t * t;
  return cubo > EPSILON_LAB ? cubo : (t - DEZESSEIS_116) / 7.787f;
}

}  // namespace restauro::classico_interno
