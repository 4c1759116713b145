#include "restauro/imagem/interno.hpp"

#include <webp/decode.h>


namespace restauro::interno {
namespace {

const char* texto_webp(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_webp(std::span<const std::uint8_t> b) {
  WebPDecoderConfig cfg;
  if (!WebPInitDecoderConfig(&cfg)) return falha_formato("incompatible libwebp");
  VP8StatusCode s = WebPGetFeatures(b.data(), b.size(), &cfg.input);
  if (s != VP8_STATUS_OK) return falha_formato(texto_webp(s));
  const std::uint32_t canais = cfg.input.has_alpha ? 4 : 3;
  const auto n = cabe(static_cast<std::uint32_t>(cfg.input.width), static_cast<std::uint32_t>(cfg.input.height), canais);
  if (!n) return falha_formato(texto_orcamento(static_cast<std::uint32_t>(cfg.input.width),
                                               static_cast<std::uint32_t>(cfg.input.height)));
  Decodificada d;
  d.largura = static_cast<std::uint32_t>(cfg.input.width);
  d.altura = static_cast<std::uint32_t>(cfg.input.height);
  d.canais = canais;
  d.alfa = canais == 4 ? 3 : -1;
  d.passo = static_cast<std::size_t>(d.largura) * canais;
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");
  cfg.output.colorspace = canais == 4 ? MODE_RGBA : MODE_RGB;
  cfg.output.is_external_memory = 1;
  cfg.output.u.RGBA.rgba = d.dados.get();
  cfg.output.u.RGBA.stride = static_cast<int>(d.passo);
  cfg.output.u.RGBA.size = *n;
  s = WebPDecode(b.data(), b.size(), &cfg);
  WebPFreeDecBuffer(&cfg.output);
  if (s != VP8_STATUS_OK) return falha_pixels(texto_webp(s));
  return d;
}

}  // namespace restauro::interno
