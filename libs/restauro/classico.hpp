#pragma once
// Corrections without AI: colour conversions and colourfulness, border trim,
// contrast and faded colour, tint removal, and the scratch mask.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "restauro/imagem.hpp"

namespace restauro {

// ---------------------------------------------------------------------------
// Colour
// ---------------------------------------------------------------------------

// Gamma-encoded sRGB, nominally 0..1.
using Rgb = std::array<float, 3>;
// CIE L*a*b* under D65: L* 0..100, a* and b* signed.
using Lab = std::array<float, 3>;

// Inputs are clamped to 0..1 first (a NaN channel counts as 0).
Lab srgb_para_lab(const Rgb& rgb);
// Always within 0..1.
Rgb lab_para_srgb(const Lab& lab);

// The same two conversions over interleaved pixels (three values each), on
// the vector unit: every result within float rounding of the per-pixel
// functions, and equal to it bit for bit in all but a few cases in ten
// thousand. `rgb` and `lab` hold the same number of values, a multiple of 3;
// they may be the same span (the conversion then works in place).
void srgb_para_lab(std::span<const float> rgb, std::span<float> lab);
void lab_para_srgb(std::span<const float> lab, std::span<float> rgb);
// L* alone, srgb_para_lab's first value, of interleaved pixels: `claridade`
// holds one value per pixel of `rgb`.
void srgb_para_claridade(std::span<const float> rgb, std::span<float> claridade);

// 0.299 R + 0.587 G + 0.114 B on the gamma-encoded values, in f32.
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Colourfulness: the square root of the smaller eigenvalue of the second
// moments of (a*, b*) around the grey axis, measured on a copy that fits 256.
float medir_colorido(const Imagem& imagem);

// Below this colourfulness a photo counts as monochrome.
inline constexpr float LIMIAR_MONOCROMATICA = 3.5f;
// A NaN colourfulness counts as colour.
inline bool eh_monocromatica(float colorido) { return colorido < LIMIAR_MONOCROMATICA; }

// ---------------------------------------------------------------------------
// Border trim
// ---------------------------------------------------------------------------

// Mean and population standard deviation of the luma of one row or column.
struct EstatisticasLinha {
  float media = 0;
  float desvio = 0;
};

// `comprimento` is the row length (the image's width); reads the image in place.
EstatisticasLinha estatisticas_linha(std::uint32_t comprimento, const Imagem& imagem, std::uint32_t linha);
// `comprimento` is the column length (the image's height).
EstatisticasLinha estatisticas_coluna(std::uint32_t comprimento, const Imagem& imagem, std::uint32_t coluna);

struct Recorte {
  std::uint32_t esquerda = 0;
  std::uint32_t topo = 0;
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  bool operator==(const Recorte&) const = default;
};

// The rectangle left after removing uniform dark or light bands along the
// edges, or nothing when there is none worth trimming. Images under 64 pixels
// on either side are never trimmed.
std::optional<Recorte> medir_borda(const Imagem& imagem);

// ---------------------------------------------------------------------------
// Contrast, faded colour and tint
// ---------------------------------------------------------------------------

using Histograma = std::array<std::uint32_t, 1024>;

// Bin of a value: clamped to 0..1 (NaN counts as 0), times 1023, truncated.
std::uint32_t caixa_histograma(float v);

// The level j / 1023 of the first bin whose cumulative count exceeds n x p;
// 1 when no bin does.
float percentil_histograma(const Histograma& histograma, float n, float p);

// Black point `lo`, range `faixa` (at least 0.25) and the black point actually
// used `lo_usado`, so that lo_usado + faixa never exceeds 1.
struct Niveis {
  float lo = 0;
  float faixa = 1;
  float lo_usado = 0;
};
Niveis niveis(const Histograma& histograma, float n);

// clamp((v - lo_usado) / faixa, 0, 1).
inline float normalizar(float v, const Niveis& n) {
  const float t = (v - n.lo_usado) / n.faixa;
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// The gamma that carries a normalised mean m to 0.46, limited to 0.8..1.25;
// 1 unless 0.02 < m < 0.98.
float gama_da_media(float m);

// Each correction works in the photo's own memory: move the photo in to
// spare a second full-size image.
// Monochrome photos: stretches and re-centres L* alone; `forca` 0..1 blends
// with the original.
Imagem corrigir_contraste(Imagem foto, float forca);
// Colour photos: stretches R, G and B separately, one common gamma.
Imagem corrigir_cor(Imagem foto, float forca);
// Every pixel becomes its luma, in all three channels (no clamping).
Imagem remover_tom(Imagem foto);

// ---------------------------------------------------------------------------
// Scratch mask
// ---------------------------------------------------------------------------

// A face box in photo pixels; nothing inside one is ever masked.
struct Caixa {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
};

enum class Extremo : std::uint8_t { minimo, maximo };

// Square minimum or maximum filter of side 2r + 1, clipped at the edges;
// NaN values are ignored in favour of the others.
std::vector<float> filtro_min_max(std::span<const float> mapa, std::uint32_t largura, std::uint32_t altura,
                                  std::uint32_t raio, Extremo extremo);

// Box mean of side 2r + 1, clipped at the edges and divided by the pixels
// actually inside; summed in f64, each result rounded to f32.
std::vector<float> media_local(std::span<const float> mapa, std::uint32_t largura, std::uint32_t altura,
                               std::uint32_t raio);

// One scale of the detector: the response of features narrower than the
// filter, and the threshold it must exceed.
struct AnaliseEscala {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<float> resp;
  std::vector<float> limiar;
};
AnaliseEscala analisar_escala(const Imagem& foto, std::uint32_t lado, std::uint32_t raio, float k);

// 255 where scratches, dust and small stains were found, 0 elsewhere, at the
// photo's size; nothing when none was found (or too much would be masked).
std::optional<Mascara> mascara_riscos(const Imagem& foto, std::span<const Caixa> rostos);

// Share of the mask's pixels at 128 or more.
float fracao_mascara(const Mascara& mascara);

// The steps of mascara_riscos, open to tests and measurements.
namespace etapas_riscos {

// A scale before its threshold: the response and its local mean.
struct Escala {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<float> resp;
  std::vector<float> media;
};
// Reduces the photo to fit `lado` (unless it already fits) and analyses it.
Escala preparar_escala(const Imagem& foto, std::uint32_t lado, std::uint32_t raio);

struct Componente {
  std::vector<std::uint32_t> pixels;  // indices in the grid, in the order the fill took them
  std::uint32_t esquerda = 0;
  std::uint32_t topo = 0;
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
};
// 8-connected components of the non-zero cells, in row-major scan order.
std::vector<Componente> componentes(std::span<const std::uint8_t> mapa, std::uint32_t largura, std::uint32_t altura);

struct Aceitos {
  std::vector<std::uint8_t> mapa;  // 1 for an accepted pixel of the fine grid
  std::uint64_t total = 0;
};
// One attempt at factor k: candidates, density, components and their verdicts.
// `rostos` are already in the fine grid.
Aceitos aceitar(const Escala& fina, const Escala& grossa, float k, std::span<const Caixa> rostos);

// Dilates the accepted map by one pixel and brings it to the photo's size.
Mascara finalizar(std::span<const std::uint8_t> aceitos, std::uint32_t largura_fina, std::uint32_t altura_fina,
                  std::uint32_t largura, std::uint32_t altura);

}  // namespace etapas_riscos

}  // namespace restauro
