#pragma once
// Where the tests find the generated networks (see redes/gerar.py for what each
// one computes): a folder laid out like a models folder, with modelos.json.
#include <filesystem>
#include <string_view>

#ifndef ORMELLE_REDES_TESTE
#error "ORMELLE_REDES_TESTE must name the folder of the generated test networks"
#endif

namespace restauro::teste {

inline std::filesystem::path pasta_redes_teste() { return std::filesystem::path(ORMELLE_REDES_TESTE); }

// <folder>/<id>/<file>, as in a models folder.
inline std::filesystem::path rede_teste(std::string_view id, std::string_view arquivo) {
  return pasta_redes_teste() / id / arquivo;
}

// <folder>/variantes/<file>: networks outside the catalogue's ids.
inline std::filesystem::path variante_teste(std::string_view arquivo) {
  return pasta_redes_teste() / "variantes" / arquivo;
}

}  // namespace restauro::teste
