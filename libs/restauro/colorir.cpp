// Colorizing (model "ddcolor-tiny"): the network suggests colours for a
// black-and-white photo, and the photo keeps its own lightness.
//
// The photo is scaled to 256 x 256 with Lanczos3, whatever its shape, and
// each pixel reduced to its lightness: its L* with a* = b* = 0, turned back to
// sRGB, as planes R, G, B on 0..1. The network gives a* and b* for that
// picture ([1,2,256,256]). The colour is enlarged to the photo's size with a
// triangle filter, row by row as the rows are needed, and each full-size pixel
// becomes its own L* with the enlarged a* and b* times the intensity (0..1),
// converted back to sRGB. The detail thus stays the photo's own at any size;
// only the colour, which varies slowly, comes at the network's resolution.
// When the photo is moved in, the result is made in its own memory.

#include "restauro/colorir.hpp"

#include <algorithm>
#include <vector>

#include "nucleo/paralelo.hpp"
#include "restauro/classico.hpp"
#include "restauro/ladrilhos.hpp"

namespace restauro {
namespace {

constexpr std::uint32_t LADO = 256;
constexpr std::size_t PLANO = static_cast<std::size_t>(LADO) * LADO;

}  // namespace

namespace {

// The network's colour for the photo: a* and b* of each pixel of a 256 x 256
// picture as (v + 128) / 256, two values per pixel.
std::expected<std::vector<float>, std::string> cor_da_rede(const Imagem& foto, const Rede& rede) {
  const bool pequena = foto.largura == LADO && foto.altura == LADO;
  Imagem copia_pequena;
  if (!pequena) copia_pequena = redimensionar(foto, LADO, LADO, Filtro::lanczos3);
  const Imagem& pequeno = pequena ? foto : copia_pequena;

  // The network sees lightness only: each pixel's L* with a* = b* = 0.
  Tensor entrada{{1, 3, LADO, LADO}, std::vector<float>(3 * PLANO)};
  nucleo::paralelo(
      PLANO,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t k = ini; k < fim; ++k) {
          const float* p = pequeno.dados.data() + 3 * k;
          const Lab lab = srgb_para_lab({p[0], p[1], p[2]});
          const Rgb g = lab_para_srgb({lab[0], 0.0f, 0.0f});
          entrada.dados[k] = g[0];
          entrada.dados[PLANO + k] = g[1];
          entrada.dados[2 * PLANO + k] = g[2];
        }
      },
      4096);
  copia_pequena = Imagem();

  std::vector<Tensor> entradas;
  entradas.push_back(std::move(entrada));
  auto saidas = rede.rodar(std::move(entradas));
  if (!saidas) return std::unexpected(std::move(saidas.error()));
  if (saidas->empty()) return std::unexpected(std::string("a colorização não devolveu nada"));
  const Tensor& s = saidas->front();
  if (s.forma != std::vector<std::int64_t>{1, 2, LADO, LADO} || s.dados.size() < 2 * PLANO)
    return std::unexpected("saída inesperada da colorização: " + texto_forma(s.forma));

  // The colour image carries a* and b* as (v + 128) / 256; its blue channel is
  // always 0 and plays no part, so only the first two channels are resampled.
  std::vector<float> cor(2 * PLANO);
  nucleo::paralelo(
      PLANO,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t k = ini; k < fim; ++k) {
          cor[2 * k] = (s.dados[k] + 128.0f) / 256.0f;
          cor[2 * k + 1] = (s.dados[PLANO + k] + 128.0f) / 256.0f;
        }
      },
      16384);
  return cor;
}

// Each row of `destino`: the photo's L* with the colour's row, brought to
// sRGB. `destino` is the photo itself or an image of its size: each row's L*
// is taken before the row is written, then spread into L*a*b* triples and
// converted where they lie.
void compor(const Imagem& foto, Imagem& destino, const std::vector<float>& cor, float intensidade) {
  const std::uint32_t w = foto.largura, h = foto.altura;
  const float k = std::clamp(intensidade, 0.0f, 1.0f);
  const std::size_t n = w;
  auto linha = [&](std::uint32_t j, std::span<const float> c) {
    std::vector<float> l(n);
    srgb_para_claridade({foto.linha(j), 3 * n}, l);
    float* d = destino.linha(j);
    for (std::size_t i = 0; i < n; ++i) {
      d[3 * i] = l[i];
      d[3 * i + 1] = (256.0f * c[2 * i] - 128.0f) * k;
      d[3 * i + 2] = (256.0f * c[2 * i + 1] - 128.0f) * k;
    }
    lab_para_srgb(std::span<const float>(d, 3 * n), std::span<float>(d, 3 * n));
  };
  if (w == LADO && h == LADO) {
    nucleo::paralelo(
        h,
        [&](std::size_t ini, std::size_t fim) {
          for (std::size_t j = ini; j < fim; ++j)
            linha(static_cast<std::uint32_t>(j), {cor.data() + j * w * 2, 2 * n});
        },
        16);
  } else {
    // The colour is enlarged to the photo's size row by row, each row used as
    // it comes.
    redimensionar_linhas(cor.data(), 2 * LADO, LADO, LADO, 2, w, h, Filtro::triangulo, linha);
  }
}

}  // namespace

std::expected<Imagem, std::string> colorir_foto(const Imagem& foto, const Rede& rede, float intensidade) {
  auto cor = cor_da_rede(foto, rede);
  if (!cor) return std::unexpected(std::move(cor.error()));
  Imagem resultado(foto.largura, foto.altura);
  compor(foto, resultado, *cor, intensidade);
  return resultado;
}

std::expected<Imagem, std::string> colorir_foto(Imagem&& foto, const Rede& rede, float intensidade) {
  auto cor = cor_da_rede(foto, rede);
  if (!cor) return std::unexpected(std::move(cor.error()));
  compor(foto, foto, *cor, intensidade);
  return std::move(foto);
}

}  // namespace restauro
