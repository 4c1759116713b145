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
  if (!pequena) cor = redimensionar_canais(cor.data(), LADO, LADO, 2, w, h, Filtro::triangulo);

  const float k = std::clamp(intensidade, 0.0f, 1.0f);
  Imagem resultado(w, h);
  nucleo::paralelo(
      h,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t j = ini; j < fim; ++j) {
          const float* p = foto.linha(static_cast<std::uint32_t>(j));
          const float* c = cor.data() + j * w * 2;
          float* d = resultado.linha(static_cast<std::uint32_t>(j));
          for (std::size_t i = 0; i < w; ++i) {
            const Lab lab = srgb_para_lab({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
            const float a = (256.0f * c[2 * i] - 128.0f) * k;
            const float b = (256.0f * c[2 * i + 1] - 128.0f) * k;
            const Rgb rgb = lab_para_srgb({lab[0], a, b});
            d[3 * i] = rgb[0];
            d[3 * i + 1] = rgb[1];
            d[3 * i + 2] = rgb[2];
          }
        }
      },
      16);
  return resultado;
}

}  // namespace restauro
