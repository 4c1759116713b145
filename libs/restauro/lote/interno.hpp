#pragma once
// Shared by the batch and its reports; not part of their interface.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "restauro/lote.hpp"

namespace restauro::interno {

// Creates the file at `caminho` (or, when something already stands there,
// at the next free name) and writes `bytes` into it.
std::expected<std::filesystem::path, ErroEscrita> criar_e_gravar(
    std::filesystem::path caminho, const std::filesystem::path& pasta, std::string_view base,
    std::string_view extensao, std::span<const std::uint8_t> bytes,
    const std::function<void(const std::filesystem::path&)>& antes_de_criar, const Parar* parar);

// The file name of a path (nome_do_arquivo) as text; empty when it has none.
std::string nome_como_texto(const std::filesystem::path& caminho);

}  // namespace restauro::interno
