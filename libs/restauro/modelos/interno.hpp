#pragma once
// Shared by the model store's files; not part of its interface.
#include <filesystem>
#include <string>
#include <string_view>

namespace restauro::interno {

inline std::filesystem::path pasta_do_modelo(const std::filesystem::path& pasta, std::string_view id) {
  return pasta / std::filesystem::path(std::string(id));
}

}  // namespace restauro::interno
