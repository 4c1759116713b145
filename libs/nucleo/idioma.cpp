#include "nucleo/idioma.hpp"

namespace nucleo {
// Placeholder until the language service lands.
std::string_view resolver_idioma(std::string_view) { return IDIOMAS[0]; }
std::string_view idioma_atual() { return IDIOMAS[0]; }
std::string_view escolher_idioma(std::string_view t) { return resolver_idioma(t); }
std::string texto_decimal(double) { return {}; }
std::string texto_inteiro(std::uint64_t v) { return std::to_string(v); }
}  // namespace nucleo
