#include "restauro/processo.hpp"

#include "nucleo/frases.hpp"

namespace restauro {

std::string_view texto_etapa(Etapa e) {
  switch (e) {
    case Etapa::abrindo: return "abrindo";
    case Etapa::borda: return "borda";
    case Etapa::rostos: return "rostos";
    case Etapa::riscos: return "riscos";
    case Etapa::cor: return "cor";
    case Etapa::colorir: return "colorir";
    case Etapa::ampliar: return "ampliar";
    case Etapa::restaurando_rostos: return "restaurando_rostos";
    case Etapa::gravando: return "gravando";
  }
  return {};
}

std::string ErroRestauro::texto() const {
  struct Visitante {
    std::string operator()(const Cancelado&) const { return "cancelado"; }
    std::string operator()(const FaltaModelo& f) const {
      const std::string recurso =
          nucleo::frase(std::string("ferramenta-") + std::string(texto_ferramenta(f.ferramenta)));
      return nucleo::frase("erro-falta-modelo", {{"recurso", recurso}});
    }
    std::string operator()(const Foto& f) const { return f.texto; }
    std::string operator()(const Ia& f) const { return nucleo::frase("erro-ia", {{"erro", f.texto}}); }
    std::string operator()(const Gravar& f) const { return f.texto; }
    std::string operator()(const Modelo& f) const { return f.texto; }
  };
  return std::visit(Visitante{}, caso);
}

}  // namespace restauro
