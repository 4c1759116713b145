#include "nucleo/frases.hpp"

#include "nucleo/idioma.hpp"

namespace nucleo {
// Placeholder until the message catalogue lands.
std::string frase_em(std::string_view, std::string_view id, const Args&) { return std::string(id); }
std::string frase(std::string_view id, const Args& args) { return frase_em(idioma_atual(), id, args); }
}  // namespace nucleo
