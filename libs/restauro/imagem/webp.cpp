#include "restauro/imagem/interno.hpp"
#include "restauro/imagem/perfil.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cmath>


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

// The ICCP chunk of an extended file, where the file holds it; empty
// without one, or when it is larger than any real profile.
std::span<const std::uint8_t> perfil_webp(std::span<const std::uint8_t> b) {
  const WebPData dados{b.data(), b.size()};
  WebPDemuxer* demux = WebPDemux(&dados);
  if (!demux) return {};
  std::span<const std::uint8_t> r;
  WebPChunkIterator it;
  if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &it)) {
    if (it.chunk.size <= MAX_PERFIL) r = {it.chunk.bytes, it.chunk.size};  // within `b`: the demuxer copies nothing
    WebPDemuxReleaseChunkIterator(&it);
  }
  WebPDemuxDelete(demux);
  return r;
}

// Decodes the file fed to libwebp's incremental decoder a slice at a time,
// so that a cancelled open stops between slices (`cancelada` then set).
VP8StatusCode decodificar_em_fatias(std::span<const std::uint8_t> b, WebPDecoderConfig& cfg, bool& cancelada) {
  constexpr std::size_t FATIA = 64u << 10;
  WebPIDecoder* dec = WebPIDecode(nullptr, 0, &cfg);
  if (!dec) return VP8_STATUS_OUT_OF_MEMORY;
  VP8StatusCode s = VP8_STATUS_SUSPENDED;
  for (std::size_t feito = 0; s == VP8_STATUS_SUSPENDED && feito < b.size();) {
    if ((cancelada = cancelado())) break;
    feito = std::min(b.size(), feito + FATIA);
    s = WebPIUpdate(dec, b.data(), feito);
  }
  WebPIDelete(dec);
  return s == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : s;
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_webp(std::span<const std::uint8_t> b, std::uint32_t lado_minimo) {
  WebPDecoderConfig cfg;
  if (!WebPInitDecoderConfig(&cfg)) return falha_formato("incompatible libwebp");
  VP8StatusCode s = WebPGetFeatures(b.data(), b.size(), &cfg.input);
  if (s != VP8_STATUS_OK) return falha_formato(texto_webp(s));
  if (cfg.input.width <= 0 || cfg.input.height <= 0) return falha_formato("bad image size");
  const std::uint32_t canais = cfg.input.has_alpha ? 4 : 3;
  const auto largura = static_cast<std::uint32_t>(cfg.input.width);
  const auto altura = static_cast<std::uint32_t>(cfg.input.height);
  // The budget counts the whole picture, whatever the scale it is decoded at.
  if (!cabe_sem_reservar(largura, altura, canais)) return falha_formato(texto_orcamento(largura, altura));
  std::uint32_t w = largura, h = altura;
  const std::uint32_t maior = std::max(largura, altura);
  if (lado_minimo > 0 && maior > lado_minimo) {
    // Scaled decoding: the longer side becomes lado_minimo.
    const double r = static_cast<double>(lado_minimo) / maior;
    w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(largura * r)));
    h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(altura * r)));
    cfg.options.use_scaling = 1;
    cfg.options.scaled_width = static_cast<int>(w);
    cfg.options.scaled_height = static_cast<int>(h);
  }
  // libwebp holds a lossless picture whole as ARGB (and a lossy picture's
  // alpha whole as one plane) at full size, whatever the output scale.
  const std::span<const std::uint8_t> icc = perfil_webp(b);
  reservar_perfil(icc.size());
  const std::uint64_t pixels = static_cast<std::uint64_t>(largura) * altura;
  reservar_trabalho((cfg.input.format == 2 ? 4 * pixels : cfg.input.has_alpha ? pixels : 0) + (1u << 20));
  const auto n = cabe(w, h, canais);
  if (!n) return falha_formato(texto_orcamento(largura, altura));
  Decodificada d;
  d.largura = w;
  d.altura = h;
  d.largura_inteira = largura;
  d.altura_inteira = altura;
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
  bool cancelada = false;
  s = decodificar_em_fatias(b, cfg, cancelada);
  WebPFreeDecBuffer(&cfg.output);
  if (cancelada) return falha_cancelada();
  if (s != VP8_STATUS_OK) return falha_pixels(texto_webp(s));
  d.perfil.assign(icc.begin(), icc.end());
  return d;
}

}  // namespace restauro::interno
