#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nucleo {

// The nine interface languages, in catalogue order.
inline constexpr std::array<std::string_view, 9> IDIOMAS = {"pt-BR", "pt-PT", "en", "es", "fr",
                                                            "de",    "it",    "ja", "ar"};

// Any language tag -> one of IDIOMAS. Pure, never fails.
std::string_view resolver_idioma(std::string_view tag);

// The process-wide current language ("pt-BR" until something is stored).
std::string_view idioma_atual();

// Resolves the tag, stores it as the current language and returns it.
std::string_view escolher_idioma(std::string_view tag);

// One decimal, correctly rounded, with the current language's decimal mark.
std::string texto_decimal(double valor);

// Decimal digits with the current language's group separator.
std::string texto_inteiro(std::uint64_t valor);

}  // namespace nucleo
