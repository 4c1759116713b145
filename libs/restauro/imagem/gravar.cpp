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

namespace {

// Values [ini, fim) of `origem` as bytes into `destino`, on all cores.
void converter(const Imagem& origem, std::size_t ini_linha, std::size_t fim_linha, std::uint8_t* destino) {
  const std::size_t linha = static_cast<std::size_t>(origem.largura) * 3;
  nucleo::paralelo(
      fim_linha - ini_linha,
      [&](std::size_t ini, std::size_t fim) {
        const float* s = origem.dados.data() + (ini_linha + ini) * linha;
        std::uint8_t* d = destino + ini * linha;
        const std::size_t n = (fim - ini) * linha;
        // Blocks of a fixed length, which the compiler vectorises at -O2.
        constexpr std::size_t BLOCO = 32;
        std::size_t i = 0;
        for (; i + BLOCO <= n; i += BLOCO)
          for (std::size_t k = 0; k < BLOCO; ++k) d[i + k] = para_byte(s[i + k]);
        for (; i < n; ++i) d[i] = para_byte(s[i]);
      },
      grao_linhas(linha));
}

// The rows of an engine image as 8-bit RGB for an encoder, converted a band
// at a time (on all cores) into one small buffer, so that no 8-bit copy of
// the whole picture is ever made.
class LinhasConvertidas {
 public:
  explicit LinhasConvertidas(const Imagem& imagem)
      : imagem_(imagem),
        linha_(static_cast<std::size_t>(imagem.largura) * 3),
        faixa_(std::max<std::size_t>(
            1, std::min<std::size_t>(imagem.altura, BYTES_FAIXA / std::max<std::size_t>(linha_, 1)))),
        buffer_(faixa_ * linha_) {}

  const std::uint8_t* operator()(std::uint32_t y) {
    if (y < ini_ || y >= ini_ + faixa_ || !pronta_) {
      ini_ = y;
      converter(imagem_, y, std::min<std::size_t>(imagem_.altura, y + faixa_), buffer_.data());
      pronta_ = true;
    }
    return buffer_.data() + (y - ini_) * linha_;
  }

 private:
  // Enough rows to keep every core busy, few enough to stay small beside
  // the image: 4 MiB, or one row when a row is longer.
  static constexpr std::size_t BYTES_FAIXA = 4u << 20;
  const Imagem& imagem_;
  std::size_t linha_;
  std::size_t faixa_;
  std::vector<std::uint8_t> buffer_;
  std::size_t ini_ = 0;
  bool pronta_ = false;
};

}  // namespace

Imagem8 para_rgb8(const Imagem& imagem) {
  Imagem8 r;
  r.largura = imagem.largura;
  r.altura = imagem.altura;
  r.dados.resize(imagem.dados.size());
  converter(imagem, 0, imagem.altura, r.dados.data());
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
  std::vector<std::vector<std::uint8_t>> segmentos;
  if (data) segmentos.push_back(segmento_exif(*data));
  if (xmp) segmentos.push_back(segmento_xmp(*xmp));
  LinhasConvertidas convertidas(imagem);
  const LinhasRgb8 linhas = std::ref(convertidas);
  return codificar_jpeg(&linhas, imagem.largura, imagem.altura, qualidade, segmentos);
}

std::expected<std::vector<std::uint8_t>, std::string> montar_png(const Imagem& imagem, std::string_view xmp,
                                                                 const std::optional<DataHora>& data) {
  if (imagem.vazia()) {
    auto r = codificar_png(imagem.largura, imagem.altura, [](std::uint32_t) { return nullptr; });
    if (r) return std::unexpected(fmt::format("a PNG cannot hold {} x {} pixels", imagem.largura, imagem.altura));
    return std::unexpected(r.error());
  }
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

  // The date as in a JPEG's EXIF segment, without its "Exif" header.
  const std::vector<std::uint8_t> exif = data ? bloco_exif(*data) : std::vector<std::uint8_t>();
  LinhasConvertidas convertidas(imagem);
  return codificar_png(imagem.largura, imagem.altura, std::ref(convertidas), pedaco, exif);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> gravar_jpeg(const Imagem& imagem, std::uint8_t qualidade,
                                                                  std::optional<std::string_view> xmp,
                                                                  const std::optional<DataHora>& data) {
  return sem_excecao([&] { return montar_jpeg(imagem, qualidade, xmp, data); });
}

std::expected<std::vector<std::uint8_t>, std::string> gravar_png(const Imagem& imagem, std::string_view xmp,
                                                                 const std::optional<DataHora>& data) {
  return sem_excecao([&] { return montar_png(imagem, xmp, data); });
}

std::expected<std::vector<std::uint8_t>, std::string> gerar_miniatura(const Imagem& imagem) {
  return gravar_jpeg(reduzir(imagem, LADO_MINIATURA), 85, std::nullopt, std::nullopt);
}

}  // namespace restauro
