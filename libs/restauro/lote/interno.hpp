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

// The file name of a path (nome_do_arquivo) as text; empty when it has none.
std::string nome_como_texto(const std::filesystem::path& caminho);

}  // namespace restauro::interno
