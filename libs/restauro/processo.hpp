#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "restauro/etapas.hpp"
#include "restauro/imagem.hpp"
#include "restauro/modelos.hpp"
#include "restauro/rede.hpp"

namespace restauro {

// Settings of one photo (declaration order matters to the positional JSON form).
// The defaults are the command layer's defaults for a field the page leaves out.
struct Ajustes {
  bool recortar_borda = true;
  float desbotado = 0.8f;
  bool riscos = true;
  bool rostos = true;
  float forca_rostos = 0.8f;
  bool colorir = false;
  float intensidade_cor = 1.0f;
  bool tirar_tom = false;
  std::uint32_t ampliar = 1;
};

std::string_view texto_etapa(Etapa e);

// One step recorded on a photo.
struct Passo {
  std::string texto;    // formatted in the current language when recorded
  std::string_view id;  // borda, riscos, cor, colorir, tom, ampliar, rostos
  bool ia = false;
  bool aplicado = false;
};

struct ResultadoFoto {
  Imagem imagem;
  std::vector<Passo> passos;
  std::vector<std::string> avisos;
  std::uint32_t rostos = 0;
  std::uint32_t fator = 1;
  bool monocromatica = false;
};

// The engine's error.
struct ErroRestauro {
  // A batch that had done some photos when it was cancelled says in
  // `desfecho` what it saved and where; its display text stays "cancelado".
  struct Cancelado {
    std::string desfecho;
  };
  struct FaltaModelo {
    Ferramenta ferramenta;
  };
  struct Foto {
    std::string texto;
  };
  struct Ia {
    std::string texto;
  };
  struct Gravar {
    std::string texto;
  };
  struct Modelo {
    std::string texto;
  };
  std::variant<Cancelado, FaltaModelo, Foto, Ia, Gravar, Modelo> caso;

  // Display text, formatted in the language current now.
  std::string texto() const;

  template <typename T>
  bool eh() const {
    return std::holds_alternative<T>(caso);
  }
};

// The engine object: the model catalogue and the networks opened so far, by
// model id. Sessions are opened on first use and kept for the life of the
// Motor; each model tries DirectML first when usar_gpu is set.
struct Motor {
  Catalogo catalogo;
  std::unordered_map<std::string, std::unique_ptr<Rede>> sessoes;
  bool usar_gpu = true;
};

// The main file of a model that is in the catalogue and fully installed.
std::optional<std::filesystem::path> caminho_modelo(const Catalogo& catalogo, std::string_view id);

// The open network of a model, opened and cached on first use. The network
// stays owned by motor.sessoes; use it while holding the Motor.
std::expected<const Rede*, ErroRestauro> abrir_sessao(Motor& motor, std::string_view id);

// A network step's error as an engine error: a cancel stays a cancel, and
// any text, whatever it says, is an AI failure.
ErroRestauro erro_da_rede(ErroRede erro);

// The upscale factor used for a photo of this size when `pedido` is asked:
// at most 4, and the result must fit 36,000,000 pixels; a request of 4 or
// more that does not fit falls back to 2 when that fits, anything else to 1.
std::uint32_t fator_ampliacao(std::uint32_t largura, std::uint32_t altura, std::uint32_t pedido);

// The most memory, in bytes, that one photo of largura x altura holds on its
// way through restaurar_foto with these settings and then into its output
// file: its float image, the full-size images the steps make beside it
// (scratch filling's result and mask, the upscaled image) and the encoded
// file. The corrections, colorizing and face restoration work in the
// photo's own memory and add nothing that grows with it.
std::uint64_t memoria_do_caminho(std::uint32_t largura, std::uint32_t altura, const Ajustes& ajustes);

// Takes one photo through every correction its settings ask for, in a fixed
// order: border trim, colourfulness, face search, scratches, contrast and
// faded colour, colorizing or tint removal, upscaling, face restoration.
// Works on `foto` itself (pass a copy to keep the original, or move it in to
// save one full-size image). Fails before any work when a tool the settings
// need is not installed. Reads `parar` at the start of each stage that can
// be cancelled and before each face; reports stages 1 to 7 through
// `progresso`. Sessions opened here stay cached in `motor`. With
// KAVRIN_MASCARA set, a scratch mask found is saved there as
// "mascara-{nome}.png" ("mascara-{width}x{height}.png" without a `nome`),
// under the next free name when that one is taken.
std::expected<ResultadoFoto, ErroRestauro> restaurar_foto(Motor& motor, Imagem foto, const Ajustes& ajustes,
                                                          const Parar& parar, const Progresso& progresso,
                                                          std::string_view nome = {});

}  // namespace restauro
