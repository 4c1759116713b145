#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace restauro {

// The four AI tools, always in this order.
enum class Ferramenta : std::uint8_t { riscos, rostos, colorir, ampliar };

inline constexpr std::array<Ferramenta, 4> FERRAMENTAS = {
    Ferramenta::riscos, Ferramenta::rostos, Ferramenta::colorir, Ferramenta::ampliar};

constexpr std::string_view texto_ferramenta(Ferramenta f) {
  switch (f) {
    case Ferramenta::riscos: return "riscos";
    case Ferramenta::rostos: return "rostos";
    case Ferramenta::colorir: return "colorir";
    case Ferramenta::ampliar: return "ampliar";
  }
  return {};
}

constexpr std::optional<Ferramenta> ler_ferramenta_texto(std::string_view t) {
  for (Ferramenta f : FERRAMENTAS)
    if (texto_ferramenta(f) == t) return f;
  return std::nullopt;
}

}  // namespace restauro
