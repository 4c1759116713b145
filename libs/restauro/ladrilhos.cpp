#include "restauro/ladrilhos.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace restauro {

std::vector<std::uint32_t> origens_blocos(std::uint32_t bloco, std::uint32_t passo, std::uint32_t tamanho) {
  if (bloco >= tamanho) return {0};
  std::vector<std::uint32_t> origens{0};
  // A zero step would never advance; the last tile alone then covers the rest.
  if (passo > 0) {
    for (std::uint64_t o = passo; o + bloco < tamanho; o += passo) origens.push_back(static_cast<std::uint32_t>(o));
  }
  origens.push_back(tamanho - bloco);
  return origens;
}

std::string texto_forma(const std::vector<std::int64_t>& forma) {
  return fmt::format("[{}]", fmt::join(forma, ", "));
}

}  // namespace restauro
