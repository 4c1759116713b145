#pragma once
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace nucleo {

// A named argument's value: a number (64-bit float) or a text.
class Valor {
 public:
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>) Valor(T numero) : v_(static_cast<double>(numero)) {}
  Valor(std::string texto) : v_(std::move(texto)) {}
  Valor(std::string_view texto) : v_(std::string(texto)) {}
  Valor(const char* texto) : v_(std::string(texto)) {}

  bool eh_numero() const { return std::holds_alternative<double>(v_); }
  double numero() const { return std::get<double>(v_); }
  const std::string& texto() const { return std::get<std::string>(v_); }

 private:
  std::variant<double, std::string> v_;
};

struct Argumento {
  std::string nome;
  Valor valor;
};
using Args = std::vector<Argumento>;

// The message `id` in language `idioma`, falling back to pt-BR and then to the id.
std::string frase_em(std::string_view idioma, std::string_view id, const Args& args = {});

// frase_em in the current language.
std::string frase(std::string_view id, const Args& args = {});

}  // namespace nucleo
