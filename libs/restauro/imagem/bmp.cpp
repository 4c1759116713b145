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
// compression code other than RLE for raw rows; refuse when those rows do not
// fit in the file.
bool bmp_truncado(std::span<const std::uint8_t> b) {
  if (b.size() < 26) return true;
  const std::uint64_t inicio = le32(&b[10]);
  const std::uint32_t cab = le32(&b[14]);
  std::uint64_t largura = 0, altura = 0, bits = 0, compressao = 0;
  if (cab == 12) {
    largura = le16(&b[18]);
    altura = le16(&b[20]);
    bits = le16(&b[24]);
  } else {
    if (b.size() < 34) return true;
    largura = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(&b[18])))));
    altura = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(&b[22])))));
    bits = le16(&b[28]);
    compressao = le32(&b[30]);
  }
  // RLE, or a sample size it does not read: the decoder refuses these itself.
  if (compressao == 1 || compressao == 2 || bits > 32) return false;
  const std::uint64_t linha = (largura * bits + 31) / 32 * 4;
  return inicio + linha * altura > b.size();
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_bmp(std::span<const std::uint8_t> b) {
  if (b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return falha_formato("file too large");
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
