#pragma once
// The one temporary folder of the tests and the benchmarks (no GoogleTest
// needed): <system temporary folder>/<prefixo>-XXXXXX, made fresh and empty.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace nucleo::teste {

// Makes a fresh folder and returns it; the caller removes it. Throws
// std::runtime_error when it cannot be made.
inline std::filesystem::path criar_pasta_temporaria(std::string_view prefixo) {
  std::string modelo = (std::filesystem::temp_directory_path() / (std::string(prefixo) + "-XXXXXX")).string();
  if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp: " + modelo);
  return modelo;
}

// A fresh folder, deleted with everything in it at the end of the scope.
class Temporaria {
 public:
  explicit Temporaria(std::string_view prefixo) : caminho_(criar_pasta_temporaria(prefixo)) {}
  ~Temporaria() {
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
  }
  Temporaria(const Temporaria&) = delete;
  Temporaria& operator=(const Temporaria&) = delete;
  const std::filesystem::path& caminho() const { return caminho_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return caminho_ / p; }

 private:
  std::filesystem::path caminho_;
};

}  // namespace nucleo::teste
