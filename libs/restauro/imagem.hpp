#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace restauro {

// The engine's photo: RGB, 32-bit floats (nominally 0..1), row-major,
// three values per pixel in the order red, green, blue.
struct Imagem {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<float> dados;

  Imagem() = default;
  Imagem(std::uint32_t l, std::uint32_t a)
      : largura(l), altura(a), dados(static_cast<std::size_t>(l) * a * 3) {}

  bool vazia() const { return largura == 0 || altura == 0; }
  std::size_t pixels() const { return static_cast<std::size_t>(largura) * altura; }
  float* linha(std::uint32_t y) { return dados.data() + static_cast<std::size_t>(y) * largura * 3; }
  const float* linha(std::uint32_t y) const {
    return dados.data() + static_cast<std::size_t>(y) * largura * 3;
  }
  float* pixel(std::uint32_t x, std::uint32_t y) { return linha(y) + static_cast<std::size_t>(x) * 3; }
  const float* pixel(std::uint32_t x, std::uint32_t y) const {
    return linha(y) + static_cast<std::size_t>(x) * 3;
  }
};

// An 8-bit grey image (masks).
struct Mascara {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<std::uint8_t> dados;

  Mascara() = default;
  Mascara(std::uint32_t l, std::uint32_t a)
      : largura(l), altura(a), dados(static_cast<std::size_t>(l) * a) {}

  std::uint8_t& em(std::uint32_t x, std::uint32_t y) {
    return dados[static_cast<std::size_t>(y) * largura + x];
  }
  std::uint8_t em(std::uint32_t x, std::uint32_t y) const {
    return dados[static_cast<std::size_t>(y) * largura + x];
  }
};

// Resampling filters.
enum class Filtro : std::uint8_t { triangulo, lanczos3 };

// General separable resampler over `canais` interleaved float channels, row-major.
// When shrinking, the filter support widens with the scale factor (no aliasing).
// Each output value is clamped to 0..1. Runs on all cores; the result does not
// depend on the thread count.
std::vector<float> redimensionar_canais(const float* dados, std::uint32_t largura,
                                        std::uint32_t altura, std::uint32_t canais,
                                        std::uint32_t nova_largura, std::uint32_t nova_altura,
                                        Filtro filtro);

Imagem redimensionar(const Imagem& imagem, std::uint32_t nova_largura, std::uint32_t nova_altura,
                     Filtro filtro);

// 8-bit grey resample; results rounded to the nearest 8-bit value.
Mascara redimensionar(const Mascara& mascara, std::uint32_t nova_largura,
                      std::uint32_t nova_altura, Filtro filtro);

// A shrunken copy that fits lado x lado (never enlarged), Lanczos3.
Imagem reduzir(const Imagem& imagem, std::uint32_t lado);

}  // namespace restauro
