#include "restauro/imagem/interno.hpp"
#include "restauro/imagem/perfil.hpp"

#include <cstdio>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <new>

namespace restauro::interno {
namespace {

// The profile of the colour chunks: iCCP, else none for sRGB, else one made
// from gAMA and cHRM.
std::vector<std::uint8_t> perfil_png(png_structp png, png_infop info, bool cinza) {
  png_charp nome = nullptr;
  int compressao = 0;
  png_bytep icc = nullptr;
  png_uint_32 n = 0;
  if (png_get_valid(png, info, PNG_INFO_iCCP) && png_get_iCCP(png, info, &nome, &compressao, &icc, &n) && icc)
    return {icc, icc + n};
  double gama = 0;
  if (png_get_valid(png, info, PNG_INFO_sRGB) || !png_get_gAMA(png, info, &gama)) return {};
  std::array<double, 8> c{};
  const bool tem_c = png_get_valid(png, info, PNG_INFO_cHRM) &&
                     png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]);
  return perfil_gama(gama, tem_c ? std::optional(c) : std::nullopt, cinza);
}

// Limits on what libpng may keep of ancillary chunks, should any be read:
// a profile as large as the other formats' (libpng inflates it whole), and
// nothing larger.
constexpr png_alloc_size_t MAX_PEDACO_PNG = MAX_PERFIL;
constexpr png_uint_32 MAX_PEDACOS_PNG = 32;

struct ContextoPng {
  std::span<const std::uint8_t> entrada;
  std::size_t pos = 0;
  std::vector<std::uint8_t>* saida = nullptr;
  char texto[256] = {};
};

void png_erro(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<ContextoPng*>(png_get_error_ptr(png));
  std::snprintf(ctx->texto, sizeof ctx->texto, "%s", msg);
  png_longjmp(png, 1);
}

void png_aviso(png_structp, png_const_charp) {}

void png_ler(png_structp png, png_bytep destino, std::size_t n) {
  auto* ctx = static_cast<ContextoPng*>(png_get_io_ptr(png));
  if (n > ctx->entrada.size() - ctx->pos) png_error(png, "unexpected end of file");
  std::memcpy(destino, ctx->entrada.data() + ctx->pos, n);
  ctx->pos += n;
}

template <typename F>
bool protegido_png(png_structp png, F&& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  f();
  return true;
}

// Runs inside libpng (C): nothing may be thrown through it.
void png_escrever(png_structp png, png_bytep dados, std::size_t n) {
  auto* ctx = static_cast<ContextoPng*>(png_get_io_ptr(png));
  bool sem_memoria = false;
  try {
    ctx->saida->insert(ctx->saida->end(), dados, dados + n);
  } catch (const std::bad_alloc&) {
    sem_memoria = true;
  }
  if (sem_memoria) png_error(png, "out of memory");
}
void png_descarregar(png_structp) {}

}  // namespace

std::expected<Decodificada, Falha> decodificar_png(std::span<const std::uint8_t> b) {
  ContextoPng ctx;
  ctx.entrada = b;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_erro, png_aviso);
  if (!png) return falha_formato("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return falha_formato("out of memory");
  }
  Decodificada d;
  bool cabecalho = false, grande = false, cancelada = false;
  png_uint_32 largura = 0, altura = 0;
  const bool ok = protegido_png(png, [&] {
    png_set_read_fn(png, &ctx, png_ler);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);  // no size limit of its own: the budget decides
    // Only the pixels matter. Every ancillary chunk but tRNS is skipped
    // unread: libpng would otherwise allocate (and zero) whatever size a
    // text, profile or palette chunk claims before finding that the file
    // ends, and inflate compressed text up to its limit.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Those that tell the colour space are read (a profile within the limit below).
    static const png_byte cor[] = "iCCP\0sRGB\0gAMA\0cHRM";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, cor, 4);
    png_set_chunk_malloc_max(png, MAX_PEDACO_PNG);
    png_set_chunk_cache_max(png, MAX_PEDACOS_PNG);
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    const int passadas = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    largura = png_get_image_width(png, info);
    altura = png_get_image_height(png, info);
    const std::uint32_t canais = png_get_channels(png, info);
    const int bits = png_get_bit_depth(png, info);
    cabecalho = true;
    // The profile, with libpng's two copies of it (the inflated chunk and
    // the one it keeps), counted with the picture.
    d.perfil = perfil_png(png, info, canais <= 2);
    reservar_trabalho(2 * d.perfil.size());
    reservar_perfil(d.perfil.size());
    // libpng holds two rows of its own (the row being unfiltered and the one
    // before it): a picture a few rows tall and very wide costs them more
    // than its pixels.
    const std::uint64_t linhas_png = 2 * (static_cast<std::uint64_t>(png_get_rowbytes(png, info)) + 64);
    const auto n = cabe(largura, altura, static_cast<std::uint64_t>(canais) * (bits == 16 ? 2 : 1), linhas_png);
    if (!n || png_get_rowbytes(png, info) != static_cast<std::size_t>(largura) * canais * (bits == 16 ? 2 : 1)) {
      grande = true;
      return;
    }
    d.largura = largura;
    d.altura = altura;
    d.canais = canais;
    d.cinza = canais <= 2;
    d.alfa = (canais == 2 || canais == 4) ? static_cast<int>(canais) - 1 : -1;
    d.tipo = bits == 16 ? Amostra::u16 : Amostra::u8;
    d.passo = png_get_rowbytes(png, info);
    d.dados = reservar(*n);
    if (!d.dados) return;
    for (int p = 0; p < passadas; ++p)
      for (png_uint_32 y = 0; y < altura; ++y) {
        if (y % 256 == 0 && (cancelada = cancelado())) return;  // a cancelled open stops here
        png_read_row(png, d.dados.get() + y * d.passo, nullptr);
      }
  });
  png_destroy_read_struct(&png, &info, nullptr);
  if (cancelada) return falha_cancelada();
  if (!ok) return cabecalho ? falha_pixels(ctx.texto) : falha_formato(ctx.texto);
  if (grande) return falha_formato(texto_orcamento(largura, altura));
  if (!d.dados) return falha_pixels("out of memory");
  return d;
}

std::expected<std::vector<std::uint8_t>, std::string> codificar_png(std::uint32_t largura, std::uint32_t altura,
                                                                    const LinhasRgb8& linhas,
                                                                    std::span<const std::uint8_t> depois_do_ihdr,
                                                                    std::span<const std::uint8_t> exif) {
  ContextoPng ctx;
  std::vector<std::uint8_t> saida;
  saida.reserve(static_cast<std::size_t>(largura) * altura * 3 / 2 + depois_do_ihdr.size() + 1024);
  ctx.saida = &saida;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_erro, png_aviso);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  const bool ok =
      info && protegido_png(png, [&] {
        png_set_write_fn(png, &ctx, png_escrever, png_descarregar);
        // libpng's default of 1,000,000 pixels per side applies to writing too:
        // allow every size the format can hold.
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_IHDR(png, info, largura, altura, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, Z_BEST_SPEED);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);  // a filter chosen per row
        if (!exif.empty())
          png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
        // Signature and IHDR, then the caller's chunks straight into the
        // output, then the rest of the header (eXIf).
        png_write_info_before_PLTE(png, info);
        saida.insert(saida.end(), depois_do_ihdr.begin(), depois_do_ihdr.end());
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < altura; ++y) png_write_row(png, linhas(y));
        // No info here: libpng 1.6.39 would write the eXIf chunk a second
        // time, after the image data.
        png_write_end(png, nullptr);
      });
  png_destroy_write_struct(&png, &info);
  if (!ok) return std::unexpected(std::string(info ? ctx.texto : "out of memory"));
  return saida;
}

}  // namespace restauro::interno
