#pragma once
// What the pipeline and the steps it runs share: the stages, the progress
// callback, the cancel flag and how a step tells that it was cancelled.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace restauro {

// Stage of a restore, 0..8.
enum class Etapa : std::uint8_t {
  abrindo = 0,
  borda = 1,
  rostos = 2,
  riscos = 3,
  cor = 4,
  colorir = 5,
  ampliar = 6,
  restaurando_rostos = 7,
  gravando = 8,
};

// Progress of the pipeline: stage number and a fraction 0..1.
using Progresso = std::function<void(std::uint8_t etapa, float fracao)>;

// The shared cancel flag; the engine only reads it (relaxed loads).
using Parar = std::atomic<bool>;

// A step that stopped because the cancel flag was set.
struct Cancelado {
  friend bool operator==(const Cancelado&, const Cancelado&) = default;
};

// What a network step fails with: a cancel, or the text of what went wrong.
using ErroRede = std::variant<Cancelado, std::string>;

}  // namespace restauro
