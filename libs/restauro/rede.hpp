#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace restauro {

// A float tensor given to or returned by a network: dimensions outermost
// first, values row-major (the last dimension varies fastest).
struct Tensor {
  std::vector<std::int64_t> forma;
  std::vector<float> dados;
};

// An open network. rodar takes the inputs over and returns the outputs, or
// an error text.
class Rede {
 public:
  virtual ~Rede() = default;
  virtual std::expected<std::vector<Tensor>, std::string> rodar(std::vector<Tensor> entradas) const = 0;
};

}  // namespace restauro
