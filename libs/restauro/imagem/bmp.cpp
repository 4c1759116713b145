#include "restauro/imagem/interno.hpp"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC  // private to this file: no clash with another copy
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>


namespace restauro::interno {
namespace {

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// stb_image reads past the end of a truncated BMP as zeros, and takes any
// compression code other than RLE (decoded here) for raw rows; refuse when
// those rows do not fit in the file.
bool bmp_truncado(std::span<const std::uint8_t> b) {
  if (b.size() < 26) return true;
  const std::uint64_t inicio = le32(&b[10]);
  const std::uint32_t cab = le32(&b[14]);
  std::uint64_t largura = 0, altura = 0, bits = 0;
  if (cab == 12) {
    largura = le16(&b[18]);
    altura = le16(&b[20]);
    bits = le16(&b[24]);
  } else {
    if (b.size() < 34) return true;
    largura = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(&b[18])))));
    altura = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(&b[22])))));
    bits = le16(&b[28]);
  }
  // A sample size it does not read: the decoder refuses these itself.
  if (bits > 32) return false;
  const std::uint64_t linha = (largura * bits + 31) / 32 * 4;
  return inicio + linha * altura > b.size();
}

constexpr std::uint32_t kRle8 = 1, kRle4 = 2;

// Compression code of a BMP with an info header of 40 bytes or more (the
// older 12-byte header has none).
std::optional<std::uint32_t> compressao_bmp(std::span<const std::uint8_t> b) {
  if (b.size() < 34 || le32(&b[14]) < 40) return std::nullopt;
  return le32(&b[30]);
}

// Run-length coded 8-bit (RLE8) and 4-bit (RLE4) BMP, which stb_image does
// not read. A run is a count and a palette index (RLE4: two alternating
// indices); a zero count is an escape: 0 ends the row, 1 the picture, 2 moves
// right and down by the next two bytes, 3 and up is that many indices as
// they are, padded to a 16-bit boundary. Pixels no code reaches take palette
// entry 0. Rows are filled as the decoder reaches them, so a file that ends
// early fails before the rest of the picture is touched.
std::expected<Decodificada, Falha> decodificar_rle(std::span<const std::uint8_t> b, std::uint32_t compressao) {
  const std::uint32_t cab = le32(&b[14]);
  if (b.size() < 14 + static_cast<std::uint64_t>(cab)) return falha_formato("the file ends inside its header");
  const auto largura_c = static_cast<std::int32_t>(le32(&b[18]));
  const auto altura_c = static_cast<std::int32_t>(le32(&b[22]));
  const std::uint32_t bits = le16(&b[28]);
  if ((compressao == kRle8 && bits != 8) || (compressao == kRle4 && bits != 4))
    return falha_formato(fmt::format("run-length compression {} with {} bits per pixel", compressao, bits));
  if (largura_c <= 0 || altura_c == 0 || altura_c == std::numeric_limits<std::int32_t>::min())
    return falha_formato("bad image size");
  const auto largura = static_cast<std::uint32_t>(largura_c);
  const bool de_baixo = altura_c > 0;  // rows stored bottom row first
  const auto altura = static_cast<std::uint32_t>(de_baixo ? altura_c : -altura_c);
  const auto n = cabe(largura, altura, 3);
  if (!n) return falha_formato(texto_orcamento(largura, altura));

  // Palette: B, G, R, reserved; missing entries are black.
  std::uint8_t paleta[256][3] = {};
  const std::uint32_t usadas = cab >= 36 ? le32(&b[46]) : 0;
  const std::uint32_t entradas = std::min<std::uint32_t>(usadas == 0 ? 1u << bits : usadas, 1u << bits);
  const std::uint64_t inicio_paleta = 14 + static_cast<std::uint64_t>(cab);
  for (std::uint32_t i = 0; i < entradas && inicio_paleta + i * 4 + 3 <= b.size(); ++i) {
    const std::uint8_t* e = &b[inicio_paleta + i * 4];
    paleta[i][0] = e[2];
    paleta[i][1] = e[1];
    paleta[i][2] = e[0];
  }
  const std::uint64_t inicio = le32(&b[10]);
  if (inicio > b.size()) return falha_pixels("the file ends before the pixels");

  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = 3;
  d.passo = static_cast<std::size_t>(largura) * 3;
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");

  // y counts rows in file order; `prontas` rows have been given the background.
  std::uint64_t x = 0;  // runs past the right edge may push it far
  std::uint32_t y = 0, prontas = 0;
  auto linha = [&](std::uint32_t yy) { return d.dados.get() + static_cast<std::size_t>(de_baixo ? altura - 1 - yy : yy) * d.passo; };
  auto preparar_ate = [&](std::uint32_t fim) {  // rows [prontas, fim)
    for (; prontas < std::min(fim, altura); ++prontas) {
      std::uint8_t* l = linha(prontas);
      for (std::uint32_t i = 0; i < largura; ++i) std::memcpy(l + i * 3, paleta[0], 3);
    }
  };
  auto por = [&](std::uint8_t indice) {
    if (x < largura && y < altura) std::memcpy(linha(y) + static_cast<std::size_t>(x) * 3, paleta[indice], 3);
    ++x;
  };
  preparar_ate(1);
  std::size_t i = static_cast<std::size_t>(inicio);
  bool fim_da_imagem = false;
  while (y < altura) {
    if (i + 2 > b.size()) break;
    const std::uint8_t conta = b[i], valor = b[i + 1];
    i += 2;
    if (conta > 0) {
      for (std::uint32_t k = 0; k < conta; ++k)
        por(compressao == kRle8 ? valor : (k % 2 == 0 ? valor >> 4 : valor & 0x0F));
    } else if (valor == 0) {  // end of row
      x = 0;
      preparar_ate(++y + 1);
    } else if (valor == 1) {  // end of picture
      fim_da_imagem = true;
      break;
    } else if (valor == 2) {  // move
      if (i + 2 > b.size()) break;
      x += b[i];
      y += b[i + 1];
      i += 2;
      preparar_ate(y + 1);
    } else {  // literal indices, padded to an even number of bytes
      const std::size_t bytes = compressao == kRle8 ? valor : (valor + 1u) / 2;
      if (i + bytes > b.size()) break;
      for (std::uint32_t k = 0; k < valor; ++k)
        por(compressao == kRle8 ? b[i + k] : (k % 2 == 0 ? b[i + k / 2] >> 4 : b[i + k / 2] & 0x0F));
      i += bytes + (bytes & 1);
    }
  }
  // Running out of codes is only fine once every pixel has been reached: on
  // the last row's end, or past the bottom by a move.
  const bool completa = fim_da_imagem || y >= altura || (y + 1 == altura && x >= largura);
  if (!completa) return falha_pixels("the file ends before the last row of pixels");
  preparar_ate(altura);
  return d;
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_bmp(std::span<const std::uint8_t> b) {
  if (b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return falha_formato("file too large");
  if (const auto c = compressao_bmp(b); c && (*c == kRle8 || *c == kRle4)) return decodificar_rle(b, *c);
  const int n_bytes = static_cast<int>(b.size());
  int largura = 0, altura = 0, canais = 0;
  if (!stbi_info_from_memory(b.data(), n_bytes, &largura, &altura, &canais))
    return falha_formato(stbi_failure_reason());
  const auto n = cabe(static_cast<std::uint32_t>(largura), static_cast<std::uint32_t>(altura),
                      static_cast<std::uint64_t>(std::max(canais, 1)));
  if (!n) return falha_formato(texto_orcamento(static_cast<std::uint32_t>(largura), static_cast<std::uint32_t>(altura)));
  if (bmp_truncado(b)) return falha_pixels("the file ends before the last row of pixels");
  std::uint8_t* p = stbi_load_from_memory(b.data(), n_bytes, &largura, &altura, &canais, 0);
  if (!p) return falha_pixels(stbi_failure_reason());
  Decodificada d;
  d.dados = Memoria(p, &std::free);  // stb allocates with malloc
  d.largura = static_cast<std::uint32_t>(largura);
  d.altura = static_cast<std::uint32_t>(altura);
  d.canais = static_cast<std::uint32_t>(canais);
  d.cinza = canais <= 2;
  d.alfa = (canais == 2 || canais == 4) ? canais - 1 : -1;
  d.passo = static_cast<std::size_t>(d.largura) * d.canais;
  return d;
}

}  // namespace restauro::interno
