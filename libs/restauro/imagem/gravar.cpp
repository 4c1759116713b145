#include "restauro/imagem/interno.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jpeglib.h>
#include <zlib.h>

#include "nucleo/paralelo.hpp"

namespace restauro {

using namespace interno;

namespace {

// Clamped to 0..1 (NaN to 0) by selects, then rounded half away from zero on
// the exact product: in double, v x 255 and the added half are exact (a float
// in 0..1 times 255 needs at most 41 bits), so truncating rounds correctly;
// in float, 0.49999997 + 0.5 would round up to 1.
inline std::uint8_t para_byte(float v) {
  const float baixo = v > 0.0f ? v : 0.0f;
  const float limitado = baixo < 1.0f ? baixo : 1.0f;
  return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(limitado) * 255.0 + 0.5));
}

}  // namespace

Imagem8 para_rgb8(const Imagem& imagem) {
  Imagem8 r;
  r.largura = imagem.largura;
  r.altura = imagem.altura;
  r.dados.resize(imagem.dados.size());
  const std::size_t linha = static_cast<std::size_t>(imagem.largura) * 3;
  nucleo::paralelo(
      imagem.altura,
      [&](std::size_t ini, std::size_t fim) {
        const float* s = imagem.dados.data() + ini * linha;
        std::uint8_t* d = r.dados.data() + ini * linha;
        const std::size_t n = (fim - ini) * linha;
        // Blocks of a fixed length, which the compiler vectorises at -O2.
        constexpr std::size_t BLOCO = 32;
        std::size_t i = 0;
        for (; i + BLOCO <= n; i += BLOCO)
          for (std::size_t k = 0; k < BLOCO; ++k) d[i + k] = para_byte(s[i + k]);
        for (; i < n; ++i) d[i] = para_byte(s[i]);
      },
      grao_linhas(linha));
  return r;
}

namespace {

// Runs `f`, turning memory exhaustion into a failure value.
template <typename F>
std::expected<std::vector<std::uint8_t>, std::string> sem_excecao(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

std::expected<std::vector<std::uint8_t>, std::string> montar_jpeg(const Imagem& imagem, std::uint8_t qualidade,
                                                                  std::optional<std::string_view> xmp,
                                                                  const std::optional<DataHora>& data) {
  if (imagem.vazia() || imagem.largura > JPEG_MAX_DIMENSION || imagem.altura > JPEG_MAX_DIMENSION) {
    // The encoder says why in its own words, before touching any pixel.
    auto r = codificar_jpeg(nullptr, imagem.largura, imagem.altura, qualidade);
    if (r) return std::unexpected(fmt::format("a JPEG cannot hold {} x {} pixels", imagem.largura, imagem.altura));
    return std::unexpected(r.error());
  }
  if (xmp && xmp->size() > MAX_XMP_JPEG)
    return std::unexpected(fmt::format("the XMP packet of {} bytes does not fit in a JPEG segment (at most {})",
                                       xmp->size(), MAX_XMP_JPEG));
  const Imagem8 rgb = para_rgb8(imagem);
  auto codificado = codificar_jpeg(rgb.dados.data(), rgb.largura, rgb.altura, qualidade);
  if (!codificado) return std::unexpected(std::move(codificado.error()));
  std::vector<std::uint8_t>& enc = *codificado;
  if (!data && !xmp) return enc;

  std::vector<std::uint8_t> inserir;
  if (data) inserir = segmento_exif(*data);
  if (xmp) {
    const auto s = segmento_xmp(*xmp);
    inserir.insert(inserir.end(), s.begin(), s.end());
  }
  std::size_t ponto = 2;
  if (enc.size() >= 7 && enc[2] == 0xFF && enc[3] == 0xE0)
    ponto = 4 + (static_cast<std::size_t>(enc[4]) << 8 | enc[5]);
  ponto = std::min(ponto, enc.size());
  std::vector<std::uint8_t> r;
  r.reserve(enc.size() + inserir.size());
  r.insert(r.end(), enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(ponto));
  r.insert(r.end(), inserir.begin(), inserir.end());
  r.insert(r.end(), enc.begin() + static_cast<std::ptrdiff_t>(ponto), enc.end());
  return r;
}

std::expected<std::vector<std::uint8_t>, std::string> montar_png(const Imagem& imagem, std::string_view xmp) {
  if (imagem.vazia()) {
    Imagem8 vazia;
    vazia.largura = imagem.largura;
    vazia.altura = imagem.altura;
    auto r = codificar_png(vazia);
    if (r) return std::unexpected(fmt::format("a PNG cannot hold {} x {} pixels", imagem.largura, imagem.altura));
    return std::unexpected(r.error());
  }
  auto codificado = codificar_png(para_rgb8(imagem));
  if (!codificado) return std::unexpected(std::move(codificado.error()));
  if (codificado->size() < 33) return std::unexpected(std::string("libpng wrote no header"));
  const std::vector<std::uint8_t>& enc = *codificado;

  // iTXt: keyword, NUL, uncompressed, method 0, empty language and
  // translated keyword, then the packet.
  std::vector<std::uint8_t> pedaco;
  pedaco.reserve(xmp.size() + 34);
  por_be32(pedaco, static_cast<std::uint32_t>(22 + xmp.size()));
  por_texto(pedaco, "iTXt");
  por_texto(pedaco, std::string_view("XML:com.adobe.xmp\0\0\0\0\0", 22));
  por_texto(pedaco, xmp);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, pedaco.data() + 4, pedaco.size() - 4);
  por_be32(pedaco, static_cast<std::uint32_t>(crc));

  std::vector<std::uint8_t> r;
  r.reserve(enc.size() + pedaco.size());
  r.insert(r.end(), enc.begin(), enc.begin() + 33);
  r.insert(r.end(), pedaco.begin(), pedaco.end());
  r.insert(r.end(), enc.begin() + 33, enc.end());
  return r;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> gravar_jpeg(const Imagem& imagem, std::uint8_t qualidade,
                                                                  std::optional<std::string_view> xmp,
                                                                  const std::optional<DataHora>& data) {
  return sem_excecao([&] { return montar_jpeg(imagem, qualidade, xmp, data); });
}

std::expected<std::vector<std::uint8_t>, std::string> gravar_png(const Imagem& imagem, std::string_view xmp) {
  return sem_excecao([&] { return montar_png(imagem, xmp); });
}

std::expected<std::vector<std::uint8_t>, std::string> gerar_miniatura(const Imagem& imagem) {
  return gravar_jpeg(reduzir(imagem, LADO_MINIATURA), 85, std::nullopt, std::nullopt);
}

}  // namespace restauro
