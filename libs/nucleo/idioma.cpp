#include "nucleo/idioma.hpp"

#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace nucleo {

namespace {

// The current language. A shared_mutex has no poisoned state, so a thread that
// failed while holding it can never block the language for the others.
std::shared_mutex trava_idioma;
std::string_view idioma_guardado = IDIOMAS[0];

// Unicode White_Space property.
bool eh_espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence at the start of s. Returns the code point and its
// length; a malformed byte comes back as U+FFFD with length 1 (never white space).
std::pair<char32_t, std::size_t> decodificar(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (s.size() < len) return {0xFFFD, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  const bool curto = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (curto || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
  return {c, len};
}

std::string_view aparar(std::string_view s) {
  while (!s.empty()) {
    const auto [c, len] = decodificar(s);
    if (!eh_espaco_unicode(c)) break;
    s.remove_prefix(len);
  }
  // From the end: find the start of the last code point (at most 4 bytes back).
  while (!s.empty()) {
    std::size_t ini = s.size() - 1;
    while (ini > 0 && s.size() - ini < 4 && (static_cast<unsigned char>(s[ini]) & 0xC0) == 0x80) --ini;
    const auto [c, len] = decodificar(s.substr(ini));
    if (ini + len != s.size() || !eh_espaco_unicode(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace

std::string_view resolver_idioma(std::string_view tag) {
  std::string t(aparar(tag));
  for (char& c : t) {
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view v = t;
  const std::size_t h1 = v.find('-');
  const std::string_view primeiro = v.substr(0, h1);
  std::string_view segundo;
  if (h1 != std::string_view::npos) {
    const std::string_view resto = v.substr(h1 + 1);
    segundo = resto.substr(0, resto.find('-'));
  }

  if (primeiro.size() == 2) {
    if (primeiro == "pt") {
      if (segundo.size() == 2) {
        for (std::string_view r : {"pt", "ao", "mz", "cv", "gw", "st", "tl"})
          if (segundo == r) return IDIOMAS[1];
      }
      return IDIOMAS[0];
    }
    for (std::size_t i = 2; i < IDIOMAS.size(); ++i)
      if (primeiro == IDIOMAS[i]) return IDIOMAS[i];
  }
  return primeiro.empty() ? IDIOMAS[0] : IDIOMAS[2];
}

std::string_view idioma_atual() {
  std::shared_lock trava(trava_idioma);
  return idioma_guardado;
}

std::string_view escolher_idioma(std::string_view tag) {
  const std::string_view codigo = resolver_idioma(tag);
  std::unique_lock trava(trava_idioma);
  idioma_guardado = codigo;
  return codigo;
}

std::string texto_decimal(double valor) {
  std::string s;
  if (std::isnan(valor)) {
    s = "NaN";
  } else {
    // Fixed notation with precision 1 is correctly rounded from the binary value.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed, 1);
    s.assign(buf, r.ptr);
  }
  const std::string_view idioma = idioma_atual();
  if (idioma != "en" && idioma != "ja" && idioma != "ar") {
    for (char& c : s)
      if (c == '.') c = ',';
  }
  return s;
}

std::string texto_inteiro(std::uint64_t valor) {
  char digitos[24];
  const auto r = std::to_chars(digitos, digitos + sizeof digitos, valor);
  const std::string_view d(digitos, static_cast<std::size_t>(r.ptr - digitos));

  const std::string_view idioma = idioma_atual();
  std::string_view sep = ".";
  if (idioma == "en" || idioma == "ja" || idioma == "ar")
    sep = ",";
  else if (idioma == "fr")
    sep = "\u202F";

  std::string s;
  s.reserve(d.size() + 6 * sep.size());
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) s.append(sep);
    s.push_back(d[i]);
  }
  return s;
}

}  // namespace nucleo
