#pragma once
// Networks written in C++ for the AI steps' tests: exact, instant, and able to
// record what they were given.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "restauro/etapas.hpp"
#include "restauro/imagem.hpp"
#include "restauro/rede.hpp"

namespace restauro::teste {

using Saidas = std::expected<std::vector<Tensor>, std::string>;

class RedeFalsa : public Rede {
 public:
  using Funcao = std::function<Saidas(const std::vector<Tensor>&)>;
  explicit RedeFalsa(Funcao f, bool guardar = false) : f_(std::move(f)), guardar_(guardar) {}

  Saidas rodar(std::vector<Tensor> entradas) const override {
    ++chamadas;
    auto r = f_(entradas);
    if (guardar_) recebidas.push_back(std::move(entradas));
    return r;
  }

  mutable int chamadas = 0;
  mutable std::vector<std::vector<Tensor>> recebidas;

 private:
  Funcao f_;
  bool guardar_;
};

inline Tensor tensor(std::vector<std::int64_t> forma, float valor = 0.0f) {
  std::size_t n = 1;
  for (auto d : forma) n *= static_cast<std::size_t>(d);
  return Tensor{std::move(forma), std::vector<float>(n, valor)};
}

inline Saidas uma(Tensor t) {
  std::vector<Tensor> v;
  v.push_back(std::move(t));
  return v;
}

// Records every progress report of a step.
struct Relato {
  std::vector<std::pair<std::uint8_t, float>> chamadas;
  Progresso funcao() {
    return [this](std::uint8_t e, float f) { chamadas.emplace_back(e, f); };
  }
};

// The photo enlarged s times by repeating each pixel.
inline Imagem ampliada_por_vizinho(const Imagem& foto, std::uint32_t s) {
  Imagem r(foto.largura * s, foto.altura * s);
  for (std::uint32_t y = 0; y < r.altura; ++y)
    for (std::uint32_t x = 0; x < r.largura; ++x) std::copy_n(foto.pixel(x / s, y / s), 3, r.pixel(x, y));
  return r;
}

}  // namespace restauro::teste
