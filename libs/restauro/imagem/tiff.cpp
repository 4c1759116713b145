#include "restauro/imagem/interno.hpp"
#include "restauro/imagem/perfil.hpp"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>

namespace restauro::interno {
namespace {

struct ContextoTiff {
  std::span<const std::uint8_t> entrada;
  std::uint64_t pos = 0;
  std::string erro;
  int erros = 0;         // errors reported, some by codecs that then go on (the fax codecs' bad codes)
  bool cortado = false;  // a codec met the end of its data early
  // Where the first directory's profile entry has its type, when the
  // profile is too large to be read: libtiff is handed a type it refuses
  // there (0) and ignores the tag, instead of reading it whole.
  std::optional<std::uint64_t> remendo;
};

// The remendo's bytes over [pos, pos + n) of what libtiff reads.
void remendar(const ContextoTiff& c, std::uint8_t* destino, std::uint64_t pos, std::uint64_t n) {
  if (!c.remendo) return;
  for (std::uint64_t i = *c.remendo; i < *c.remendo + 2; ++i)
    if (i >= pos && i < pos + n) destino[i - pos] = 0;
}

tsize_t tiff_ler(thandle_t h, tdata_t destino, tsize_t n) {
  auto* c = static_cast<ContextoTiff*>(h);
  if (n <= 0 || c->pos >= c->entrada.size()) return 0;
  const auto m = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), c->entrada.size() - c->pos);
  std::memcpy(destino, c->entrada.data() + c->pos, m);
  remendar(*c, static_cast<std::uint8_t*>(destino), c->pos, m);
  c->pos += m;
  return static_cast<tsize_t>(m);
}
tsize_t tiff_escrever(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t tiff_buscar(thandle_t h, toff_t off, int origem) {
  auto* c = static_cast<ContextoTiff*>(h);
  std::uint64_t base = 0;
  if (origem == SEEK_CUR)
    base = c->pos;
  else if (origem == SEEK_END)
    base = c->entrada.size();
  else if (origem != SEEK_SET)
    return static_cast<toff_t>(-1);
  if (off > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  c->pos = base + off;
  return c->pos;
}
int tiff_fechar(thandle_t) { return 0; }
toff_t tiff_tamanho(thandle_t h) { return static_cast<ContextoTiff*>(h)->entrada.size(); }
int tiff_mapear(thandle_t h, tdata_t* base, toff_t* tamanho) {
  auto* c = static_cast<ContextoTiff*>(h);
  if (c->remendo) return 0;  // read through tiff_ler, which mends the entry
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
  ++c->erros;
  if (c->erro.empty()) c->erro = modulo && *modulo ? fmt::format("{}: {}", modulo, msg) : std::string(msg);
  return 1;
}
// Warnings pass, but for damaged pixels: the fax codecs only warn of a strip
// or a row that ends early ("Premature EOF/EOL", "Line length mismatch"), the
// JPEG codec of data that ends early ("Premature end"), and they fill the
// rest with white or grey; such a file fails like any other damaged one.
int tiff_aviso(TIFF*, void* ud, const char* modulo, const char* formato, va_list args) {
  auto* c = static_cast<ContextoTiff*>(ud);
  char msg[512];
  std::vsnprintf(msg, sizeof msg, formato, args);
  if (std::strstr(msg, "Premature") || std::strstr(msg, "Line length mismatch")) {
    c->cortado = true;
    if (c->erro.empty()) c->erro = modulo && *modulo ? fmt::format("{}: {}", modulo, msg) : std::string(msg);
  }
  return 1;
}

struct Tiff {
  TIFF* t = nullptr;
  ~Tiff() {
    if (t) TIFFClose(t);
  }
};

std::string razao_tiff(ContextoTiff& c, const char* alternativa) {
  return c.erro.empty() ? std::string(alternativa) : std::exchange(c.erro, {});
}

std::string texto_ladrilho(std::uint32_t largura, std::uint32_t altura) {
  return fmt::format("a tile of {} x {} pixels would need more than the {} bytes allowed", largura, altura,
                     ORCAMENTO);
}

// What ler_linhas holds besides the picture: one tile, or one row. A tile
// larger than the whole budget is refused here, from the header, before
// anything is allocated for it.
std::expected<std::uint64_t, Falha> buffer_de_linhas(TIFF* t, ContextoTiff& ctx, std::uint32_t largura,
                                                     std::uint32_t amostras, std::uint32_t bits) {
  if (!TIFFIsTiled(t)) return (static_cast<std::uint64_t>(largura) * amostras * bits + 7) / 8;
  std::uint32_t tw = 0, th = 0;
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
  const std::uint64_t tam = TIFFTileSize64(t);
  if (tw == 0 || th == 0 || tam == 0) return falha_formato(razao_tiff(ctx, "bad tile layout"));
  if (tam > ORCAMENTO) return falha_formato(texto_ladrilho(tw, th));
  return tam;
}

// Rows of one plane (of every sample, when they are contiguous) exactly as the
// file holds them, top to bottom: `usar(y, x0, n, fonte)` gets n pixels of
// row y starting at column x0. Strips come a row at a time, tiles a tile row
// at a time, so nothing beyond one strip or tile is held besides the picture.
// A codec that reports an error or an early end fails the read even when it
// hands the row back as read. The buffer is the one buffer_de_linhas
// counted. A cancelled open stops between tile rows or rows.
template <typename F>
std::expected<void, Falha> ler_linhas(TIFF* t, ContextoTiff& ctx, std::uint32_t largura, std::uint32_t altura,
                                      std::uint16_t plano, std::uint32_t amostras, std::uint32_t bits, F&& usar) {
  const auto bytes_de = [&](std::uint64_t pixels) { return (pixels * amostras * bits + 7) / 8; };
  ctx.erro.clear();
  const int antes = ctx.erros;
  const auto danificado = [&] { return ctx.cortado || ctx.erros > antes; };
  if (TIFFIsTiled(t)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tam = TIFFTileSize(t);
    const std::uint64_t linha = bytes_de(tw);
    // Tiles must start on a byte: their width times the bits of a pixel fills whole bytes.
    if (tw == 0 || th == 0 || tam <= 0 || static_cast<std::uint64_t>(tam) < linha * th ||
        (static_cast<std::uint64_t>(tw) * amostras * bits) % 8 != 0)
      return std::unexpected(Falha{false, razao_tiff(ctx, "bad tile layout")});
    Memoria ladrilho = reservar(static_cast<std::size_t>(tam));
    if (!ladrilho) return std::unexpected(Falha{false, "out of memory"});
    for (std::uint32_t y0 = 0; y0 < altura; y0 += th) {
      for (std::uint32_t x0 = 0; x0 < largura; x0 += tw) {
        if (cancelado()) return falha_cancelada();
        if (TIFFReadTile(t, ladrilho.get(), x0, y0, 0, plano) < 0 || danificado())
          return std::unexpected(Falha{false, razao_tiff(ctx, "a tile could not be read")});
        const std::uint32_t lw = std::min(tw, largura - x0), lh = std::min(th, altura - y0);
        for (std::uint32_t y = 0; y < lh; ++y) usar(y0 + y, x0, lw, ladrilho.get() + y * linha);
      }
    }
    return {};
  }
  const std::uint64_t linha = bytes_de(largura);
  if (static_cast<std::uint64_t>(TIFFScanlineSize64(t)) != linha)
    return std::unexpected(Falha{false, razao_tiff(ctx, "bad row size")});
  Memoria buf = reservar(static_cast<std::size_t>(linha));
  if (!buf) return std::unexpected(Falha{false, "out of memory"});
  for (std::uint32_t y = 0; y < altura; ++y) {
    if (y % 256 == 0 && cancelado()) return falha_cancelada();
    if (TIFFReadScanline(t, buf.get(), y, plano) < 0 || danificado())
      return std::unexpected(Falha{false, razao_tiff(ctx, "a row could not be read")});
    usar(y, 0, largura, buf.get());
  }
  return {};
}

// Sample k of a row of `bits`-bit samples packed from the high bit down.
inline std::uint32_t amostra_compacta(const std::uint8_t* fonte, std::uint32_t k, std::uint32_t bits) {
  const std::uint64_t bit = static_cast<std::uint64_t>(k) * bits;
  return static_cast<std::uint32_t>(fonte[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Grey of 1, 2 or 4 bits (bilevel scans, fax): one byte per pixel.
std::expected<Decodificada, Falha> tiff_cinza_baixo(TIFF* t, ContextoTiff& ctx, std::uint32_t largura,
                                                    std::uint32_t altura, std::uint32_t bits, bool branco_zero) {
  const auto buffer = buffer_de_linhas(t, ctx, largura, 1, bits);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  const auto n = cabe(largura, altura, 1, *buffer);
  if (!n) return falha_formato(texto_orcamento(largura, altura));
  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = 1;
  d.cinza = true;
  d.inverter = branco_zero;
  d.passo = largura;
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");
  const auto escala = static_cast<std::uint8_t>(255 / ((1u << bits) - 1));
  auto r = ler_linhas(t, ctx, largura, altura, 0, 1, bits,
                      [&](std::uint32_t y, std::uint32_t x0, std::uint32_t n_px, const std::uint8_t* fonte) {
                        std::uint8_t* destino = d.dados.get() + static_cast<std::size_t>(y) * d.passo + x0;
                        for (std::uint32_t k = 0; k < n_px; ++k)
                          destino[k] = static_cast<std::uint8_t>(amostra_compacta(fonte, k, bits) * escala);
                      });
  if (!r) return std::unexpected(std::move(r.error()));
  return d;
}

// Palette of 1 to 8 bits: RGB of the colour map's 16-bit entries, kept in 8
// bits when they lose nothing there. Like libtiff, a map whose entries all
// fit in 8 bits was written by an old 8-bit writer and is read as such.
std::expected<Decodificada, Falha> tiff_paleta(TIFF* t, ContextoTiff& ctx, std::uint32_t largura,
                                               std::uint32_t altura, std::uint32_t bits) {
  std::uint16_t *mr = nullptr, *mg = nullptr, *mb = nullptr;
  if (!TIFFGetField(t, TIFFTAG_COLORMAP, &mr, &mg, &mb) || !mr || !mg || !mb)
    return falha_formato(razao_tiff(ctx, "the palette is missing"));
  const std::uint32_t cores = 1u << bits;
  bool oito_bits = true, multiplos = true;
  for (const std::uint16_t* m : {mr, mg, mb})
    for (std::uint32_t i = 0; i < cores; ++i) {
      oito_bits = oito_bits && m[i] < 256;
      multiplos = multiplos && m[i] % 257 == 0;
    }
  const bool em_16 = !oito_bits && !multiplos;
  std::vector<std::uint16_t> mapa(static_cast<std::size_t>(cores) * 3);
  for (std::uint32_t i = 0; i < cores; ++i)
    for (int c = 0; c < 3; ++c) {
      const std::uint16_t v = (c == 0 ? mr : c == 1 ? mg : mb)[i];
      mapa[i * 3 + c] = em_16 || oito_bits ? v : static_cast<std::uint16_t>(v / 257);
    }
  const std::uint32_t bytes = em_16 ? 2 : 1;
  const auto buffer = buffer_de_linhas(t, ctx, largura, 1, bits);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  const auto n = cabe(largura, altura, 3 * bytes, *buffer);
  if (!n) return falha_formato(texto_orcamento(largura, altura));
  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = 3;
  d.tipo = em_16 ? Amostra::u16 : Amostra::u8;
  d.passo = static_cast<std::size_t>(largura) * 3 * bytes;
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");
  auto r = ler_linhas(t, ctx, largura, altura, 0, 1, bits,
                      [&](std::uint32_t y, std::uint32_t x0, std::uint32_t n_px, const std::uint8_t* fonte) {
                        std::uint8_t* linha = d.dados.get() + static_cast<std::size_t>(y) * d.passo;
                        for (std::uint32_t k = 0; k < n_px; ++k) {
                          const std::uint16_t* cor = &mapa[amostra_compacta(fonte, k, bits) * 3];
                          if (em_16) {
                            std::memcpy(linha + (static_cast<std::size_t>(x0) + k) * 6, cor, 6);
                          } else {
                            std::uint8_t* p = linha + (static_cast<std::size_t>(x0) + k) * 3;
                            p[0] = static_cast<std::uint8_t>(cor[0]);
                            p[1] = static_cast<std::uint8_t>(cor[1]);
                            p[2] = static_cast<std::uint8_t>(cor[2]);
                          }
                        }
                      });
  if (!r) return std::unexpected(std::move(r.error()));
  return d;
}

// Rows of libtiff's RGBA reader held at once: the whole-image expansion
// would be four bytes a pixel whatever the file holds.
constexpr std::uint64_t BLOCO_RGBA = 16ull << 20;

// Whether the rows of the file can be read in order with TIFFReadScanline
// and handed to the RGBA reader's own conversion routine: samples
// contiguous, in strips, and each row convertible alone (not raw subsampled
// YCbCr, whose conversion takes blocks of rows; not old-style JPEG).
// libtiff's own reading of a block of rows decodes a strip from its start,
// so a strip taller than a block would be decoded again for every block.
bool linhas_em_ordem(TIFF* t, const TIFFRGBAImage& img) {
  if (TIFFIsTiled(t) || !img.isContig || !img.put.contig) return false;
  std::uint16_t compressao = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compressao);
  if (compressao == COMPRESSION_OJPEG) return false;
  if (img.photometric == PHOTOMETRIC_YCBCR) {  // JPEG's YCbCr reads as RGB by now
    std::uint16_t h = 1, v = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    if (h != 1 || v != 1) return false;
  }
  return true;
}

// The picture the RGBA conversion fills: RGB, or RGBA with the colour
// premultiplied, `bytes` allocated.
std::expected<Decodificada, Falha> figura_rgba(std::uint32_t largura, std::uint32_t altura, std::uint32_t canais,
                                               std::uint64_t bytes) {
  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = canais;
  d.alfa = canais == 4 ? 3 : -1;
  d.alfa_associado = true;
  d.passo = static_cast<std::size_t>(largura) * canais;
  d.dados = reservar(static_cast<std::size_t>(bytes));
  if (!d.dados) return falha_pixels("out of memory");
  return d;
}

// `n` packed RGBA pixels of libtiff's conversion, as RGB or RGBA samples.
void desempacotar(const std::uint32_t* px, std::size_t n, std::uint8_t* destino, std::uint32_t canais) {
  for (std::size_t i = 0; i < n; ++i, destino += canais) {
    const std::uint32_t v = px[i];
    destino[0] = static_cast<std::uint8_t>(TIFFGetR(v));
    destino[1] = static_cast<std::uint8_t>(TIFFGetG(v));
    destino[2] = static_cast<std::uint8_t>(TIFFGetB(v));
    if (canais == 4) destino[3] = static_cast<std::uint8_t>(TIFFGetA(v));
  }
}

// The largest strip decoded whole: one call into libtiff that nothing can
// interrupt, so a cancelled open waits for it (about a tenth of a second).
constexpr std::uint64_t MAIOR_FAIXA_INTEIRA = 64ull << 20;

// One Deflate strip holding the whole picture, decoded whole when that fits
// the budget and MAIOR_FAIXA_INTEIRA: libtiff then inflates it with
// libdeflate, much faster than the row-at-a-time zlib stream. The strip's
// buffer becomes the picture: each row goes through the RGBA conversion and
// is written back, packed, where no row still to be read lies (rows of the
// file are at least as long as the picture's). Nothing when this does not
// apply.
std::optional<std::expected<Decodificada, Falha>> tiff_rgba_faixa_inteira(TIFF* t, ContextoTiff& ctx,
                                                                          TIFFRGBAImage& img, std::uint32_t canais) {
  const std::uint32_t largura = img.width, altura = img.height;
  std::uint16_t compressao = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compressao);
  if (compressao != COMPRESSION_ADOBE_DEFLATE && compressao != COMPRESSION_DEFLATE) return std::nullopt;
  if (TIFFNumberOfStrips(t) != 1) return std::nullopt;
  const std::uint64_t linha = static_cast<std::uint64_t>(TIFFScanlineSize64(t));
  const std::uint64_t faixa = static_cast<std::uint64_t>(TIFFStripSize64(t));
  if (linha < static_cast<std::uint64_t>(largura) * canais || faixa != linha * altura || faixa > MAIOR_FAIXA_INTEIRA)
    return std::nullopt;
  const std::uint64_t linha_rgba = static_cast<std::uint64_t>(largura) * 4;
  const std::uint64_t figura = static_cast<std::uint64_t>(largura) * altura * canais;
  const auto n = cabe(largura, altura, canais, faixa - figura + linha_rgba);
  if (!n) {
    if (cancelado()) return falha_cancelada();
    return std::nullopt;  // the rows in order need less
  }
  Memoria raster = reservar(static_cast<std::size_t>(linha_rgba));
  if (!raster) return falha_pixels("out of memory");
  auto figura_ = figura_rgba(largura, altura, canais, faixa);
  if (!figura_) return std::unexpected(std::move(figura_.error()));
  Decodificada& d = *figura_;
  ctx.erro.clear();
  const int antes = ctx.erros;
  if (TIFFReadEncodedStrip(t, 0, d.dados.get(), static_cast<tmsize_t>(faixa)) < 0 || ctx.cortado || ctx.erros > antes)
    return falha_pixels(razao_tiff(ctx, "the pixels could not be read"));
  auto* px = reinterpret_cast<std::uint32_t*>(raster.get());
  for (std::uint32_t y = 0; y < altura; ++y) {
    if (y % 256 == 0 && cancelado()) return falha_cancelada();
    img.put.contig(&img, px, 0, y, largura, 1, 0, 0, d.dados.get() + y * linha);
    desempacotar(px, largura, d.dados.get() + static_cast<std::size_t>(y) * d.passo, canais);
  }
  // Give back the strip's tail beyond the picture.
  if (auto* menor = static_cast<std::uint8_t*>(std::realloc(d.dados.get(), *n))) {
    (void)d.dados.release();
    d.dados.reset(menor);
  }
  return figura_;
}

// Subsampled YCbCr of 8-bit samples, interleaved: its subsampling
// (horizontal, vertical), or nothing for any other layout. JPEG's YCbCr is
// not among them (libtiff's reader has it decoded to RGB), nor old-style
// JPEG's, whose codec hands the samples over its own way.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ycbcr_subamostrado(TIFF* t, const TIFFRGBAImage& img) {
  if (img.photometric != PHOTOMETRIC_YCBCR || !img.isContig || !img.put.contig || img.bitspersample != 8 ||
      img.samplesperpixel != 3)
    return std::nullopt;
  std::uint16_t compressao = COMPRESSION_NONE, h = 1, v = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compressao);
  TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
  if (compressao == COMPRESSION_OJPEG || h == 0 || v == 0 || (h == 1 && v == 1)) return std::nullopt;
  return std::pair{h, v};
}

// Bytes of one row of blocks of 8-bit YCbCr subsampled h x v, `largura`
// pixels wide: each block holds h * v Y samples, one Cb and one Cr.
std::uint64_t linha_de_blocos(std::uint32_t largura, std::uint16_t h, std::uint16_t v) {
  return (static_cast<std::uint64_t>(largura) + h - 1) / h * (static_cast<std::uint64_t>(h) * v + 2);
}

// Subsampled YCbCr, a strip or tile at a time, each decoded once and
// converted by libtiff's own routine a few rows of blocks at a time.
// libtiff's reader cannot be given it: it finds a row inside a strip, and
// sizes what it decodes of a strip, by one row's size (a row of blocks
// divided by the rows of a block, rounded down), so with 4 rows a block and
// an odd count of blocks across, blocks land at the wrong byte.
std::expected<Decodificada, Falha> tiff_rgba_ycbcr(TIFF* t, ContextoTiff& ctx, TIFFRGBAImage& img, std::uint16_t hs,
                                                   std::uint16_t vs) {
  const std::uint32_t largura = img.width, altura = img.height;
  const bool ladrilhos = TIFFIsTiled(t);
  std::uint32_t uw = largura, uh = 0;  // one strip or tile
  if (ladrilhos) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &uw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &uh);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &uh);
    uh = std::min(uh, altura);
  }
  const std::uint64_t blocos = linha_de_blocos(uw, hs, vs);
  const std::uint64_t tam = ladrilhos ? TIFFTileSize64(t) : TIFFStripSize64(t);
  if (uw == 0 || uh == 0 || tam < (uh + vs - 1) / vs * blocos)
    return falha_formato(razao_tiff(ctx, "bad strip or tile layout"));
  if (tam > ORCAMENTO) return falha_formato(texto_ladrilho(uw, uh));
  // Whole rows of blocks at a time, about 1 MiB of RGBA.
  const std::uint64_t linha_rgba = static_cast<std::uint64_t>(uw) * 4;
  const auto bloco = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(1, (1u << 20) / linha_rgba / vs), (uh + vs - 1) / vs) * vs);
  const auto n = cabe(largura, altura, 3, tam + bloco * linha_rgba);
  if (!n) {
    if (cancelado()) return falha_cancelada();
    return falha_formato(texto_orcamento(largura, altura));
  }
  Memoria unidade = reservar(static_cast<std::size_t>(tam));
  Memoria raster = reservar(static_cast<std::size_t>(bloco * linha_rgba));
  if (!unidade || !raster) return falha_pixels("out of memory");
  auto figura_ = figura_rgba(largura, altura, 3, *n);
  if (!figura_) return std::unexpected(std::move(figura_.error()));
  Decodificada& d = *figura_;
  auto* px = reinterpret_cast<std::uint32_t*>(raster.get());
  ctx.erro.clear();
  const int antes = ctx.erros;
  for (std::uint32_t y0 = 0; y0 < altura; y0 += uh)
    for (std::uint32_t x0 = 0; x0 < largura; x0 += uw) {
      if (cancelado()) return falha_cancelada();
      const std::uint32_t lw = std::min(uw, largura - x0), lh = std::min(uh, altura - y0);
      const tmsize_t lidos =
          ladrilhos
              ? TIFFReadEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, 0), unidade.get(), static_cast<tmsize_t>(tam))
              : TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y0, 0), unidade.get(), static_cast<tmsize_t>(tam));
      if (lidos < 0 || static_cast<std::uint64_t>(lidos) < (lh + vs - 1) / vs * blocos || ctx.cortado ||
          ctx.erros > antes)
        return falha_pixels(razao_tiff(ctx, "the pixels could not be read"));
      for (std::uint32_t y = 0; y < lh; y += bloco) {
        if (cancelado()) return falha_cancelada();
        const std::uint32_t linhas = std::min(bloco, lh - y);
        img.put.contig(&img, px, x0, y0 + y, uw, linhas, 0, 0, unidade.get() + y / vs * blocos);
        for (std::uint32_t k = 0; k < linhas; ++k)
          desempacotar(
              px + static_cast<std::size_t>(k) * uw, lw,
              d.dados.get() + static_cast<std::size_t>(y0 + y + k) * d.passo + static_cast<std::size_t>(x0) * 3, 3);
      }
    }
  return figura_;
}

// The rows of the picture `d` in order, `bloco` rows of `linha` bytes at a
// time, through the RGBA reader's conversion routine into `px`: one thread
// decodes the rows in order (the codec's stream cannot be split) while this
// one converts the rows read before.
std::expected<void, Falha> tiff_rgba_em_ordem(TIFF* t, ContextoTiff& ctx, TIFFRGBAImage& img, Decodificada& d,
                                              std::uint32_t* px, std::uint32_t bloco, std::uint64_t linha) {
  const std::uint32_t largura = img.width, altura = img.height;
  Memoria fontes[2] = {reservar(static_cast<std::size_t>(bloco * linha)),
                       reservar(static_cast<std::size_t>(bloco * linha))};
  if (!fontes[0] || !fontes[1]) return falha_pixels("out of memory");
  ctx.erro.clear();
  const int antes = ctx.erros;
  // Rows y0.. of block k into its buffer; false when the codec failed.
  const auto ler_bloco = [&](std::uint32_t k, std::uint32_t y0) {
    const std::uint32_t linhas = std::min(bloco, altura - y0);
    for (std::uint32_t y = 0; y < linhas; ++y)
      if (TIFFReadScanline(t, fontes[k % 2].get() + y * linha, y0 + y, 0) < 0 || ctx.cortado || ctx.erros > antes)
        return false;
    return true;
  };
  std::counting_semaphore<2> vazios(2), cheios(0);
  std::atomic<bool> desistir{false};
  // Set by the reading thread, which may already be a block ahead of the
  // one this thread looks at.
  std::atomic<bool> falhou{false};
  const auto ler = [&] {
    for (std::uint32_t k = 0, y0 = 0; y0 < altura; ++k, y0 += bloco) {
      vazios.acquire();
      if (desistir.load(std::memory_order_relaxed)) return;
      const bool ok = ler_bloco(k, y0);
      if (!ok) falhou.store(true, std::memory_order_relaxed);
      cheios.release();
      if (!ok) return;
    }
  };
  std::optional<std::thread> leitor;
  try {
    leitor.emplace(ler);
  } catch (const std::system_error&) {
    // No thread to be had: read and convert by turns.
  }
  bool parado = false;
  for (std::uint32_t k = 0, y0 = 0; y0 < altura; ++k, y0 += bloco) {
    if (!leitor) {
      if (!ler_bloco(k, y0)) falhou.store(true, std::memory_order_relaxed);
    } else {
      cheios.acquire();
    }
    if (falhou.load(std::memory_order_relaxed)) break;
    if (cancelado()) {
      parado = true;
      desistir = true;
      vazios.release();
      break;
    }
    const std::uint32_t linhas = std::min(bloco, altura - y0);
    img.put.contig(&img, px, 0, y0, largura, linhas, 0, 0, fontes[k % 2].get());
    desempacotar(px, static_cast<std::size_t>(linhas) * largura,
                 d.dados.get() + static_cast<std::size_t>(y0) * d.passo, d.canais);
    if (leitor) vazios.release();
  }
  if (leitor) leitor->join();
  if (parado) return falha_cancelada();
  if (falhou) return falha_pixels(razao_tiff(ctx, "the pixels could not be read"));
  return {};
}

// Every other layout libtiff knows (YCbCr, CMYK, odd sample
// sizes...), through its 8-bit RGBA conversion a block of rows at a time,
// kept as RGB, or RGBA when the file has alpha (colour then comes
// premultiplied). Subsampled YCbCr is read by tiff_rgba_ycbcr. A strip
// taller than a block of rows is decoded once: whole when it is one Deflate
// strip that fits (tiff_rgba_faixa_inteira), else a row at a time, in order
// (tiff_rgba_em_ordem); other strips, tiles and the layouts linhas_em_ordem
// leaves out go through libtiff's reader, whose blocks follow the tiles or
// strips (a strip taller than a block among those layouts is decoded again
// from its start for each block, at most eight times).
// The buffers, libtiff's included, are counted with the picture.
std::expected<Decodificada, Falha> tiff_rgba(TIFF* t, ContextoTiff& ctx) {
  char emsg[1024] = {};
  if (!TIFFRGBAImageOK(t, emsg)) return falha_formato(emsg);
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageBegin(&img, t, 1, emsg)) return falha_formato(emsg);  // stop at the first damaged strip
  struct Fim {
    TIFFRGBAImage* img;
    ~Fim() { TIFFRGBAImageEnd(img); }
  } fim{&img};
  img.req_orientation = img.orientation;  // rows as stored; the EXIF orientation turns them later
  if (const auto sub = ycbcr_subamostrado(t, img)) return tiff_rgba_ycbcr(t, ctx, img, sub->first, sub->second);
  const std::uint32_t largura = img.width, altura = img.height;
  const std::uint32_t canais = img.alpha ? 4 : 3;
  const std::uint64_t linha_rgba = static_cast<std::uint64_t>(largura) * 4;
  // Strips that fit in a block go through libtiff's reader whole; taller
  // ones are read a row at a time.
  std::uint32_t linhas_por_faixa = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &linhas_por_faixa);
  const bool em_ordem = linhas_em_ordem(t, img) &&
                        std::min(linhas_por_faixa, altura) > std::max<std::uint64_t>(1, BLOCO_RGBA / linha_rgba);

  if (em_ordem) {
    if (auto d = tiff_rgba_faixa_inteira(t, ctx, img, canais)) return std::move(*d);
  }

  std::uint64_t bloco = 0, buffers = 0, linha = 0;
  if (em_ordem) {
    // Rows of about 1 MiB at a time: two buffers of the file's samples (one
    // being read while the other is converted) and their RGBA.
    linha = static_cast<std::uint64_t>(TIFFScanlineSize64(t));
    if (linha == 0) return falha_formato(razao_tiff(ctx, "bad row size"));
    bloco = std::clamp<std::uint64_t>((1u << 20) / std::max(linha_rgba, linha), 1, altura);
    buffers = 2 * bloco * linha;
  } else {
    // Old-style JPEG's subsampled YCbCr goes through libtiff's reader, which
    // places its blocks right only when a row of blocks divides evenly into
    // the rows of a block.
    std::uint16_t hs = 1, vs = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &hs, &vs);
    if (img.photometric == PHOTOMETRIC_YCBCR && vs > 1 &&
        static_cast<std::uint64_t>(TIFFScanlineSize64(t)) * vs != linha_de_blocos(largura, hs, vs))
      return falha_formato(fmt::format("YCbCr subsampled {} x {} in this layout is not supported", hs, vs));
    // libtiff's reader holds one tile or strip of each plane.
    const bool ladrilhos = TIFFIsTiled(t);
    std::uint32_t unidade = 0, uw = largura;
    if (ladrilhos) {
      TIFFGetField(t, TIFFTAG_TILELENGTH, &unidade);
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &uw);
    } else {
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &unidade);
    }
    const std::uint64_t tam = ladrilhos ? TIFFTileSize64(t) : TIFFStripSize64(t);
    if (tam > ORCAMENTO) return falha_formato(texto_ladrilho(uw, unidade));
    buffers = tam * (img.isContig ? 1 : 4);
    unidade = std::clamp<std::uint32_t>(unidade, 1, altura);
    const std::uint64_t cabem = std::max<std::uint64_t>(1, BLOCO_RGBA / linha_rgba);
    bloco = unidade <= cabem ? cabem / unidade * unidade
                             : (std::max<std::uint64_t>(cabem, (unidade + 7) / 8) + 15) / 16 * 16;
    bloco = std::min<std::uint64_t>(bloco, altura);
  }
  buffers += bloco * linha_rgba;
  const auto n = cabe(largura, altura, canais, buffers);
  if (!n) {
    if (cancelado()) return falha_cancelada();
    return falha_formato(texto_orcamento(largura, altura));
  }
  Memoria raster = reservar(static_cast<std::size_t>(bloco * linha_rgba));
  if (!raster) return falha_pixels("out of memory");

  auto figura_ = figura_rgba(largura, altura, canais, *n);
  if (!figura_) return std::unexpected(std::move(figura_.error()));
  Decodificada& d = *figura_;
  auto* px = reinterpret_cast<std::uint32_t*>(raster.get());
  const auto bloco32 = static_cast<std::uint32_t>(bloco);
  if (em_ordem) {
    auto r = tiff_rgba_em_ordem(t, ctx, img, d, px, bloco32, linha);
    if (!r) return std::unexpected(std::move(r.error()));
    return figura_;
  }
  ctx.erro.clear();
  const int antes = ctx.erros;
  for (std::uint32_t y0 = 0; y0 < altura; y0 += bloco32) {
    if (cancelado()) return falha_cancelada();
    const std::uint32_t linhas = std::min(bloco32, altura - y0);
    img.row_offset = static_cast<int>(y0);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, px, largura, linhas) || ctx.cortado || ctx.erros > antes)
      return falha_pixels(razao_tiff(ctx, "the pixels could not be read"));
    desempacotar(px, static_cast<std::size_t>(linhas) * largura,
                 d.dados.get() + static_cast<std::size_t>(y0) * d.passo, canais);
  }
  return figura_;
}

// CMYK inks (0 no ink) with an alpha sample, converted in place to RGB with
// that alpha in sample 3: libtiff's own CMYK conversion drops the alpha.
// R = (1 - C)(1 - K), likewise G with M and B with Y; with associated alpha
// the inks come multiplied by it, and so does the colour that results.
template <typename T>
void cmyk_para_rgb(Decodificada& d, bool associado) {
  constexpr double max = static_cast<double>(std::numeric_limits<T>::max());
  const std::uint32_t a_idx = static_cast<std::uint32_t>(d.alfa);
  for (std::uint32_t y = 0; y < d.altura; ++y) {
    auto* p = reinterpret_cast<T*>(d.dados.get() + static_cast<std::size_t>(y) * d.passo);
    for (std::uint32_t x = 0; x < d.largura; ++x, p += d.canais) {
      const double a = p[a_idx] / max, k = p[3] / max;
      for (int c = 0; c < 3; ++c) {
        const double tinta = p[c] / max;
        const double v = associado ? (a > 0 ? (a - tinta) * (a - k) / a : 0.0) : (1 - tinta) * (1 - k);
        p[c] = static_cast<T>(std::lround(std::clamp(v, 0.0, 1.0) * max));
      }
      p[3] = p[a_idx];
    }
  }
  d.alfa = 3;
  d.alfa_associado = associado;
}

// The bytes of the ICC profile the first directory's entry declares (its
// count times the size of its type), read from the entry itself: libtiff
// reads every tag of a directory whole when it opens it. 0 without one, or
// when the directory cannot be read (libtiff then says why).
std::uint64_t bytes_do_perfil(std::span<const std::uint8_t> b, std::uint64_t& entrada_tipo) {
  if (b.size() < 16) return 0;
  const bool le = b[0] == 'I';
  const auto ler = [&](std::uint64_t pos, int n) -> std::optional<std::uint64_t> {
    if (pos > b.size() || b.size() - pos < static_cast<std::uint64_t>(n)) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[pos + (le ? i : n - 1 - i)]) << (8 * i);
    return v;
  };
  const bool grande = ler(2, 2) == 43u;
  const auto ifd = grande ? ler(8, 8) : ler(4, 4);
  const int tam_conta = grande ? 8 : 2, tam_entrada = grande ? 20 : 12;
  const auto n = ifd ? ler(*ifd, tam_conta) : std::nullopt;
  if (!n) return 0;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(*n, 65536); ++i) {
    const std::uint64_t e = *ifd + tam_conta + i * tam_entrada;
    const auto tag = ler(e, 2), tipo = ler(e + 2, 2), conta = ler(e + 4, grande ? 8 : 4);
    if (!tag || !tipo || !conta) return 0;
    if (*tag != TIFFTAG_ICCPROFILE) continue;
    entrada_tipo = e + 2;
    std::uint64_t tamanho = 1;
    switch (*tipo) {
      case TIFF_SHORT:
      case TIFF_SSHORT: tamanho = 2; break;
      case TIFF_LONG:
      case TIFF_SLONG:
      case TIFF_FLOAT:
      case TIFF_IFD: tamanho = 4; break;
      case TIFF_RATIONAL:
      case TIFF_SRATIONAL:
      case TIFF_DOUBLE:
      case TIFF_LONG8:
      case TIFF_SLONG8:
      case TIFF_IFD8: tamanho = 8; break;
      default: break;
    }
    return *conta > std::numeric_limits<std::uint64_t>::max() / 8 ? std::numeric_limits<std::uint64_t>::max()
                                                                  : *conta * tamanho;
  }
  return 0;
}

// The file's first directory read, with the decode budget as libtiff's
// limit for any one allocation; null when it cannot be read.
TIFF* abrir_tiff(ContextoTiff& ctx) {
  TIFFOpenOptions* opcoes = TIFFOpenOptionsAlloc();
  if (!opcoes) {
    ctx.erro = "out of memory";
    return nullptr;
  }
  std::uint64_t tipo = 0;
  if (bytes_do_perfil(ctx.entrada, tipo) > MAX_PERFIL) ctx.remendo = tipo;
  TIFFOpenOptionsSetErrorHandlerExtR(opcoes, tiff_erro, &ctx);
  TIFFOpenOptionsSetWarningHandlerExtR(opcoes, tiff_aviso, &ctx);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opcoes, static_cast<tmsize_t>(ORCAMENTO));
  TIFF* t = TIFFClientOpenExt("foto", "r", &ctx, tiff_ler, tiff_escrever, tiff_buscar, tiff_fechar, tiff_tamanho,
                              tiff_mapear, tiff_desmapear, opcoes);
  TIFFOpenOptionsFree(opcoes);
  return t;
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_tiff(std::span<const std::uint8_t> b) {
  ContextoTiff ctx;
  ctx.entrada = b;
  Tiff tiff;
  tiff.t = abrir_tiff(ctx);
  if (!tiff.t) return falha_formato(razao_tiff(ctx, "not a readable TIFF file"));
  TIFF* t = tiff.t;
  // The orientation from the directory itself: the EXIF reader does not read
  // BigTIFF.
  std::uint16_t orientacao = 0;
  TIFFGetField(t, TIFFTAG_ORIENTATION, &orientacao);
  // The profile, counted with the picture: libtiff's copy and ours.
  std::uint32_t n_perfil = 0;
  const std::uint8_t* icc = nullptr;
  if (!TIFFGetField(t, TIFFTAG_ICCPROFILE, &n_perfil, &icc) || !icc) n_perfil = 0;
  reservar_trabalho(n_perfil);
  reservar_perfil(n_perfil);
  const auto orientado = [&](std::expected<Decodificada, Falha> r) {
    if (r && orientacao >= 1 && orientacao <= 8) r->orientacao = orientacao;
    if (r && n_perfil) r->perfil.assign(icc, icc + n_perfil);
    return r;
  };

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
  if (largura == 0 || altura == 0) return falha_formato(texto_orcamento(largura, altura));

  const bool cinza = foto == PHOTOMETRIC_MINISBLACK || foto == PHOTOMETRIC_MINISWHITE;
  const bool inteiro = formato == SAMPLEFORMAT_UINT;
  const bool poucos_bits = bits == 1 || bits == 2 || bits == 4;
  if (tem_foto && cinza && spp == 1 && inteiro && poucos_bits)
    return orientado(tiff_cinza_baixo(t, ctx, largura, altura, bits, foto == PHOTOMETRIC_MINISWHITE));
  if (tem_foto && foto == PHOTOMETRIC_PALETTE && spp == 1 && inteiro && (poucos_bits || bits == 8))
    return orientado(tiff_paleta(t, ctx, largura, altura, bits));

  // CMYK of 8 or 16 bits is read here: the RGBA reader would drop its alpha,
  // refuses 16 bits and truncates its conversion to 8 bits.
  std::uint16_t tintas = INKSET_CMYK;
  TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &tintas);
  const bool alfa_declarado = n_extras > 0 && extras &&
                              (extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA);
  const bool cmyk = foto == PHOTOMETRIC_SEPARATED && tintas == INKSET_CMYK && spp >= 4 && spp - n_extras == 4 &&
                    (bits == 8 || bits == 16) && inteiro;
  const bool cmyk_alfa = cmyk && spp >= 5 && alfa_declarado;
  const bool amostra_ok = ((bits == 8 || bits == 16) && inteiro) || (bits == 32 && formato == SAMPLEFORMAT_IEEEFP);
  // L*a*b* is converted by lcms from the samples as they are; libtiff's own
  // conversion is rough, and refuses floats.
  const bool lab = foto == PHOTOMETRIC_CIELAB || foto == PHOTOMETRIC_ICCLAB;
  if (foto == PHOTOMETRIC_ITULAB) return falha_formato("ITU L*a*b* colour is not supported");
  if (lab && (!amostra_ok || (foto == PHOTOMETRIC_ICCLAB && bits == 32)))
    return falha_formato(fmt::format("L*a*b* colour of {} bits per sample is not supported", bits));
  const std::uint32_t cor = cinza ? 1 : cmyk ? 4 : lab && spp < 3 ? 1 : 3;
  const bool nativo = tem_foto && (cinza || foto == PHOTOMETRIC_RGB || cmyk || lab) && amostra_ok && spp >= cor &&
                      (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE);
  if (!nativo && lab) return falha_formato("L*a*b* colour in this layout is not supported");
  if (!nativo) return orientado(tiff_rgba(t, ctx));

  // Grey, RGB or CMYK samples of 8 or 16 bits or float, each plane read as it is.
  const std::uint32_t bytes = bits / 8;
  const bool separados = planar == PLANARCONFIG_SEPARATE && spp > 1;
  const auto buffer = buffer_de_linhas(t, ctx, largura, separados ? 1 : spp, bits);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  const auto n = cabe(largura, altura, static_cast<std::uint64_t>(spp) * bytes, *buffer);
  if (!n) {
    if (cancelado()) return falha_cancelada();
    return falha_formato(texto_orcamento(largura, altura));
  }
  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = spp;
  d.cinza = cinza;
  d.inverter = foto == PHOTOMETRIC_MINISWHITE;
  if (lab) {
    d.lab = foto == PHOTOMETRIC_CIELAB ? Decodificada::Lab::cie : Decodificada::Lab::icc;
    float* branco = nullptr;
    if (TIFFGetField(t, TIFFTAG_WHITEPOINT, &branco) && branco && branco[0] > 0 && branco[1] > 0 &&
        branco[0] + branco[1] < 1)
      d.branco = {branco[0], branco[1]};
  }
  d.tipo = bits == 8 ? Amostra::u8 : bits == 16 ? Amostra::u16 : Amostra::f32;
  d.passo = static_cast<std::size_t>(largura) * spp * bytes;
  if (spp > cor) {
    // The first extra sample is the alpha when ExtraSamples calls it one,
    // associated or not; one it calls unspecified (0) is not, as Pillow reads
    // it. Without the tag, libtiff's directory reading has already marked
    // the samples beyond the colour as unspecified.
    const std::uint16_t tipo = n_extras > 0 && extras ? extras[0] : EXTRASAMPLE_ASSOCALPHA;
    if (tipo == EXTRASAMPLE_ASSOCALPHA || tipo == EXTRASAMPLE_UNASSALPHA) {
      d.alfa = static_cast<int>(cor);
      d.alfa_associado = tipo == EXTRASAMPLE_ASSOCALPHA;
    }
  }
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");

  const std::size_t px = static_cast<std::size_t>(spp) * bytes;
  if (!separados) {
    auto r = ler_linhas(t, ctx, largura, altura, 0, spp, bits,
                        [&](std::uint32_t y, std::uint32_t x0, std::uint32_t n_px, const std::uint8_t* fonte) {
                          std::memcpy(d.dados.get() + y * d.passo + x0 * px, fonte, n_px * px);
                        });
    if (!r) return std::unexpected(std::move(r.error()));
  } else {
    for (std::uint16_t plano = 0; plano < spp; ++plano) {
      auto r = ler_linhas(t, ctx, largura, altura, plano, 1, bits,
                          [&](std::uint32_t y, std::uint32_t x0, std::uint32_t n_px, const std::uint8_t* fonte) {
                            std::uint8_t* destino = d.dados.get() + y * d.passo + x0 * px + plano * bytes;
                            for (std::uint32_t k = 0; k < n_px; ++k, destino += px, fonte += bytes)
                              std::memcpy(destino, fonte, bytes);
                          });
      if (!r) return std::unexpected(std::move(r.error()));
    }
  }
  if (cmyk && !cmyk_alfa) {
    d.tintas = true;
  } else if (cmyk_alfa) {
    if (bits == 8)
      cmyk_para_rgb<std::uint8_t>(d, d.alfa_associado);
    else
      cmyk_para_rgb<std::uint16_t>(d, d.alfa_associado);
  }
  return orientado(std::move(d));
}

std::array<std::string, 3> datas_tiff(std::span<const std::uint8_t> b) {
  std::array<std::string, 3> r;
  ContextoTiff ctx;
  ctx.entrada = b;
  Tiff tiff;
  tiff.t = abrir_tiff(ctx);
  if (!tiff.t) return r;
  const char* texto = nullptr;
  if (TIFFGetField(tiff.t, TIFFTAG_DATETIME, &texto) && texto) r[2] = texto;
  toff_t exif = 0;
  if (TIFFGetField(tiff.t, TIFFTAG_EXIFIFD, &exif) && exif && TIFFReadEXIFDirectory(tiff.t, exif)) {
    if (TIFFGetField(tiff.t, EXIFTAG_DATETIMEORIGINAL, &texto) && texto) r[0] = texto;
    if (TIFFGetField(tiff.t, EXIFTAG_DATETIMEDIGITIZED, &texto) && texto) r[1] = texto;
  }
  return r;
}

}  // namespace restauro::interno
