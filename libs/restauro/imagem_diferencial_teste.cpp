// Every valid layout of every format, opened by us and by an independent
// decoder (Pillow, through imagem_pillow.py): both must give the same
// picture, upright and flattened onto white, within 1/65535.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "teste/imagem_amostras.hpp"
#include "teste/perfis_icc.hpp"
#include "restauro/imagem.hpp"

using namespace restauro;
using namespace amostras;

namespace {

// One case of the matrix: `nome` labels failures and selects an exception in `EXCECOES` by prefix,
// and `bytes` is the whole encoded file handed to both decoders.
struct Arquivo {
  std::string nome;
  Bytes bytes;
};

// Builds a TIFF colour map of three tables of 2^bits entries each, so 3 << bits values (bits 4:
// 48). Each value is a random byte times 257, as in 200 * 257 = 51400, so reducing it to 8 bits is
// exact and neither decoder can round it differently.
std::vector<std::uint16_t> mapa_aleatorio(int bits, unsigned semente) {
  std::mt19937 g(semente);
  std::vector<std::uint16_t> m(std::size_t(3) << bits);
  for (auto& v : m) v = std::uint16_t(g() % 256 * 257);
  return m;
}

// Both tests call this and compare by index or name, so it must give the same files each time:
// every random source below is seeded with a constant. The position of a file in the result is
// also its temporary file name in the first test.
std::vector<Arquivo> matriz() {
  std::vector<Arquivo> r;
  // Names need not be unique. They are only labels and prefixes for `excecao`, so a new case whose
  // name starts like an existing exception inherits its tolerance.
  auto por = [&](std::string nome, Bytes b) { r.push_back({std::move(nome), std::move(b)}); };
  constexpr std::uint32_t W = 37, H = 21;  // odd sizes: row padding, partial tiles and strips

  // BMP: every header, both row orders, every depth, palettes, masks, run-length codes.
  for (const CasoBmp& c : casos_bmp())
    for (const auto& [w, h] : {std::pair{W, H}, std::pair{1u, 1u}})
      por(fmt::format("bmp {} {}x{}", c.nome, w, h), em_bmp_de(quadro_bmp(c, w, h, w + h), c.o));
  por("bmp rle8", em_bmp_rle(W, H, 8, rle_literal(W, H, 8, 1)));
  por("bmp rle4", em_bmp_rle(W, H, 4, rle_literal(W, H, 4, 2)));
  // A hand-written 4x3 run-length stream. Its exception below expects the reference to refuse it,
  // so only our decoder's result is checked here.
  por("bmp rle8 saltos", em_bmp_rle(4, 3, 8, {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 2, 7, 0, 1}));

  // TIFF: sample sizes and channels, strips, tiles and planes, both byte orders.
  for (const int bits : {8, 16, 32})
    for (const std::uint32_t canais : {1u, 2u, 3u, 4u})
      for (const bool tiles : {false, true})
        for (const bool separado : {false, true})
          for (const bool be : {false, true}) {
            // With a single channel there are no separate planes, so the planar variant would
            // repeat the interleaved one.
            if (separado && canais == 1) continue;
            // The seed is bits plus channels, as in 16 + 3 = 19, so each size and channel count
            // gets its own picture. 8-bit samples use 255, and 16 and 32-bit samples use 65535.
            const Quadro q = quadro_aleatorio(W, H, canais, bits + canais, bits == 8 ? 255 : 65535);
            por(fmt::format("tiff {} bits {} canais{}{}{}", bits, canais, tiles ? " ladrilhos" : "",
                            separado ? " planos" : "", be ? " MM" : ""),
                em_tiff(q, OpcoesTiff{.bits = bits, .tiles = tiles, .big_endian = be, .separado = separado}));
          }
  // Shared frames, each with its own seed, reused by the compression, alpha, orientation, BigTIFF
  // and profile cases below.
  const Quadro q3 = quadro_aleatorio(W, H, 3, 7), q4 = quadro_aleatorio(W, H, 4, 8),
               q1 = quadro_aleatorio(W, H, 1, 9);
  const std::pair<const char*, int> compressoes[] = {{"nenhuma", COMPRESSION_NONE},
                                                     {"lzw", COMPRESSION_LZW},
                                                     {"deflate", COMPRESSION_ADOBE_DEFLATE},
                                                     {"packbits", COMPRESSION_PACKBITS}};
  for (const auto& [nome, c] : compressoes)
    for (const bool tiles : {false, true}) {
      por(fmt::format("tiff rgb {}{}", nome, tiles ? " ladrilhos" : ""),
          em_tiff(q3, {.tiles = tiles, .compressao = c}));
      // Predictors are only combined with LZW and Deflate in this matrix. Horizontal differencing
      // is tried at 8 and 16 bits, and the floating-point predictor on one 32-bit channel.
      if (c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE) {
        por(fmt::format("tiff rgb {} preditor{}", nome, tiles ? " ladrilhos" : ""),
            em_tiff(q3, {.tiles = tiles, .compressao = c, .preditor = PREDICTOR_HORIZONTAL}));
        por(fmt::format("tiff rgb 16 {} preditor{}", nome, tiles ? " ladrilhos" : ""),
            em_tiff(quadro_aleatorio(W, H, 3, 3, 65535),
                    {.bits = 16, .tiles = tiles, .compressao = c, .preditor = PREDICTOR_HORIZONTAL}));
        // This name has no " ladrilhos" suffix, so the striped and tiled float files share a name
        // and the same exception lookup.
        por(fmt::format("tiff float {} preditor", nome),
            em_tiff(q1, {.bits = 32, .tiles = tiles, .compressao = c, .preditor = PREDICTOR_FLOATINGPOINT}));
      }
    }
  // JPEG-in-TIFF cases use a 32x32 picture rather than W x H, and are written only as tiles.
  por("tiff jpeg rgb ladrilhos",
      em_tiff(quadro_aleatorio(32, 32, 3, 4), {.tiles = true, .compressao = COMPRESSION_JPEG}));
  por("tiff jpeg ycbcr ladrilhos",
      em_tiff(quadro_aleatorio(32, 32, 3, 4),
              {.tiles = true, .foto = PHOTOMETRIC_YCBCR, .compressao = COMPRESSION_JPEG}));
  // Subsampled YCbCr: each subsampling in strips and tiles, and tall single
  // strips with 4 rows a block and an odd count of blocks across.
  const auto ycbcr = [](std::uint32_t x, std::uint32_t y) {
    // Luma changes from pixel to pixel within 16..235. Cb changes only every 4 columns and Cr
    // every 4 rows, so chroma is uniform inside every aligned block up to 4x4, and subsampling
    // loses nothing. For x=5, y=2: Y = 16 + 41 % 220 = 57, Cb = 60 + 1 = 61, Cr = 200 - 0 = 200.
    return std::array<std::uint8_t, 3>{std::uint8_t(16 + (x * 7 + y * 3) % 220), std::uint8_t(60 + (x / 4) % 130),
                                       std::uint8_t(200 - (y / 4) % 140)};
  };
  // Each subsampling is written twice: a W x H picture in strips, and a 32x32 picture in 16-pixel
  // tiles.
  for (const auto& [hs, vs] : {std::pair<std::uint16_t, std::uint16_t>{2, 1}, {2, 2}, {4, 2}, {4, 4}})
    for (const std::uint32_t ladrilho : {0u, 16u})
      por(fmt::format("tiff ycbcr {}x{}{}", hs, vs, ladrilho ? " ladrilhos" : ""),
          ladrilho ? tiff_ycbcr(32, 32, hs, vs, COMPRESSION_ADOBE_DEFLATE, 0, ycbcr, ladrilho)
                   : tiff_ycbcr(W, H, hs, vs, COMPRESSION_ADOBE_DEFLATE, 8, ycbcr));
  // Large pictures stored as one strip of h rows. 2050 / 4 and 1002 / 4 round up to 513 and 251
  // blocks across, both odd, which is the layout the "uma faixa" exception below covers.
  for (const auto& [w, h] : {std::pair{2050u, 2101u}, std::pair{1002u, 4500u}})
    por(fmt::format("tiff ycbcr 4x4 uma faixa {}x{}", w, h),
        tiff_ycbcr(w, h, 4, 4, COMPRESSION_ADOBE_DEFLATE, h, ycbcr));
  // Associated alpha: colour already times alpha, so never above it.
  auto associado = [](Quadro q, int niveis) {
    // Alpha is the last channel and is left as it is, since c stops at canais - 2. Each colour
    // becomes colour times alpha, rounded to a whole level. For example 0.5 * 0.4 * 255 = 51,
    // stored as 51/255, so the file holds an exact integer.
    for (std::size_t i = 0; i < q.v.size(); i += q.canais)
      for (std::uint32_t c = 0; c + 1 < q.canais; ++c)
        q.v[i + c] = std::round(q.v[i + c] * q.v[i + q.canais - 1] * niveis) / niveis;
    return q;
  };
  por("tiff rgba associado", em_tiff(associado(q4, 255), {.extra = EXTRASAMPLE_ASSOCALPHA}));
  por("tiff rgba 16 associado",
      em_tiff(associado(quadro_aleatorio(W, H, 4, 5, 65535), 65535), {.bits = 16, .extra = EXTRASAMPLE_ASSOCALPHA}));
  por("tiff cinza+alfa associado",
      em_tiff(associado(quadro_aleatorio(W, H, 2, 5), 255), {.extra = EXTRASAMPLE_ASSOCALPHA}));
  // 8-bit MinIsWhite. The 1, 2 and 4-bit variants come from the packed loop below.
  por("tiff branco zero 8", em_tiff(q1, {.foto = PHOTOMETRIC_MINISWHITE}));
  por("tiff branco zero 16",
      em_tiff(quadro_aleatorio(W, H, 1, 6, 65535), {.bits = 16, .foto = PHOTOMETRIC_MINISWHITE}));
  por("tiff cmyk", em_tiff(q4, {.foto = PHOTOMETRIC_SEPARATED}));
  por("tiff cmyk planos", em_tiff(q4, {.foto = PHOTOMETRIC_SEPARATED, .separado = true}));
  // All eight orientation values. The reference returns the picture upright, so each file matches
  // only if our rotation or flip is the same.
  for (int o = 1; o <= 8; ++o) por(fmt::format("tiff orientacao {}", o), em_tiff(q3, {.orientacao = o}));
  por("tiff bigtiff II", em_tiff(q3, {.bigtiff = true}));
  por("tiff bigtiff MM ladrilhos", em_tiff(q3, {.tiles = true, .big_endian = true, .bigtiff = true}));
  por("tiff bigtiff II 16 ladrilhos",
      em_tiff(quadro_aleatorio(W, H, 3, 3, 65535), {.bits = 16, .tiles = true, .bigtiff = true}));
  por("tiff bigtiff orientacao 6", em_tiff(q3, {.orientacao = 6, .bigtiff = true}));
  // Packed-sample TIFFs: one array of indices below 2^bits, seeded by the bit depth. It is reused
  // as palette indices, grey levels and MinIsWhite levels.
  for (const int bits : {1, 2, 4, 8}) {
    std::mt19937 g{unsigned(bits)};
    std::vector<std::uint8_t> v(std::size_t(W) * H);
    for (auto& x : v) x = std::uint8_t(g() % (1u << bits));
    for (const bool tiles : {false, true}) {
      const char* t = tiles ? " ladrilhos" : "";
      por(fmt::format("tiff paleta {}{}", bits, t),
          em_tiff_compacto(
              {W, H, bits, PHOTOMETRIC_PALETTE, v, tiles, COMPRESSION_ADOBE_DEFLATE, mapa_aleatorio(bits, 3)}));
      // 8-bit grey and MinIsWhite are covered elsewhere, so at 8 bits only the palette file is
      // written.
      if (bits == 8) continue;
      por(fmt::format("tiff cinza {}{}", bits, t), em_tiff_compacto({W, H, bits, PHOTOMETRIC_MINISBLACK, v, tiles}));
      por(fmt::format("tiff branco zero {}{}", bits, t),
          em_tiff_compacto({W, H, bits, PHOTOMETRIC_MINISWHITE, v, tiles}));
      // FillOrder LSB2MSB stores the pixels of each byte from the low bit up. It is written
      // uncompressed, unlike the palette files.
      por(fmt::format("tiff cinza {} bits invertidos{}", bits, t),
          em_tiff_compacto({W, H, bits, PHOTOMETRIC_MINISBLACK, v, tiles, COMPRESSION_NONE, {}, FILLORDER_LSB2MSB}));
    }
  }

  // PNG: every colour type and depth, interlaced or not.
  for (const int bits : {8, 16})
    for (const auto& [nome, tipo, canais] :
         {std::tuple{"cinza", PNG_COLOR_TYPE_GRAY, 1u}, std::tuple{"cinza+alfa", PNG_COLOR_TYPE_GRAY_ALPHA, 2u},
          std::tuple{"rgb", PNG_COLOR_TYPE_RGB, 3u}, std::tuple{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 4u}})
      for (const bool entrelacado : {false, true})
        por(fmt::format("png {} {}{}", nome, bits, entrelacado ? " entrelacado" : ""),
            em_png(quadro_aleatorio(W, H, canais, unsigned(bits) + canais, bits == 8 ? 255 : 65535), tipo, bits,
                   entrelacado));

  // PNG of packed samples: grey of 1 to 8 bits and palettes, full and short,
  // with and without tRNS.
  for (const int bits : {1, 2, 4, 8}) {
    // The seed bits + 20 keeps these indices apart from the TIFF ones seeded by bits alone.
    std::mt19937 g{unsigned(bits) + 20};
    const std::uint32_t n = 1u << bits;
    std::vector<std::uint8_t> v(std::size_t(W) * H);
    for (auto& x : v) x = std::uint8_t(g() % n);
    // One random alpha per possible index, used whole or cut to half below.
    std::vector<std::uint8_t> alfas(n);
    for (auto& a : alfas) a = std::uint8_t(g());
    for (const bool entrelacado : {false, true}) {
      const char* e = entrelacado ? " entrelacado" : "";
      por(fmt::format("png cinza {}{}", bits, e), em_png_compacto(W, H, bits, v, {}, {}, entrelacado));
      por(fmt::format("png cinza {} trns{}", bits, e),
          em_png_compacto(W, H, bits, v, {}, {std::uint8_t(n / 2)}, entrelacado));
      por(fmt::format("png paleta {}{}", bits, e),
          em_png_compacto(W, H, bits, v, paleta_aleatoria(n, 4), {}, entrelacado));
      por(fmt::format("png paleta {} trns{}", bits, e),
          em_png_compacto(W, H, bits, v, paleta_aleatoria(n, 5), alfas, entrelacado));
      // tRNS shorter than the palette: the entries after it are opaque.
      por(fmt::format("png paleta {} trns curto{}", bits, e),
          em_png_compacto(W, H, bits, v, paleta_aleatoria(n, 6),
                          std::vector<std::uint8_t>(alfas.begin(), alfas.begin() + n / 2), entrelacado));
    }
  }

  // JPEG: grey, subsampled and full colour, progressive, CMYK, every orientation.
  auto jpeg = [&](std::uint32_t comp, OpcoesJpeg o) {
    // Every call uses seed 12, so all JPEGs with the same channel count start from the same
    // picture.
    const Quadro q = quadro_aleatorio(W, H, comp, 12);
    // The row callback turns float samples into bytes by scaling to 255 and truncating. Row y
    // starts at y * W * comp in the interleaved frame.
    return jpeg_por_linhas(W, H, int(comp), o, [&q, comp, W](std::uint32_t y, std::uint8_t* l) {
      for (std::size_t i = 0; i < W * comp; ++i) l[i] = std::uint8_t(q.v[y * W * comp + i] * 255);
    });
  };
  por("jpeg cinza", jpeg(1, {.qualidade = 90}));
  por("jpeg 4:2:0", jpeg(3, {.qualidade = 90}));
  por("jpeg 4:4:4", jpeg(3, {.qualidade = 90, .sem_subamostragem = true}));
  por("jpeg progressivo", jpeg(3, {.qualidade = 90, .progressivo = true}));
  por("jpeg cinza progressivo", jpeg(1, {.qualidade = 90, .progressivo = true}));
  por("jpeg cmyk", jpeg(4, {.qualidade = 90, .cor = JCS_CMYK}));
  // The same 4:2:0 JPEG with an EXIF orientation added, so only the rotation differs between these
  // eight files.
  for (int o = 1; o <= 8; ++o)
    por(fmt::format("jpeg orientacao {}", o),
        com_exif(jpeg(3, {.qualidade = 90}), {{"Exif.Image.Orientation", std::to_string(o)}}));

  // WebP: lossless and lossy, with and without alpha.
  por("webp sem perdas", em_webp(q3));
  por("webp sem perdas alfa", em_webp(q4));
  // Lossy WebP is encoded here with libwebp at quality 80 from random bytes seeded by the channel
  // count. The encoder allocates its output, which is copied into Bytes and then released with
  // WebPFree.
  for (const std::uint32_t canais : {3u, 4u}) {
    Bytes px(std::size_t(W) * H * canais);
    std::mt19937 g(canais);
    for (auto& v : px) v = std::uint8_t(g());
    std::uint8_t* saida = nullptr;
    const std::size_t n = canais == 4 ? WebPEncodeRGBA(px.data(), W, H, int(W * 4), 80, &saida)
                                      : WebPEncodeRGB(px.data(), W, H, int(W * 3), 80, &saida);
    por(fmt::format("webp com perdas {}", canais == 4 ? "alfa" : "rgb"), Bytes(saida, saida + n));
    WebPFree(saida);
  }
  por("webp orientacao 6", com_exif(em_webp(q3), {{"Exif.Image.Orientation", "6"}}));

  // Colour profiles: the reference converts with lcms (Pillow's ImageCms).
  const Bytes adobe = perfil_adobe_rgb(), cmyk = perfil_cmyk();
  por("perfil jpeg adobe rgb", jpeg_com_perfil(jpeg(3, {.qualidade = 90}), adobe));
  por("perfil jpeg srgb", jpeg_com_perfil(jpeg(3, {.qualidade = 90}), perfil_srgb()));
  por("perfil jpeg cmyk", jpeg_com_perfil(jpeg(4, {.qualidade = 90, .cor = JCS_CMYK}), cmyk));
  por("perfil png adobe rgb", png_com_pedacos(em_png(q3, PNG_COLOR_TYPE_RGB, 8), {pedaco_iccp(adobe)}));
  por("perfil png rgba adobe rgb", png_com_pedacos(em_png(q4, PNG_COLOR_TYPE_RGB_ALPHA, 8), {pedaco_iccp(adobe)}));
  por("perfil png cinza gama 1", png_com_pedacos(em_png(q1, PNG_COLOR_TYPE_GRAY, 8), {pedaco_iccp(perfil_cinza(1))}));
  por("perfil tiff cmyk", em_tiff(q4, {.foto = PHOTOMETRIC_SEPARATED, .icc = cmyk}));
  por("perfil tiff prophoto", em_tiff(q3, {.icc = perfil_prophoto()}));
  por("perfil webp adobe rgb", webp_com_perfil(em_webp(q3), adobe));
  return r;
}

// Where the reference is known to be wrong, or reads less than the file
// holds, the names that start with `prefixo` are compared within
// `tolerancia` (negative: the reference cannot read them at all), or
// without their bottom `linhas_erradas` rows, which the reference gets wrong.
struct Excecao {
  // Matched with starts_with, and `excecao` returns the first entry in table order, so a short
  // prefix placed earlier would take names meant for a longer one. "tiff cmyk" already covers
  // "tiff cmyk planos".
  const char* prefixo;
  // Largest allowed absolute difference per channel. A negative value means the reference must
  // refuse the file, and infinity accepts any value.
  double tolerancia;
  const char* razao;
  // Bottom rows left out of the comparison. Zero, the default, compares the whole picture.
  std::uint32_t linhas_erradas = 0;
};

// One 8-bit step, 1/255, used for cases where the reference keeps only 8 bits. TUDO accepts any
// difference while still requiring the same size.
constexpr double PASSO_8_BITS = 1.0 / 255, TUDO = std::numeric_limits<double>::infinity();
// The first test fails for any entry that no file name matches, so removing a case from `matriz`
// means removing its exception too.
const Excecao EXCECOES[] = {
    {"bmp 16 555", PASSO_8_BITS, "Pillow scales 5-bit samples to 8 bits by truncation"},
    {"bmp 16 565", -1, "Pillow does not read the 52 and 56-byte headers"},
    {"bmp 16 4444", -1, "Pillow does not read compression 6 (masks with alpha)"},
    {"bmp 32 10-10-10", -1, "Pillow reads only its own list of mask layouts"},
    {"bmp 32 de cima com alfa", 1,
     "Pillow ignores the fourth byte of a plain 32-bit BMP; we take it as alpha unless it is zero all over"},
    {"bmp os2 8 paleta curta", 1,
     "Pillow reads a whole OS/2 palette, pixels included, whatever the pixel offset says; past the palette we give black"},
    {"bmp 8 paleta curta", 1, "indices past a short palette: Pillow gives its own filler, we give black"},
    {"bmp 4 paleta curta", 1, "indices past a short palette: Pillow gives its own filler, we give black"},
    {"bmp rle4", 1, "Pillow drops the last index of an odd-length RLE4 literal run"},
    {"bmp rle8 saltos", -1, "Pillow refuses moves and an early end of picture"},
    {"tiff 8 bits 2 canais planos", 1, "Pillow misreads a grey and alpha TIFF stored as planes"},
    {"tiff 8 bits 2 canais ladrilhos planos", 1, "Pillow misreads a grey and alpha TIFF stored as planes"},
    {"tiff 16 bits 2 canais", -1, "Pillow does not read 16-bit grey with alpha"},
    {"tiff 16 bits 3 canais", PASSO_8_BITS, "Pillow keeps 8 bits of 16-bit colour"},
    {"tiff 16 bits 4 canais", 2 * PASSO_8_BITS, "Pillow keeps 8 bits of 16-bit colour and alpha"},
    {"tiff rgb 16", PASSO_8_BITS, "Pillow keeps 8 bits of 16-bit colour"},
    {"tiff rgba 16 associado", 3 * PASSO_8_BITS,
     "Pillow keeps 8 bits of 16-bit colour and alpha, and takes the alpha out of the colour"},
    {"tiff bigtiff II 16", PASSO_8_BITS, "Pillow keeps 8 bits of 16-bit colour"},
    {"tiff bigtiff MM", -1, "Pillow reads BigTIFF only in Intel byte order"},
    {"png cinza 2 trns", 1,
     "Pillow matches the tRNS grey of a 2 or 4-bit PNG against samples already scaled to 8 bits"},
    {"png cinza 4 trns", 1,
     "Pillow matches the tRNS grey of a 2 or 4-bit PNG against samples already scaled to 8 bits"},
    {"png cinza+alfa 16", 2 * PASSO_8_BITS, "Pillow keeps 8 bits of 16-bit grey and alpha"},
    {"png rgb 16", PASSO_8_BITS, "Pillow keeps 8 bits of 16-bit colour"},
    {"png rgba 16", 2 * PASSO_8_BITS, "Pillow keeps 8 bits of 16-bit colour and alpha"},
    {"jpeg cmyk", 0.5 * PASSO_8_BITS + 1e-6, "Pillow rounds the product of CMYK to 8 bits, we keep it in float"},
    {"tiff 32 bits 1 canais MM", TUDO, "Pillow swaps the bytes of big-endian floats twice"},
    {"tiff 32 bits 1 canais ladrilhos MM", TUDO, "Pillow swaps the bytes of big-endian floats twice"},
    {"tiff rgba associado", PASSO_8_BITS, "Pillow takes associated alpha out of the colour in 8 bits"},
    {"tiff cmyk", 0.5 * PASSO_8_BITS + 1e-6, "Pillow rounds the product of CMYK to 8 bits, we keep it in float"},
    {"tiff 32 bits 2", -1, "Pillow reads only one float sample a pixel"},
    {"tiff 32 bits 3", -1, "Pillow reads only one float sample a pixel"},
    {"tiff 32 bits 4", -1, "Pillow reads only one float sample a pixel"},
    {"tiff branco zero 16", 1, "Pillow ignores MinIsWhite at 16 bits"},
    {"tiff cinza+alfa associado", -1, "Pillow does not read grey with associated alpha"},
    {"perfil jpeg adobe", PASSO_8_BITS, "Pillow converts colour profiles in 8 bits, we keep 16"},
    {"perfil jpeg srgb", PASSO_8_BITS, "Pillow converts colour profiles in 8 bits, we keep 16"},
    {"perfil png adobe", PASSO_8_BITS, "Pillow converts colour profiles in 8 bits, we keep 16"},
    {"perfil webp", PASSO_8_BITS, "Pillow converts colour profiles in 8 bits, we keep 16"},
    {"perfil tiff prophoto", PASSO_8_BITS, "Pillow converts colour profiles in 8 bits, we keep 16"},
    {"perfil jpeg cmyk", 4 * PASSO_8_BITS,
     "Pillow converts CMYK through lcms's coarser 8-bit table; both round to 8 bits"},
    {"perfil tiff cmyk", 3 * PASSO_8_BITS, "Pillow converts CMYK through lcms's coarser 8-bit table"},
    {"perfil png rgba", 5 * PASSO_8_BITS,
     "Pillow's colour flattened onto white is rounded to 8 bits before the conversion, ours stays float"},
    {"perfil png cinza gama 1", 7 * PASSO_8_BITS,
     "linear grey: Pillow's 8-bit conversion interpolates the steep dark end of sRGB coarsely"},
    {"tiff ycbcr 4x4 uma faixa", 1.0 / 65535,
     "Pillow's libtiff decodes a strip of 4-row blocks with an odd count across short, by half a byte a row: the "
     "end of its last row of blocks is whatever was in memory",
     4},
};

// Fills the stack below the caller with `byte`.
[[gnu::noinline]] void sujar_pilha(std::uint8_t byte) {
  // volatile keeps the writes from being dropped, and noinline gives the array its own frame below
  // the caller. The next call from the caller then runs over the same 64 KiB already filled with
  // `byte`.
  volatile std::uint8_t area[64 * 1024];
  for (auto& v : area) v = byte;
}

// Linear search in table order. Entries whose prefix is empty are skipped, since an empty prefix
// would match every name.
const Excecao* excecao(const std::string& nome) {
  for (const Excecao& e : EXCECOES)
    if (*e.prefixo && nome.starts_with(e.prefixo)) return &e;
  return nullptr;
}

}  // namespace

// All files are written as pasta/0, pasta/1, and so on. The Python script runs once over all of
// them and leaves a `.ref` beside each, which is then compared with `abrir_foto` pixel by pixel.
TEST(AbrirFoto, ComoUmDecodificadorIndependente) {
  const std::filesystem::path pasta = arquivo_temporario("-diferencial");
  std::filesystem::create_directories(pasta);
  const std::vector<Arquivo> arquivos = matriz();
  // The script path comes from a macro joined to the command as a string literal. Paths are
  // appended unquoted, so the temporary folder must contain no spaces.
  std::string comando = "/usr/bin/python3 -W ignore " ORMELLE_PILLOW;
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    const auto p = pasta / std::to_string(i);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(arquivos[i].bytes.data()), std::streamsize(arquivos[i].bytes.size()));
    comando += " " + p.string();
  }
  // One process reads every file. A non-zero exit stops the test, and only the first 200
  // characters of the long command are printed.
  ASSERT_EQ(std::system(comando.c_str()), 0) << comando.substr(0, 200);
  // Counts how many files each exception matched, checked after the loop.
  std::map<const Excecao*, int> usadas;
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    const Arquivo& a = arquivos[i];
    SCOPED_TRACE(a.nome);
    // A `.ref` begins with width and height as native 4-byte integers. A width of zero means the
    // reference refused the file, and the bytes after those 8 are its message.
    const Bytes ref = ler_arquivo(pasta / (std::to_string(i) + ".ref"));
    ASSERT_GE(ref.size(), 8u);
    std::uint32_t w, h;
    std::memcpy(&w, ref.data(), 4);
    std::memcpy(&h, ref.data() + 4, 4);
    // Our decoder must open every file, including those the reference refuses.
    const auto nossa = abrir_foto({a.bytes.data(), a.bytes.size()});
    EXPECT_TRUE(nossa) << nossa.error();
    const Excecao* e = excecao(a.nome);
    if (e) ++usadas[e];
    // A refusal passes only when the file's exception has a negative tolerance.
    if (w == 0) {
      EXPECT_TRUE(e && e->tolerancia < 0)
          << a.nome << ": the reference refuses it: " << std::string(ref.begin() + 8, ref.end());
      continue;
    }
    if (!nossa) continue;
    const Imagem& im = nossa->imagem;
    ASSERT_EQ(im.largura, w);
    ASSERT_EQ(im.altura, h);
    // Each pixel holds three 4-byte floats, 12 bytes. For 37x21 that is 8 + 9324 bytes.
    ASSERT_EQ(ref.size(), 8 + std::size_t(w) * h * 12);
    double pior = 0;
    std::size_t onde = 0;
    // Only the top h - linhas_erradas rows are compared, and min keeps the count from wrapping
    // when h is smaller. For 2050x2101 with 4 wrong rows that is 2050 * 2097 * 3 samples.
    const std::size_t comparados = std::size_t(w) * (h - std::min(h, e ? e->linhas_erradas : 0u)) * 3;
    // `im.dados` is read as three interleaved floats per pixel in row order, the same layout as
    // the reference.
    for (std::size_t k = 0; k < comparados; ++k) {
      float v;
      std::memcpy(&v, ref.data() + 8 + k * 4, 4);
      const double d = std::abs(double(im.dados[k]) - v);
      // Keeps the largest difference and its first position, for the failure message.
      if (d > pior) pior = d, onde = k;
    }
    // Without an exception the pictures must agree within one 16-bit step.
    const double tol = e ? e->tolerancia : 1.0 / 65535;
    // `onde` is a sample index: / 3 gives the pixel, then % w the column and / w the row. With w =
    // 37 and onde = 116, that is pixel 38 at 1,1, channel 2.
    EXPECT_LE(pior, tol) << a.nome << ": at pixel " << onde / 3 % w << "," << onde / 3 / w << " channel " << onde % 3
                         << (e ? std::string(" (") + e->razao + ")" : "");
  }
  for (const Excecao& e : EXCECOES)
    if (*e.prefixo) {
      // An exception that no file uses fails here, so stale entries cannot hide.
      EXPECT_GT(usadas[&e], 0) << "exception no file needs: " << e.prefixo;
    }
  std::printf("%zu files compared with Pillow\n", arquivos.size());
  // On failure the folder stays, with the files and their `.ref` outputs, for inspection.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(pasta);
}

// Nothing a decoder leaves unwritten reaches the picture: each file of the
// matrix opens the same with fresh heap memory and the stack below the
// caller filled with two different bytes.
TEST(AbrirFoto, NadaDaMemoriaAnteriorChegaAFoto) {
  // With glibc's M_PERTURB, new allocations are filled with the complement of `byte` and freed
  // memory with `byte`. The stack is filled too, so any unwritten output changes between the two
  // calls. It is reset to 0 afterwards so other allocations are not affected.
  auto abrir_sujo = [](const Bytes& arq, int byte) {
    mallopt(M_PERTURB, byte);
    sujar_pilha(static_cast<std::uint8_t>(byte));
    auto r = abrir_foto({arq.data(), arq.size()});
    mallopt(M_PERTURB, 0);
    // A file that fails to open gives an empty vector, which the check below reports.
    return r ? r->imagem.dados : std::vector<float>{};
  };
  for (const Arquivo& a : matriz()) {
    SCOPED_TRACE(a.nome);
    // 0x55 and 0xAA differ in every bit, so an unwritten float almost surely comes out different
    // in the two runs.
    const auto x = abrir_sujo(a.bytes, 0x55), y = abrir_sujo(a.bytes, 0xAA);
    EXPECT_FALSE(x.empty()) << "did not open";
    // Compared as bytes: NaN in a float picture is not equal to itself.
    EXPECT_TRUE(x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0)
        << "the picture depends on what was in memory before";
  }
}
