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

std::optional<std::filesystem::path> caminho_modelo(const Catalogo& catalogo, std::string_view id) {
  for (const Modelo& m : catalogo.modelos) {
    if (m.id != id) continue;
    for (const Arquivo& a : m.arquivos)
      if (!arquivo_instalado(catalogo.pasta, m.id, a)) return std::nullopt;
    return catalogo.pasta / m.id / m.principal;
  }
  return std::nullopt;
}

std::expected<const Rede*, ErroRestauro> abrir_sessao(Motor& motor, std::string_view id) {
  const std::string chave(id);
  if (const auto it = motor.sessoes.find(chave); it != motor.sessoes.end()) return it->second.get();

  const Modelo* modelo = nullptr;
  for (const Modelo& m : motor.catalogo.modelos)
    if (m.id == id) {
      modelo = &m;
      break;
    }
  if (!modelo)
    return std::unexpected(ErroRestauro{ErroRestauro::Modelo{nucleo::frase("erro-modelo-desconhecido", {{"id", chave}})}});

  // The files are checked before ONNX Runtime is loaded.
  const auto caminho = caminho_modelo(motor.catalogo, id);
  if (!caminho) return std::unexpected(ErroRestauro{ErroRestauro::FaltaModelo{modelo->ferramenta}});

  const auto onnx = garantir_onnx();
  if (!onnx) return std::unexpected(ErroRestauro{ErroRestauro::Ia{onnx.error()}});

  std::expected<std::unique_ptr<Sessao>, std::string> sessao = std::unexpected(std::string());
  // Where DirectML cannot be used the model quietly opens on the processor;
  // that first failure is of no interest to anyone.
  if (motor.usar_gpu) sessao = criar_sessao(*onnx, *caminho, true);
  if (!sessao) sessao = criar_sessao(*onnx, *caminho, false);
  if (!sessao) return std::unexpected(ErroRestauro{ErroRestauro::Ia{std::move(sessao.error())}});

  const auto guardada = motor.sessoes.emplace(chave, std::move(*sessao)).first;
  return guardada->second.get();
}

ErroRestauro erro_da_rede(std::string texto) {
  if (texto == "cancelado") return ErroRestauro{ErroRestauro::Cancelado{}};
  return ErroRestauro{ErroRestauro::Ia{std::move(texto)}};
}

}  // namespace restauro
