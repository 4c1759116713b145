// libFuzzer target: any bytes given to abrir_foto or abrir_miniatura must come back as a photo or
// as an error message, never as a crash, a leak or an exit; and decoding them
// must stay within the decode budget plus the decoder's working memory (the
// run's -malloc_limit_mb and -rss_limit_mb hold that to twice the budget).
//
// The engine image takes 12 bytes a pixel, so a valid picture near the budget
// (a 16384 x 16384 bilevel page, say) needs gigabytes once converted: that is
// the picture's size, not a bomb. Each input is therefore decoded first on
// its own, and goes through the whole of abrir_foto only when its engine
// image fits in the budget too.
#include <cstddef>
#include <cstdint>
#include <algorithm>

#include "restauro/imagem.hpp"
#include "restauro/imagem/interno.hpp"

namespace {

using namespace restauro::interno;
using Decodificador = std::expected<Decodificada, Falha> (*)(std::span<const std::uint8_t>);

Decodificador decodificador(std::span<const std::uint8_t> b) {
  const auto formato = reconhecer(b.first(std::min<std::size_t>(b.size(), 16)));
  if (!formato) return nullptr;
  switch (*formato) {
    case Formato::jpeg: return [](std::span<const std::uint8_t> d) { return decodificar_jpeg(d); };
    case Formato::png: return decodificar_png;
    case Formato::tiff: return decodificar_tiff;
    case Formato::webp: return [](std::span<const std::uint8_t> d) { return decodificar_webp(d); };
    case Formato::bmp: break;
  }
  return decodificar_bmp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
  const std::span<const std::uint8_t> bytes(dados, n);
  if (const Decodificador d = decodificador(bytes)) {
    const auto r = d(bytes);
    if (!r) return 0;
    if (r->largura == 0 || r->altura == 0 || !r->dados) __builtin_trap();  // success without a picture
    // Touch both ends of the decoded rows.
    volatile std::uint8_t a = r->dados.get()[0];
    volatile std::uint8_t z = r->dados.get()[r->passo * (r->altura - 1)];
    (void)a;
    (void)z;
    if (static_cast<std::uint64_t>(r->largura) * r->altura * 3 * sizeof(float) > ORCAMENTO) return 0;
  }
  // Touch both ends so a short buffer shows up under the sanitizer.
  auto tocar = [](const restauro::Imagem& im) {
    if (im.dados.empty()) return;
    volatile float a = im.dados.front();
    volatile float b = im.dados.back();
    (void)a;
    (void)b;
  };
  if (const auto r = restauro::abrir_foto(bytes)) tocar(r->imagem);
  // The thumbnail path decodes JPEG and WebP at reduced scale.
  if (const auto r = restauro::abrir_miniatura(bytes, restauro::LADO_MINIATURA)) tocar(r->imagem);
  return 0;
}
