// What the image module's files share: the decoded picture as a decoder
// leaves it, the decode budget, and the per-format entry points.
#pragma once

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "restauro/imagem.hpp"

namespace restauro::interno {

inline float limitar01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Rows per parallel block: enough work per block to keep the scheduling cheap.
inline std::size_t grao_linhas(std::size_t valores_por_linha) {
  return std::max<std::size_t>(1, 65536 / std::max<std::size_t>(1, valores_por_linha));
}

// Memory allowed for the decoded picture, checked from the header before any
// large allocation.
constexpr std::uint64_t ORCAMENTO = 512ull * 1024 * 1024;

enum class Amostra { u8, u16, f32 };

using Memoria = std::unique_ptr<std::uint8_t, decltype(&std::free)>;

// A picture as the decoder left it: any sample type, channel layout and row
// stride, stored top to bottom as the file holds it.
struct Decodificada {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::uint32_t canais = 0;     // samples per pixel
  bool cinza = false;           // colour in sample 0, else in samples 0..2
  int alfa = -1;                // index of the alpha sample, -1 when opaque
  bool alfa_associado = false;  // colour already multiplied by alpha
  bool inverter = false;        // grey stored with 0 as white
  bool cmyk = false;            // inverted CMYK as Adobe writes it in JPEG
  bool tintas = false;          // CMYK as ink amounts (0: no ink), as TIFF keeps it
  // L*a*b* as TIFF keeps it: L* in sample 0, a* and b* in 1 and 2 (when
  // there are 3 colour samples), signed (CIE) or offset by 128 (ICC),
  // relative to the white point `branco` (x, y).
  enum class Lab { nao, cie, icc } lab = Lab::nao;
  std::array<float, 2> branco = {0.3457f, 0.3585f};  // D50
  Amostra tipo = Amostra::u8;
  std::size_t passo = 0;  // bytes per row
  Memoria dados{nullptr, &std::free};
  // Size of the whole picture when the decoder shrank it while decoding
  // (0: as decoded).
  std::uint32_t largura_inteira = 0;
  std::uint32_t altura_inteira = 0;
  // Orientation (1 to 8) when the decoder reads it from the file itself, 0
  // when it comes from the EXIF block.
  int orientacao = 0;
  // The ICC profile the file carries (empty: none, the samples are sRGB),
  // and whether the decoder has already converted the samples by it.
  std::vector<std::uint8_t> perfil;
  bool em_srgb = false;
};

// A colour value onto white by its alpha: c' = c·a + 1 - a; a colour
// already multiplied by its alpha (associated) only gains the white.
inline float sobre_branco(float c, float a, bool associado) { return associado ? c + 1.0f - a : c * a + 1.0f - a; }

// Sample i of a decoded row as a float: 8-bit values over 255, 16-bit over
// 65535, floats as they are.
template <Amostra T>
inline float ler_amostra(const std::uint8_t* linha, std::size_t i) {
  if constexpr (T == Amostra::u8) {
    return linha[i] * (1.0f / 255.0f);
  } else if constexpr (T == Amostra::u16) {
    std::uint16_t v;
    std::memcpy(&v, linha + i * 2, 2);
    return v * (1.0f / 65535.0f);
  } else {
    float v;
    std::memcpy(&v, linha + i * 4, 4);
    return v;
  }
}

struct Falha {
  bool formato;  // the header was refused (else the pixels failed)
  std::string razao;
};

inline std::unexpected<Falha> falha_formato(std::string razao) {
  return std::unexpected(Falha{true, std::move(razao)});
}
inline std::unexpected<Falha> falha_pixels(std::string razao) {
  return std::unexpected(Falha{false, std::move(razao)});
}
// The failure of a decoder that stopped because its open was cancelled.
inline std::unexpected<Falha> falha_cancelada() { return falha_pixels(std::string(TEXTO_CANCELADO)); }

std::string texto_orcamento(std::uint64_t largura, std::uint64_t altura);

// Bytes of the decoded picture, or nothing when it and the decoder's
// `buffers` (tiles, strips, rows it allocates besides the picture) are over
// the budget. Within an open (abrir_foto, abrir_miniatura), a picture that
// fits is also booked at the process's memory gate, with its float image,
// the buffers and the working memory the decoder declared before
// (reservar_trabalho): this call may wait until other opens give memory
// back. Only the first booking of an open waits; a later one adds to it, so
// an open never waits while it holds memory that others wait for. Nothing
// either when the open was cancelled while waiting (cancelado()).
std::optional<std::size_t> cabe(std::uint64_t largura, std::uint64_t altura, std::uint64_t bytes_pixel,
                                std::uint64_t buffers = 0);

// Whether the open running on this thread has been cancelled: a decoder
// looks between blocks of rows and gives up.
bool cancelado();

// cancelado() for work handed to other threads: made on the open's own
// thread, asked from any.
class Cancelamento {
 public:
  bool operator()() const { return reserva_ && reserva_->cancelada(); }

 private:
  const ReservaDeAbertura* reserva_ = ReservaDeAbertura::atual();
};

// The same budget check without booking anything.
std::optional<std::size_t> cabe_sem_reservar(std::uint64_t largura, std::uint64_t altura, std::uint64_t bytes_pixel);

// Memory the decoder itself will hold besides the decoded picture (libjpeg's
// whole-image coefficients, libwebp's lossless ARGB picture), counted at the
// gate with the next booking.
void reservar_trabalho(std::uint64_t bytes);

inline Memoria reservar(std::size_t n) {
  return Memoria(static_cast<std::uint8_t*>(std::malloc(n ? n : 1)), &std::free);
}

// Runs f; a decoder's error handler that longjmps to `salto` makes this return
// false. f must own nothing with a destructor: everything it touches lives in
// the caller, so the jump skips no cleanup.
template <typename F>
bool protegido(std::jmp_buf& salto, F&& f) {
  if (setjmp(salto)) return false;
  f();
  return true;
}

// The format of a photo file, told from its first bytes, or why it is none
// the engine reads.
enum class Formato { jpeg, png, tiff, bmp, webp };
std::expected<Formato, std::string> reconhecer(std::span<const std::uint8_t> b);

// The size reduzir gives a picture of largura x altura: it fits lado x lado
// (never enlarged), the longer side exactly lado.
std::pair<std::uint32_t, std::uint32_t> tamanho_reduzido(std::uint32_t largura, std::uint32_t altura,
                                                         std::uint32_t lado);

// `lado_minimo` > 0 lets JPEG and WebP shrink while decoding, to the smallest
// size whose longer side is still at least lado_minimo (never enlarged).
std::expected<Decodificada, Falha> decodificar_jpeg(std::span<const std::uint8_t> b, std::uint32_t lado_minimo = 0);
std::expected<Decodificada, Falha> decodificar_png(std::span<const std::uint8_t> b);
std::expected<Decodificada, Falha> decodificar_tiff(std::span<const std::uint8_t> b);
std::expected<Decodificada, Falha> decodificar_webp(std::span<const std::uint8_t> b, std::uint32_t lado_minimo = 0);
std::expected<Decodificada, Falha> decodificar_bmp(std::span<const std::uint8_t> b);

// The rows of a picture being encoded, 8-bit RGB, asked for in order from
// the first; a row stays valid until the next one is asked for.
using LinhasRgb8 = std::function<const std::uint8_t*(std::uint32_t y)>;

// JPEG encoder; each of `segmentos` (whole APP segments, marker and length
// included) is written right after the JFIF APP0 segment, in order. A null
// `linhas` only asks why it refuses a size (it fails before reading any pixel).
std::expected<std::vector<std::uint8_t>, std::string> codificar_jpeg(
    const LinhasRgb8* linhas, std::uint32_t largura, std::uint32_t altura, int qualidade,
    std::span<const std::vector<std::uint8_t>> segmentos = {});
// PNG encoder; `depois_do_ihdr` (whole chunks) goes right after IHDR, and a
// non-empty `exif` (a TIFF block) into an eXIf chunk before the image data.
std::expected<std::vector<std::uint8_t>, std::string> codificar_png(std::uint32_t largura, std::uint32_t altura,
                                                                    const LinhasRgb8& linhas,
                                                                    std::span<const std::uint8_t> depois_do_ihdr = {},
                                                                    std::span<const std::uint8_t> exif = {});

// The TIFF block of the EXIF date: DateTimeOriginal and DateTimeDigitized.
std::vector<std::uint8_t> bloco_exif(const DataHora& data);

struct Exif {
  int orientacao = 1;
  std::optional<DataHora> data;
  // A camera's mark for Adobe RGB without an ICC profile (DCF's option
  // file: ColorSpace "uncalibrated", interoperability index "R03").
  bool adobe_rgb = false;
};

// DateTimeOriginal and DateTimeDigitized of a TIFF's EXIF directory, then
// the DateTime of its first directory, each as the file holds it ("" when
// absent), read by libtiff: for BigTIFF, which the EXIF reader does not read.
std::array<std::string, 3> datas_tiff(std::span<const std::uint8_t> b);

// Reads the EXIF block once; anything wrong with it just leaves the defaults.
Exif ler_exif(std::span<const std::uint8_t> b);

constexpr std::size_t MAX_XMP_JPEG = 65535 - 31;

void por_be16(std::vector<std::uint8_t>& v, std::size_t n);
void por_be32(std::vector<std::uint8_t>& v, std::uint32_t n);
void por_le16(std::vector<std::uint8_t>& v, std::uint16_t n);
void por_le32(std::vector<std::uint8_t>& v, std::uint32_t n);
void por_texto(std::vector<std::uint8_t>& v, std::string_view t);

}  // namespace restauro::interno
