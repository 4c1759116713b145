#include "nucleo/hash.hpp"

namespace nucleo {
// Placeholder until file hashing lands.
std::expected<std::string, ErroIo> sha256_arquivo(const std::filesystem::path&) {
  return std::unexpected(ErroIo{0});
}
std::string ErroArquivo::texto() const { return {}; }
std::expected<std::string, ErroArquivo> hash_original(const std::filesystem::path& c) {
  return std::unexpected(ErroArquivo{ErroArquivo::NaoEncontrado{c}});
}
std::expected<void, ErroArquivo> conferir_original(const std::filesystem::path&, std::string_view) {
  return {};
}
std::filesystem::path montar_caminho(const std::filesystem::path& pasta, std::string_view base,
                                     std::string_view, std::string_view) {
  return pasta / base;
}
std::filesystem::path caminho_livre(const std::filesystem::path& pasta, std::string_view base,
                                    std::string_view e) {
  return montar_caminho(pasta, base, "", e);
}
}  // namespace nucleo
