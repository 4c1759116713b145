#include "restauro/processo.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "nucleo/arquivo_novo.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/idioma.hpp"
#include "restauro/ampliar.hpp"
#include "restauro/classico.hpp"
#include "restauro/colorir.hpp"
#include "restauro/numeros.hpp"
#include "restauro/preencher.hpp"
#include "restauro/rostos.hpp"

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
    return std::unexpected(
        ErroRestauro{ErroRestauro::Modelo{nucleo::frase("erro-modelo-desconhecido", {{"id", chave}})}});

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

ErroRestauro erro_da_rede(ErroRede erro) {
  if (std::holds_alternative<Cancelado>(erro)) return ErroRestauro{ErroRestauro::Cancelado{}};
  return ErroRestauro{ErroRestauro::Ia{std::get<std::string>(std::move(erro))}};
}

// ---------------------------------------------------------------------------
// The per-photo pipeline
// ---------------------------------------------------------------------------

namespace {

constexpr std::string_view ID_DETECTOR = "yunet-2023mar";
constexpr std::string_view ID_RISCOS = "lama-big";
constexpr std::string_view ID_COLORIR = "ddcolor-tiny";
constexpr std::string_view ID_AMPLIAR = "realesrgan-x4plus";
constexpr std::string_view ID_ROSTOS = "gfpgan-1.4";

// Output pixels an upscale may produce at most.
constexpr std::uint64_t ORCAMENTO_AMPLIAR = 36'000'000;
// A face wider than this after upscaling is left alone.
constexpr float LARGURA_MAXIMA_ROSTO = 1024.0f;

bool presente(const Motor& motor, std::string_view id) {
  if (motor.sessoes.contains(std::string(id))) return true;
  return caminho_modelo(motor.catalogo, id).has_value();
}

// Every model the catalogue lists for the tool is open or installed; a tool
// without models needs nothing.
bool ferramenta_presente(const Motor& motor, Ferramenta f) {
  for (const Modelo* m : modelos_da_ferramenta(motor.catalogo, f))
    if (!presente(motor, m->id)) return false;
  return true;
}

// Keeps only the rectangle, in the image's own buffer: each kept row moves to
// an offset no greater than its old one, so rows can move in order, and no
// second full-size image is needed.
void recortar_no_lugar(Imagem& img, const Recorte& r) {
  const std::uint32_t x = std::min(r.esquerda, img.largura), y = std::min(r.topo, img.altura);
  const std::uint32_t l = std::min(r.largura, img.largura - x), a = std::min(r.altura, img.altura - y);
  const std::size_t por_linha = static_cast<std::size_t>(l) * 3;
  for (std::uint32_t j = 0; j < a; ++j)
    std::memmove(img.dados.data() + j * por_linha, img.pixel(x, y + j), por_linha * sizeof(float));
  img.largura = l;
  img.altura = a;
  img.dados.resize(por_linha * a);
}

Caixa caixa_da_mascara(const Rosto& r) {
  return Caixa{saturar_u32(std::fmax(r.caixa.x, 0.0f)), saturar_u32(std::fmax(r.caixa.y, 0.0f)),
               saturar_u32(std::ceil(std::fmax(r.caixa.largura, 1.0f))),
               saturar_u32(std::ceil(std::fmax(r.caixa.altura, 1.0f)))};
}

// The mask as an 8-bit grey PNG, for looking at what the detector found,
// saved in the folder KAVRIN_MASCARA names (which is not made) after its
// photo, never over an existing file. Failures are ignored.
void salvar_mascara(const char* pasta, const Mascara& m, std::string_view nome) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = m.largura;
  img.height = m.altura;
  img.format = PNG_FORMAT_GRAY;
  png_alloc_size_t tamanho = 0;
  const auto linha = static_cast<png_int_32>(m.largura);
  if (!png_image_write_to_memory(&img, nullptr, &tamanho, 0, m.dados.data(), linha, nullptr)) return;
  std::vector<std::uint8_t> bytes(tamanho);
  const int ok = png_image_write_to_memory(&img, bytes.data(), &tamanho, 0, m.dados.data(), linha, nullptr);
  png_image_free(&img);
  if (!ok) return;
  bytes.resize(tamanho);
  const std::string base = nome.empty() ? fmt::format("mascara-{}x{}", m.largura, m.altura)
                                        : fmt::format("mascara-{}", nome);
  (void)nucleo::gravar_arquivo_novo(std::filesystem::path(pasta), base, "png", bytes);
}

// Every pixel's channels within half an 8-bit level of each other: what the
// corrections make of a grey scan, which leaves them apart only by rounding.
bool eh_cinza(const Imagem& foto) {
  constexpr float TOLERANCIA = 0.5f / 255.0f;
  const float* p = foto.dados.data();
  const float* fim = p + foto.dados.size();
  for (; p != fim; p += 3)
    if (std::fabs(p[0] - p[1]) > TOLERANCIA || std::fabs(p[1] - p[2]) > TOLERANCIA) return false;
  return true;
}

Passo passo(std::string_view id_mensagem, std::string_view id, bool ia, bool aplicado,
            const nucleo::Args& args = {}) {
  return Passo{nucleo::frase(id_mensagem, args), id, ia, aplicado};
}

}  // namespace

std::uint32_t fator_ampliacao(std::uint32_t largura, std::uint32_t altura, std::uint32_t pedido) {
  if (pedido < 2) return 1;
  const std::uint64_t f = std::min<std::uint32_t>(pedido, 4);
  const std::uint64_t pixels = static_cast<std::uint64_t>(largura) * altura;
  // pixels x f x f <= budget, written so that it cannot overflow.
  if (pixels <= ORCAMENTO_AMPLIAR / (f * f)) return static_cast<std::uint32_t>(f);
  if (pedido >= 4 && pixels <= ORCAMENTO_AMPLIAR / 4) return 2;
  return 1;
}

namespace {

using Feito = std::expected<void, ErroRestauro>;

// One photo on its way through the pipeline: the working image, what was
// learnt of it on the way, and the result being recorded. Each stage is one
// method; a false condition makes it do nothing at all.
struct Trabalho {
  Motor& motor;
  const Ajustes& ajustes;
  const Parar& parar;
  const Progresso& progresso;
  std::string_view nome;
  Imagem foto;
  ResultadoFoto r{};
  bool mono = false;
  std::vector<Rosto> rostos{};
  // Set just before the upscale: monochrome, not colorized, and either its
  // tint removed or grey already (a grey scan). A monochrome photo that keeps
  // its tone keeps whatever the networks make of it.
  bool cinza_antes_da_ia = false;

  bool cancelado() const { return parar.load(std::memory_order_relaxed); }
  void relatar(Etapa e) const {
    if (progresso) progresso(static_cast<std::uint8_t>(e), 0.0f);
  }
  static Feito falha(ErroRestauro e) { return std::unexpected(std::move(e)); }
  static Feito cancelar() { return falha(ErroRestauro{ErroRestauro::Cancelado{}}); }
  std::expected<const Rede*, ErroRestauro> rede(std::string_view id) const { return abrir_sessao(motor, id); }

  // Nothing runs until every tool the settings need is there.
  Feito conferir_ferramentas() const {
    struct Necessaria {
      bool pedida;
      Ferramenta ferramenta;
    };
    const Necessaria necessarias[] = {{ajustes.riscos, Ferramenta::riscos},
                                      {ajustes.rostos, Ferramenta::rostos},
                                      {ajustes.colorir, Ferramenta::colorir},
                                      {ajustes.ampliar >= 2, Ferramenta::ampliar}};
    for (const Necessaria& n : necessarias)
      if (n.pedida && !ferramenta_presente(motor, n.ferramenta))
        return falha(ErroRestauro{ErroRestauro::FaltaModelo{n.ferramenta}});
    return {};
  }

  Feito recortar_borda() {
    if (!ajustes.recortar_borda) return {};
    relatar(Etapa::borda);
    if (foto.largura < 64 || foto.altura < 64) return {};
    if (const auto corte = medir_borda(foto)) {
      recortar_no_lugar(foto, *corte);
      r.passos.push_back(
          passo("passo-borda", "borda", false, true, {{"largura", corte->largura}, {"altura", corte->altura}}));
    }
    return {};
  }

  // Measured once, on the trimmed photo before anything else changes it.
  Feito medir_cor() {
    mono = medir_colorido(foto) < LIMIAR_MONOCROMATICA;
    r.monocromatica = mono;
    return {};
  }

  // Faces are searched for their own restoration and, when the detector is
  // there anyway, to keep them out of the scratch mask.
  Feito procurar() {
    if (!ajustes.rostos && !(ajustes.riscos && presente(motor, ID_DETECTOR))) return {};
    if (cancelado()) return cancelar();
    relatar(Etapa::rostos);
    auto detector = rede(ID_DETECTOR);
    if (!detector) return falha(std::move(detector.error()));
    auto achados = procurar_rostos(**detector, foto);
    if (!achados) return falha(erro_da_rede(std::move(achados.error())));
    rostos = std::move(*achados);
    return {};
  }

  Feito tirar_riscos() {
    if (!ajustes.riscos) return {};
    if (cancelado()) return cancelar();
    relatar(Etapa::riscos);
    std::vector<Caixa> caixas;
    caixas.reserve(rostos.size());
    for (const Rosto& rosto : rostos) caixas.push_back(caixa_da_mascara(rosto));
    const auto mascara = mascara_riscos(foto, caixas);
    if (!mascara) {
      r.passos.push_back(passo("passo-sem-riscos", "riscos", false, false));
      return {};
    }
    if (const char* pasta = std::getenv("KAVRIN_MASCARA")) salvar_mascara(pasta, *mascara, nome);
    const float fracao = fracao_mascara(*mascara);
    auto preenchedor = rede(ID_RISCOS);
    if (!preenchedor) return falha(std::move(preenchedor.error()));
    auto cheia = preencher_riscos(**preenchedor, foto, *mascara, parar, progresso);
    if (!cheia) return falha(erro_da_rede(std::move(cheia.error())));
    foto = std::move(*cheia);
    r.passos.push_back(passo("passo-riscos", "riscos", true, true,
                             {{"porcento", nucleo::texto_decimal(static_cast<double>(fracao) * 100.0)}}));
    return {};
  }

  Feito corrigir_desbotado() {
    if (!(ajustes.desbotado > 0.0f)) return {};  // NaN too
    if (cancelado()) return cancelar();
    relatar(Etapa::cor);
    const float forca = std::min(ajustes.desbotado, 1.0f);
    foto = mono ? corrigir_contraste(std::move(foto), forca) : corrigir_cor(std::move(foto), forca);
    r.passos.push_back(passo(mono ? "passo-contraste" : "passo-cor", "cor", false, true));
    return {};
  }

  Feito colorir_ou_tirar_tom() {
    if (ajustes.colorir) {
      if (cancelado()) return cancelar();
      relatar(Etapa::colorir);
      if (!mono) r.avisos.push_back(nucleo::frase("aviso-ja-tinha-cor"));
      auto colorizador = rede(ID_COLORIR);
      if (!colorizador) return falha(std::move(colorizador.error()));
      // Made in the photo's own memory; an error leaves the photo as it was.
      auto colorida = colorir_foto(std::move(foto), **colorizador, ajustes.intensidade_cor);
      if (!colorida) return falha(erro_da_rede(std::move(colorida.error())));
      foto = std::move(*colorida);
      r.passos.push_back(passo("passo-colorir", "colorir", true, true));
    } else if (mono && ajustes.tirar_tom) {
      foto = remover_tom(std::move(foto));
      r.passos.push_back(passo("passo-tom", "tom", false, true));
    }
    return {};
  }

  Feito ampliar() {
    const std::uint32_t pedido = ajustes.ampliar;
    if (pedido < 2) return {};
    if (cancelado()) return cancelar();
    const std::uint32_t fator = fator_ampliacao(foto.largura, foto.altura, pedido);
    if (fator < pedido) {
      if (fator == 1)
        r.avisos.push_back(nucleo::frase("aviso-nao-ampliada"));
      else
        r.avisos.push_back(nucleo::frase("aviso-ampliada-menos", {{"fator", fator}, {"pedido", pedido}}));
    }
    if (fator < 2) return {};
    relatar(Etapa::ampliar);
    auto ampliador = rede(ID_AMPLIAR);
    if (!ampliador) return falha(std::move(ampliador.error()));
    auto maior = ampliar_foto(foto, fator, **ampliador, parar, progresso);
    if (!maior) return falha(erro_da_rede(std::move(maior.error())));
    foto = std::move(*maior);
    r.fator = fator;
    r.passos.push_back(passo("passo-ampliar", "ampliar", true, true,
                             {{"fator", fator}, {"largura", foto.largura}, {"altura", foto.altura}}));
    return {};
  }

  Feito restaurar_rostos() {
    if (!ajustes.rostos) return {};
    if (rostos.empty()) {
      r.passos.push_back(passo("passo-sem-rostos", "rostos", false, false));
      return {};
    }
    const float escala = static_cast<float>(r.fator);
    const auto n = static_cast<float>(rostos.size());
    std::uint32_t restaurados = 0;
    for (std::size_t i = 0; i < rostos.size(); ++i) {
      if (cancelado()) return cancelar();
      if (progresso) progresso(static_cast<std::uint8_t>(Etapa::restaurando_rostos), static_cast<float>(i) / n);
      // Faces were found before the upscale; bring them to its scale.
      Rosto rosto = rostos[i];
      rosto.caixa = {rosto.caixa.x * escala, rosto.caixa.y * escala, rosto.caixa.largura * escala,
                     rosto.caixa.altura * escala};
      for (Ponto& p : rosto.pontos) p = {p.x * escala, p.y * escala};
      if (rosto.caixa.largura > LARGURA_MAXIMA_ROSTO) continue;
      RostoAlinhado alinhado = alinhar_rosto(rosto, foto);
      auto restaurador = rede(ID_ROSTOS);
      if (!restaurador) return falha(std::move(restaurador.error()));
      auto restaurado = restaurar_rosto(**restaurador, alinhado.recorte);
      if (!restaurado) return falha(erro_da_rede(std::move(restaurado.error())));
      colar_rosto(foto, *restaurado, alinhado.transformacao, ajustes.forca_rostos);
      ++restaurados;
    }
    if (restaurados > 0)
      r.passos.push_back(passo("passo-rostos", "rostos", true, true,
                               {{"n", restaurados}, {"qtd", nucleo::texto_inteiro(restaurados)}}));
    r.rostos = restaurados;
    return {};
  }

  // The upscaling and face networks give a grey photo a faint colour of their
  // own (a few levels, up to some tens, apart between channels). A photo that
  // was grey when it reached them leaves grey again, each pixel its luma.
  Feito manter_cinza() {
    if (cinza_antes_da_ia && (r.fator > 1 || r.rostos > 0)) foto = remover_tom(std::move(foto));
    return {};
  }
  Feito notar_cinza() {
    cinza_antes_da_ia = mono && !ajustes.colorir && (ajustes.tirar_tom || eh_cinza(foto));
    return {};
  }
};

}  // namespace

std::uint64_t memoria_do_caminho(std::uint32_t largura, std::uint32_t altura, const Ajustes& ajustes) {
  constexpr std::uint64_t IMAGEM = 3 * sizeof(float);  // per pixel
  // The encoders' output, reserved at its usual bound (deflate at its fastest
  // rarely does better than half the 8-bit picture); JPEG stays below it.
  constexpr std::uint64_t ARQUIVO_X2 = 3;  // 1.5 bytes per pixel, doubled
  const std::uint64_t px = static_cast<std::uint64_t>(largura) * altura;
  const std::uint64_t f = ajustes.ampliar >= 2 ? fator_ampliacao(largura, altura, ajustes.ampliar) : 1;
  std::uint64_t pico = px * IMAGEM;
  // Scratch filling returns a new image beside the photo, with the mask.
  if (ajustes.riscos) pico = std::max(pico, px * (2 * IMAGEM + 1));
  // The upscaled image beside the photo.
  if (f > 1) pico = std::max(pico, px * IMAGEM + px * f * f * IMAGEM);
  return std::max(pico, px * f * f * (IMAGEM * 2 + ARQUIVO_X2) / 2);
}

std::expected<ResultadoFoto, ErroRestauro> restaurar_foto(Motor& motor, Imagem foto, const Ajustes& ajustes,
                                                          const Parar& parar, const Progresso& progresso,
                                                          std::string_view nome) {
  Trabalho t{motor, ajustes, parar, progresso, nome, std::move(foto)};
  using Etapa_ = Feito (Trabalho::*)();
  static constexpr Etapa_ etapas[] = {&Trabalho::recortar_borda,     &Trabalho::medir_cor,
                                      &Trabalho::procurar,           &Trabalho::tirar_riscos,
                                      &Trabalho::corrigir_desbotado, &Trabalho::colorir_ou_tirar_tom,
                                      &Trabalho::notar_cinza,        &Trabalho::ampliar,
                                      &Trabalho::restaurar_rostos,   &Trabalho::manter_cinza};
  if (auto ok = t.conferir_ferramentas(); !ok) return std::unexpected(std::move(ok.error()));
  for (const Etapa_ etapa : etapas)
    if (auto ok = (t.*etapa)(); !ok) return std::unexpected(std::move(ok.error()));
  t.r.imagem = std::move(t.foto);
  return std::move(t.r);
}

}  // namespace restauro
