#include "restauro/imagem/interno.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace restauro::interno {
namespace {

struct ContextoTiff {
  std::span<const std::uint8_t> entrada;
  std::uint64_t pos = 0;
  std::string erro;
};

tsize_t tiff_ler(thandle_t h, tdata_t destino, tsize_t n) {
  auto* c = static_cast<ContextoTiff*>(h);
  if (n <= 0 || c->pos >= c->entrada.size()) return 0;
  const auto m = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), c->entrada.size() - c->pos);
  std::memcpy(destino, c->entrada.data() + c->pos, m);
  c->pos += m;
  return static_cast<tsize_t>(m);
}
tsize_t tiff_escrever(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t tiff_buscar(thandle_t h, toff_t off, int origem) {
  auto* c = static_cast<ContextoTiff*>(h);
  std::uint64_t base = 0;
  if (origem == SEEK_CUR) base = c->pos;
  else if (origem == SEEK_END) base = c->entrada.size();
  else if (origem != SEEK_SET) return static_cast<toff_t>(-1);
  if (off > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  c->pos = base + off;
  return c->pos;
}
int tiff_fechar(thandle_t) { return 0; }
toff_t tiff_tamanho(thandle_t h) { return static_cast<ContextoTiff*>(h)->entrada.size(); }
int tiff_mapear(thandle_t h, tdata_t* base, toff_t* tamanho) {
  auto* c = static_cast<ContextoTiff*>(h);
  // Read-only mode: libtiff never writes through the mapping.
  *base = const_cast<std::uint8_t*>(c->entrada.data());
  *tamanho = c->entrada.size();
  return 1;
}
void tiff_desmapear(thandle_t, tdata_t, toff_t) {}
int tiff_erro(TIFF*, void* ud, const char* modulo, const char* formato, va_list args) {
  auto* c = static_cast<ContextoTiff*>(ud);
  char msg[512];
  std::vsnprintf(msg, sizeof msg, formato, args);
  if (c->erro.empty()) c->erro = modulo && *modulo ? fmt::format("{}: {}", modulo, msg) : std::string(msg);
  return 1;
}
int tiff_aviso(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Tiff {
  TIFF* t = nullptr;
  ~Tiff() {
    if (t) TIFFClose(t);
  }
};

std::string razao_tiff(ContextoTiff& c, const char* alternativa) {
  return c.erro.empty() ? std::string(alternativa) : std::exchange(c.erro, {});
}

// Every layout libtiff knows, through its 8-bit RGBA reader (palette,
// bilevel, YCbCr, CMYK, separate planes...). Colour comes premultiplied.
std::expected<Decodificada, Falha> tiff_rgba(TIFF* t, ContextoTiff& ctx) {
  char emsg[1024] = {};
  if (!TIFFRGBAImageOK(t, emsg)) return falha_formato(emsg);
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageBegin(&img, t, 0, emsg)) return falha_formato(emsg);
  img.req_orientation = img.orientation;  // rows as stored; the EXIF orientation turns them later
  const auto n = cabe(img.width, img.height, 4);
  if (!n) {
    const auto w = img.width, h = img.height;
    TIFFRGBAImageEnd(&img);
    return falha_formato(texto_orcamento(w, h));
  }
  Decodificada d;
  d.largura = img.width;
  d.altura = img.height;
  d.canais = 4;
  d.alfa = 3;
  d.alfa_associado = true;
  d.passo = static_cast<std::size_t>(d.largura) * 4;
  d.dados = reservar(*n);
  if (!d.dados) {
    TIFFRGBAImageEnd(&img);
    return falha_pixels("out of memory");
  }
  const int ok = TIFFRGBAImageGet(&img, reinterpret_cast<std::uint32_t*>(d.dados.get()), d.largura, d.altura);
  TIFFRGBAImageEnd(&img);
  if (!ok) return falha_pixels(razao_tiff(ctx, "the pixels could not be read"));
  if constexpr (std::endian::native == std::endian::big) {
    // The raster holds ABGR words; bring them to R, G, B, A bytes.
    auto* p = reinterpret_cast<std::uint32_t*>(d.dados.get());
    for (std::size_t i = 0; i < static_cast<std::size_t>(d.largura) * d.altura; ++i) p[i] = __builtin_bswap32(p[i]);
  }
  return d;
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_tiff(std::span<const std::uint8_t> b) {
  ContextoTiff ctx;
  ctx.entrada = b;
  TIFFOpenOptions* opcoes = TIFFOpenOptionsAlloc();
  if (!opcoes) return falha_formato("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(opcoes, tiff_erro, &ctx);
  TIFFOpenOptionsSetWarningHandlerExtR(opcoes, tiff_aviso, &ctx);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opcoes, static_cast<tmsize_t>(kOrcamento));
  Tiff tiff;
  tiff.t = TIFFClientOpenExt("foto", "r", &ctx, tiff_ler, tiff_escrever, tiff_buscar, tiff_fechar, tiff_tamanho,
                             tiff_mapear, tiff_desmapear, opcoes);
  TIFFOpenOptionsFree(opcoes);
  if (!tiff.t) return falha_formato(razao_tiff(ctx, "not a readable TIFF file"));
  TIFF* t = tiff.t;

  std::uint32_t largura = 0, altura = 0;
  std::uint16_t spp = 1, bits = 1, formato = SAMPLEFORMAT_UINT, foto = 0, planar = PLANARCONFIG_CONTIG;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &largura) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &altura))
    return falha_formato(razao_tiff(ctx, "the image size is missing"));
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &formato);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const bool tem_foto = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &foto);
  std::uint16_t n_extras = 0;
  std::uint16_t* extras = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &n_extras, &extras);

  const bool cinza = foto == PHOTOMETRIC_MINISBLACK || foto == PHOTOMETRIC_MINISWHITE;
  const std::uint32_t cor = cinza ? 1 : 3;
  const bool amostra_ok = ((bits == 8 || bits == 16) && formato == SAMPLEFORMAT_UINT) ||
                          (bits == 32 && formato == SAMPLEFORMAT_IEEEFP);
  const bool nativo = tem_foto && (cinza || foto == PHOTOMETRIC_RGB) && planar == PLANARCONFIG_CONTIG &&
                      amostra_ok && spp >= cor;
  if (!nativo) return tiff_rgba(t, ctx);

  const std::uint32_t bytes = bits / 8;
  const auto n = cabe(largura, altura, static_cast<std::uint64_t>(spp) * bytes);
  if (!n) return falha_formato(texto_orcamento(largura, altura));
  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = spp;
  d.cinza = cinza;
  d.inverter = foto == PHOTOMETRIC_MINISWHITE;
  d.tipo = bits == 8 ? Amostra::u8 : bits == 16 ? Amostra::u16 : Amostra::f32;
  d.passo = static_cast<std::size_t>(largura) * spp * bytes;
  if (spp > cor) {
    // The first extra sample is the alpha, as libtiff's own reader takes it.
    const std::uint16_t tipo = n_extras > 0 && extras ? extras[0] : EXTRASAMPLE_ASSOCALPHA;
    if (tipo == EXTRASAMPLE_ASSOCALPHA || tipo == EXTRASAMPLE_UNASSALPHA) {
      d.alfa = static_cast<int>(cor);
      d.alfa_associado = tipo == EXTRASAMPLE_ASSOCALPHA;
    }
  }
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");

  if (TIFFIsTiled(t)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tam = TIFFTileSize(t);
    if (tw == 0 || th == 0 || tam <= 0 ||
        static_cast<std::uint64_t>(tam) < static_cast<std::uint64_t>(tw) * th * spp * bytes)
      return falha_pixels(razao_tiff(ctx, "bad tile layout"));
    Memoria ladrilho = reservar(static_cast<std::size_t>(tam));
    if (!ladrilho) return falha_pixels("out of memory");
    const std::size_t px = static_cast<std::size_t>(spp) * bytes;
    for (std::uint32_t y0 = 0; y0 < altura; y0 += th)
      for (std::uint32_t x0 = 0; x0 < largura; x0 += tw) {
        if (TIFFReadTile(t, ladrilho.get(), x0, y0, 0, 0) < 0)
          return falha_pixels(razao_tiff(ctx, "a tile could not be read"));
        const std::uint32_t lw = std::min(tw, largura - x0), lh = std::min(th, altura - y0);
        for (std::uint32_t y = 0; y < lh; ++y)
          std::memcpy(d.dados.get() + (y0 + y) * d.passo + x0 * px,
                      ladrilho.get() + static_cast<std::size_t>(y) * tw * px, lw * px);
      }
  } else {
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(t)) != d.passo)
      return falha_pixels(razao_tiff(ctx, "bad row size"));
    for (std::uint32_t y = 0; y < altura; ++y)
      if (TIFFReadScanline(t, d.dados.get() + y * d.passo, y, 0) < 0)
        return falha_pixels(razao_tiff(ctx, "a row could not be read"));
  }
  return d;
}

}  // namespace restauro::interno
