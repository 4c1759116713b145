#include "restauro/colorir.hpp"

#include <algorithm>
#include <vector>

#include "nucleo/paralelo.hpp"
#include "restauro/classico.hpp"
#include "restauro/preencher.hpp"

namespace restauro {
namespace {

constexpr std::uint32_t LADO = 256;
constexpr std::size_t PLANO = static_cast<std::size_t>(LADO) * LADO;

}  // namespace

std::expected<Imagem, std::string> colorir_foto(const Imagem& foto, const Rede& rede,
                                                float intensidade) {
  const std::uint32_t w = foto.largura, h = foto.altura;
  const bool pequena = w == LADO && h == LADO;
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
  saidas->clear();

  // Each row of the result: the photo's L* with the colour's row, brought to
  // sRGB. The row is built in place in the result: L* in its first third,
  // then spread into L*a*b* triples from the end backwards (a triple never
  // lands on a value still to be read), then converted where it lies.
  const float k = std::clamp(intensidade, 0.0f, 1.0f);
  Imagem resultado(w, h);
  const std::size_t n = w;
  auto compor = [&](std::uint32_t j, std::span<const float> c) {
    float* d = resultado.linha(j);
    srgb_para_claridade({foto.linha(j), 3 * n}, {d, n});
    for (std::size_t i = n; i-- > 0;) {
      const float l = d[i];
      d[3 * i] = l;
      d[3 * i + 1] = (256.0f * c[2 * i] - 128.0f) * k;
      d[3 * i + 2] = (256.0f * c[2 * i + 1] - 128.0f) * k;
    }
    lab_para_srgb(std::span<const float>(d, 3 * n), std::span<float>(d, 3 * n));
  };
  if (pequena) {
    nucleo::paralelo(
        h,
        [&](std::size_t ini, std::size_t fim) {
          for (std::size_t j = ini; j < fim; ++j)
            compor(static_cast<std::uint32_t>(j), {cor.data() + j * w * 2, 2 * n});
        },
        16);
  } else {
    // The colour is enlarged to the photo's size row by row, each row used as
    // it comes.
    redimensionar_linhas(cor.data(), 2 * LADO, LADO, LADO, 2, w, h, Filtro::triangulo, compor);
  }
  return resultado;
}

}  // namespace restauro
