/*
 * Opens photo files into the engine's float RGB image, resamples images and masks, and writes JPEG
 * and PNG files with EXIF and XMP metadata. To open a file, reconhecer picks the format from its
 * first bytes, and a decoder for that format fills a Decodificada with raw samples, layout flags
 * and row stride after checking the size against a 512 MiB budget. ler_exif then reads the
 * orientation and date, and converter turns the samples into 0..1 floats laid on white and rotated
 * upright in one pass. Decoder failures are split into header refusals and pixel failures, which
 * abrir_foto maps to two different phrase keys. To write a file, the image is converted to 8 bits
 * and encoded in memory, and metadata segments or chunks are then spliced in right after the
 * file's leading header.
 */
#include "restauro/imagem.hpp"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

#include <fmt/format.h>

// exiv2 0.27 still names std::auto_ptr in its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC  // private to this file: no clash with another copy
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include "nucleo/frases.hpp"
#include "nucleo/paralelo.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/processo.hpp"

namespace restauro {

// ---------------------------------------------------------------------------
// Resampling
//
// Separable: every output pixel along one axis is a weighted sum of a run of
// input pixels. The weights of each output position are computed once per
// axis (double precision, normalised to sum 1 over the input pixels that
// exist, so the edges keep their brightness) and stored as floats, padded to
// the same count so the inner loops stay contiguous.
// ---------------------------------------------------------------------------
namespace {

// Normalised sinc: sin(pi x) / (pi x), with x = 0 answered as its limit 1 to avoid 0 / 0.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Both kernels are even, so only |x| matters: the triangle is 1 - |x| inside 1, and Lanczos3 is
// sinc(x) * sinc(x / 3) inside 3, with 0 outside.
double nucleo_filtro(Filtro f, double x) {
  x = std::abs(x);
  switch (f) {
    case Filtro::triangulo: return x < 1.0 ? 1.0 - x : 0.0;
    case Filtro::lanczos3: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  // Reached only for a value outside the enum, which then gets no weight.
  return 0.0;
}

// Half-width of the kernel in input pixels before it is stretched for shrinking.
double raio_filtro(Filtro f) { return f == Filtro::lanczos3 ? 3.0 : 1.0; }

struct Pesos {
  std::vector<std::uint32_t> inicio;  // first input index per output position
  std::vector<std::uint32_t> n;       // taps used per output position
  std::uint32_t passo = 0;            // stride between positions in `w`
  std::vector<float> w;               // passo floats per output position (zero padded)
};

// Example: shrinking 512 to 256 with Lanczos3 gives escala 2, largura 2, raio 6 and passo 13.
// Output 0 has centro 1, and its window j = 0..6 is cut at the left edge, so only seven taps are
// normalised. Enlarging 256 to 512 with the triangle gives raio 1 and passo 3. Output 0 has centro
// 0.25 and keeps only pixel 0, whose weight 0.75 is normalised to 1.
Pesos calcular_pesos(std::uint32_t entrada, std::uint32_t saida, Filtro f) {
  Pesos p;
  const double escala = static_cast<double>(entrada) / saida;
  // Shrinking stretches the kernel over the input so every input pixel counts.
  const double largura = std::max(1.0, escala);
  // The radius grows with the shrink factor, so each output pixel averages over every input pixel
  // it covers instead of skipping some.
  const double raio = raio_filtro(f) * largura;
  // Room for every tap the window can hold, so each output position owns a fixed slice of `w` and
  // the inner loops index it contiguously.
  p.passo = static_cast<std::uint32_t>(std::ceil(raio)) * 2 + 1;
  p.inicio.resize(saida);
  p.n.resize(saida);
  p.w.assign(static_cast<std::size_t>(saida) * p.passo, 0.0f);
  std::vector<double> tmp(p.passo);
  for (std::uint32_t i = 0; i < saida; ++i) {
    const double centro = (i + 0.5) * escala;  // in input coordinates, pixel edges at integers
    // Adding 0.5 places the window ends at pixel centres; both ends are then clipped to the input,
    // so the edge pixels take the weight the missing taps would have had.
    auto ini = static_cast<std::int64_t>(std::floor(centro - raio + 0.5));
    auto fim = static_cast<std::int64_t>(std::floor(centro + raio + 0.5));  // exclusive
    ini = std::max<std::int64_t>(ini, 0);
    fim = std::min<std::int64_t>(fim, entrada);
    // Caps the window at passo taps so the weights of one position never spill into the next.
    if (fim - ini > p.passo) fim = ini + p.passo;
    double soma = 0.0;
    std::uint32_t k = 0;
    for (std::int64_t j = ini; j < fim; ++j, ++k) {
      // The distance is divided by largura, which stretches the kernel over the input when
      // shrinking; when enlarging largura is 1 and the kernel keeps its size.
      const double v = nucleo_filtro(f, (static_cast<double>(j) + 0.5 - centro) / largura);
      tmp[k] = v;
      soma += v;
    }
    // Trim zero weights at both ends so the loops do no useless work.
    std::uint32_t a = 0, b = k;
    while (a < b && tmp[a] == 0.0) ++a;
    while (b > a && tmp[b - 1] == 0.0) --b;
    if (a == b || soma == 0.0) {
      // Cannot happen for these kernels; fall back to the nearest pixel.
      const auto j = std::clamp<std::int64_t>(static_cast<std::int64_t>(centro), 0, entrada - 1);
      p.inicio[i] = static_cast<std::uint32_t>(j);
      p.n[i] = 1;
      p.w[static_cast<std::size_t>(i) * p.passo] = 1.0f;
      continue;
    }
    p.inicio[i] = static_cast<std::uint32_t>(ini + a);
    p.n[i] = b - a;
    float* w = &p.w[static_cast<std::size_t>(i) * p.passo];
    // Dividing by the sum over the taps that exist makes each position's weights total 1, so flat
    // areas and edges keep their brightness.
    for (std::uint32_t t = a; t < b; ++t) w[t - a] = static_cast<float>(tmp[t] / soma);
  }
  return p;
}

// Clamps to 0..1; a NaN fails v > 0 and becomes 0.
inline float limitar01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// One row along x: `ent` holds largura_ent pixels of C channels, `sai` gets
// p.inicio.size() pixels. Optionally clamps.
template <std::uint32_t C>
void linha_horizontal(const float* ent, float* sai, const Pesos& p, bool limitar) {
  // C is a template constant so the per-channel loop unrolls; each output pixel adds n taps of C
  // channels starting at its first input pixel.
  const std::size_t nsai = p.inicio.size();
  for (std::size_t x = 0; x < nsai; ++x) {
    const float* w = &p.w[x * p.passo];
    // Input pixels are interleaved, so tap k of channel c lies at s[k * C + c].
    const float* s = ent + static_cast<std::size_t>(p.inicio[x]) * C;
    const std::uint32_t n = p.n[x];
    float acc[C] = {};
    for (std::uint32_t k = 0; k < n; ++k) {
      const float wk = w[k];
      for (std::uint32_t c = 0; c < C; ++c) acc[c] += wk * s[k * C + c];
    }
    float* d = sai + x * C;
    for (std::uint32_t c = 0; c < C; ++c) d[c] = limitar ? limitar01(acc[c]) : acc[c];
  }
}

// Any other channel count: the same sum, with channels looped at run time.
void linha_horizontal_geral(const float* ent, float* sai, const Pesos& p, std::uint32_t canais,
                            bool limitar) {
  const std::size_t nsai = p.inicio.size();
  for (std::size_t x = 0; x < nsai; ++x) {
    const float* w = &p.w[x * p.passo];
    const float* s = ent + static_cast<std::size_t>(p.inicio[x]) * canais;
    float* d = sai + x * canais;
    for (std::uint32_t c = 0; c < canais; ++c) {
      float acc = 0.0f;
      for (std::uint32_t k = 0; k < p.n[x]; ++k) acc += w[k] * s[static_cast<std::size_t>(k) * canais + c];
      d[c] = limitar ? limitar01(acc) : acc;
    }
  }
}

// Picks the unrolled loop for 1, 3 or 4 channels and the general one for the rest.
void horizontal(const float* ent, float* sai, const Pesos& p, std::uint32_t canais, bool limitar) {
  switch (canais) {
    case 1: linha_horizontal<1>(ent, sai, p, limitar); break;
    case 3: linha_horizontal<3>(ent, sai, p, limitar); break;
    case 4: linha_horizontal<4>(ent, sai, p, limitar); break;
    default: linha_horizontal_geral(ent, sai, p, canais, limitar); break;
  }
}

// One output row along y: sai[i] = sum_k w[k] * linha(inicio + k)[i], for i in
// [0, n). Worked in chunks that stay in L1 while every tap is added.
template <typename Linha>
void vertical(Linha&& linha, std::size_t n, const float* w, std::uint32_t inicio,
              std::uint32_t taps, float* sai, bool limitar) {
  // 2048 floats are 8 KiB of output per chunk, so the chunk stays in cache while every input row's
  // tap is added to it.
  constexpr std::size_t bloco = 2048;
  for (std::size_t b = 0; b < n; b += bloco) {
    const std::size_t m = std::min(bloco, n - b);
    // __restrict promises that the output row never overlaps an input row; each caller writes into
    // a buffer separate from the rows it reads.
    float* __restrict d = sai + b;
    {
      const float* __restrict s = linha(inicio) + b;
      const float w0 = w[0];
      // The first tap assigns instead of adding, so the output needs no zeroing beforehand.
      for (std::size_t i = 0; i < m; ++i) d[i] = w0 * s[i];
    }
    for (std::uint32_t k = 1; k < taps; ++k) {
      const float* __restrict s = linha(inicio + k) + b;
      const float wk = w[k];
      for (std::size_t i = 0; i < m; ++i) d[i] += wk * s[i];
    }
    // Clamping happens once, after all taps, so ringing from negative Lanczos lobes is cut only in
    // the final values.
    if (limitar)
      for (std::size_t i = 0; i < m; ++i) d[i] = limitar01(d[i]);
  }
}

// Rows per parallel block: enough work per block to keep the scheduling cheap.
std::size_t grao_linhas(std::size_t valores_por_linha) {
  // Rows per block scale inversely with the work per row: for 9000 values per row and 13 taps,
  // 9000 * 13 / 4 = 29250 gives 65536 / 29250 = 2 rows.
  return std::max<std::size_t>(1, 65536 / std::max<std::size_t>(1, valores_por_linha));
}

}  // namespace

// `dados` must hold largura * altura * canais interleaved floats. The result is always
// nova_largura * nova_altura * canais floats, clamped to 0..1.
std::vector<float> redimensionar_canais(const float* dados, std::uint32_t largura,
                                        std::uint32_t altura, std::uint32_t canais,
                                        std::uint32_t nova_largura, std::uint32_t nova_altura,
                                        Filtro filtro) {
  const std::size_t linha_sai = static_cast<std::size_t>(nova_largura) * canais;
  std::vector<float> saida(linha_sai * nova_altura);
  // With an empty source but a non-empty target the result stays all zeros; with an empty target
  // nothing is computed.
  if (saida.empty() || largura == 0 || altura == 0 || canais == 0) return saida;

  const std::size_t linha_ent = static_cast<std::size_t>(largura) * canais;
  const Pesos px = calcular_pesos(largura, nova_largura, filtro);
  const Pesos py = calcular_pesos(altura, nova_altura, filtro);

  // Shrinking or keeping the height means fewer output rows than input rows, so the vertical pass
  // goes first and each output row is filtered across only once.
  if (nova_altura <= altura) {
    // Vertical first, fused with the horizontal pass: each output row is one
    // contiguous weighted sum of input rows, then filtered along x. No
    // intermediate image, and the heavy pass vectorises.
    nucleo::paralelo(
        nova_altura,
        [&](std::size_t ini, std::size_t fim) {
          // One scratch row per worker, reused for every row of its block so nothing is allocated
          // per row.
          std::vector<float> tmp(linha_ent);
          for (std::size_t y = ini; y < fim; ++y) {
            auto linha = [&](std::uint32_t j) { return dados + j * linha_ent; };
            // The vertical sum is left unclamped and only the horizontal pass clamps, so
            // intermediate overshoot does not bias the result.
            vertical(linha, linha_ent, &py.w[y * py.passo], py.inicio[y], py.n[y], tmp.data(), false);
            horizontal(tmp.data(), saida.data() + y * linha_sai, px, canais, true);
          }
        },
        grao_linhas(linha_ent * py.passo / 4));
    return saida;
  }

  // Enlarging along y: filter every input row along x once, then combine rows.
  std::vector<float> meio(linha_sai * altura);
  // meio has the new width and the old height, and it is left unclamped so the final vertical pass
  // clamps once.
  nucleo::paralelo(
      altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y)
          horizontal(dados + y * linha_ent, meio.data() + y * linha_sai, px, canais, false);
      },
      grao_linhas(linha_sai * px.passo / 4));
  // Each output row reads only rows of meio, which the previous parallel call finished before
  // returning.
  nucleo::paralelo(
      nova_altura,
      [&](std::size_t ini, std::size_t fim) {
        auto linha = [&](std::uint32_t j) { return meio.data() + j * linha_sai; };
        for (std::size_t y = ini; y < fim; ++y)
          vertical(linha, linha_sai, &py.w[y * py.passo], py.inicio[y], py.n[y],
                   saida.data() + y * linha_sai, true);
      },
      grao_linhas(linha_sai * py.passo / 4));
  return saida;
}

// Three interleaved channels, so the result is clamped to 0..1 whatever the input held.
Imagem redimensionar(const Imagem& imagem, std::uint32_t nova_largura, std::uint32_t nova_altura,
                     Filtro filtro) {
  Imagem r;
  r.largura = nova_largura;
  r.altura = nova_altura;
  r.dados = redimensionar_canais(imagem.dados.data(), imagem.largura, imagem.altura, 3,
                                 nova_largura, nova_altura, filtro);
  return r;
}

// The 0..255 mask is scaled to 0..1, resampled as one channel and rounded back; the resampler's
// clamp keeps lround within 0..255.
Mascara redimensionar(const Mascara& mascara, std::uint32_t nova_largura,
                      std::uint32_t nova_altura, Filtro filtro) {
  std::vector<float> f(mascara.dados.size());
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = mascara.dados[i] * (1.0f / 255.0f);
  const std::vector<float> r = redimensionar_canais(f.data(), mascara.largura, mascara.altura, 1,
                                                    nova_largura, nova_altura, filtro);
  Mascara m(nova_largura, nova_altura);
  for (std::size_t i = 0; i < r.size(); ++i)
    m.dados[i] = static_cast<std::uint8_t>(std::lround(r[i] * 255.0f));
  return m;
}

// Scales so the longer side becomes `lado`. Example: 4000 x 1000 to 320 gives r = 0.08 and 320 x
// 80. A side that would round to 0 is kept at 1 pixel.
Imagem reduzir(const Imagem& imagem, std::uint32_t lado) {
  const std::uint32_t w = imagem.largura, h = imagem.altura;
  const std::uint32_t m = std::max(w, h);
  // A photo already within the limit comes back as a copy, not resampled.
  if (lado >= m) return imagem;
  const double r = static_cast<double>(lado) / m;
  const auto lw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(w * r)));
  const auto lh = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(h * r)));
  // When rounding gives back the same size, resampling is skipped too.
  if (lw == w && lh == h) return imagem;
  return redimensionar(imagem, lw, lh, Filtro::lanczos3);
}

// ---------------------------------------------------------------------------
// Opening photos
// ---------------------------------------------------------------------------
namespace {

// Memory allowed for the decoded picture, checked from the header before any
// large allocation.
constexpr std::uint64_t kOrcamento = 512ull * 1024 * 1024;

enum class Formato { jpeg, png, tiff, bmp, webp };

// Signatures are tried in order on at most the bytes given; anything else is refused with a
// reason, and GIF is refused by name.
std::expected<Formato, std::string> reconhecer(std::span<const std::uint8_t> b) {
  // The size check comes first, so a short input is never read past its end.
  auto comeca = [&](std::string_view assinatura, std::size_t em = 0) {
    return b.size() >= em + assinatura.size() &&
           std::memcmp(b.data() + em, assinatura.data(), assinatura.size()) == 0;
  };
  using namespace std::string_view_literals;
  if (comeca("\xFF\xD8\xFF"sv)) return Formato::jpeg;
  if (comeca("\x89PNG\r\n\x1A\n"sv)) return Formato::png;
  if (comeca("II*\0"sv) || comeca("MM\0*"sv)) return Formato::tiff;
  // WebP needs both the RIFF tag at offset 0 and the WEBP tag at offset 8.
  if (comeca("RIFF"sv) && comeca("WEBP"sv, 8)) return Formato::webp;
  if (comeca("BM"sv)) return Formato::bmp;
  if (comeca("GIF87a"sv) || comeca("GIF89a"sv)) return std::unexpected("GIF is not a supported image format");
  // Tested after every signature, since each one already fails on an empty input.
  if (b.empty()) return std::unexpected("the file is empty");
  return std::unexpected("the content is not a known image format");
}

// Sample type as the decoder left it: 8-bit, 16-bit in native byte order, or 32-bit float.
enum class Amostra { u8, u16, f32 };

using Memoria = std::unique_ptr<std::uint8_t, decltype(&std::free)>;

// A picture as the decoder left it: any sample type, channel layout and row
// stride, stored top to bottom as the file holds it.
struct Decodificada {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::uint32_t canais = 0;    // samples per pixel
  bool cinza = false;          // colour in sample 0, else in samples 0..2
  int alfa = -1;               // index of the alpha sample, -1 when opaque
  bool alfa_associado = false; // colour already multiplied by alpha
  bool inverter = false;       // grey stored with 0 as white
  bool cmyk = false;           // inverted CMYK as Adobe writes it in JPEG
  Amostra tipo = Amostra::u8;
  std::size_t passo = 0;       // bytes per row
  Memoria dados{nullptr, &std::free};
};

// `formato` chooses between the "erro-formato" and "erro-nao-abre" phrases in abrir_foto.
struct Falha {
  bool formato;  // the header was refused (else the pixels failed)
  std::string razao;
};

// Helpers that tag a reason as a header refusal or as a pixel failure.
std::unexpected<Falha> falha_formato(std::string razao) { return std::unexpected(Falha{true, std::move(razao)}); }
std::unexpected<Falha> falha_pixels(std::string razao) { return std::unexpected(Falha{false, std::move(razao)}); }

// Message for a picture whose header size exceeds kOrcamento.
std::string texto_orcamento(std::uint64_t largura, std::uint64_t altura) {
  return fmt::format("the decoded picture of {} x {} pixels would need more than the {} bytes allowed",
                     largura, altura, kOrcamento);
}

// Bytes of the decoded picture, or nothing when over the budget.
std::optional<std::size_t> cabe(std::uint64_t largura, std::uint64_t altura, std::uint64_t bytes_pixel) {
  // A zero width or height is refused as well, so it reports through the budget message.
  if (largura == 0 || altura == 0) return std::nullopt;
  if (largura > kOrcamento || altura > kOrcamento) return std::nullopt;
  const std::uint64_t pixels = largura * altura;  // both < 2^30: no overflow
  // Comparing against the budget divided by the pixel size avoids overflowing the product.
  // Example: 20000 x 20000 at 3 bytes is 4e8 pixels, above 2^29 / 3, so it is refused.
  if (pixels > kOrcamento / bytes_pixel) return std::nullopt;
  return static_cast<std::size_t>(pixels * bytes_pixel);
}

// malloc(1) for a zero size keeps a null pointer meaning only failure; Memoria frees with
// std::free, which also matches the buffers stb returns.
Memoria reservar(std::size_t n) { return Memoria(static_cast<std::uint8_t*>(std::malloc(n ? n : 1)), &std::free); }

// Runs f; a decoder's error handler that longjmps to `salto` makes this return
// false. f must own nothing with a destructor: everything it touches lives in
// the caller, so the jump skips no cleanup.
template <typename F>
bool protegido(std::jmp_buf& salto, F&& f) {
  // setjmp returns 0 on the direct call, so f runs; a later longjmp from the decoder makes it
  // return non-zero and lands here.
  if (setjmp(salto)) return false;
  f();
  return true;
}

// --- JPEG -------------------------------------------------------------------

struct ErroJpeg {
  // `pub` must stay the first member: libjpeg holds a pointer to it, and jpeg_sair casts that
  // pointer back to the whole ErroJpeg.
  jpeg_error_mgr pub;
  std::jmp_buf salto;
  char texto[JMSG_LENGTH_MAX] = {};
};

// The message is formatted into `texto` before the jump, because the caller reads it after
// libjpeg's state is gone.
[[noreturn]] void jpeg_sair(j_common_ptr c) {
  auto* e = reinterpret_cast<ErroJpeg*>(c->err);
  (*c->err->format_message)(c, e->texto);
  std::longjmp(e->salto, 1);
}

// Warnings are ignored except a file that ends early: libjpeg would fill the
// rest of the picture with grey, and a half-grey photo is not the photo.
void jpeg_aviso(j_common_ptr c, int nivel) {
  // libjpeg reports warnings with a negative level; only a premature end of file is turned into an
  // error.
  if (nivel < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpeg_sair(c);
}

// Swallows libjpeg's own printing, so messages reach the caller only through `texto`.
void jpeg_calar(j_common_ptr) {}

// Routes libjpeg's fatal errors, warnings and output to the handlers above; it must run before any
// libjpeg call that can fail.
void preparar_erro_jpeg(ErroJpeg& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_sair;
  e.pub.emit_message = jpeg_aviso;
  e.pub.output_message = jpeg_calar;
}

std::expected<Decodificada, Falha> decodificar_jpeg(std::span<const std::uint8_t> b) {
  jpeg_decompress_struct c{};
  ErroJpeg e;
  preparar_erro_jpeg(e);
  c.err = &e.pub;
  Decodificada d;
  // The flags record how far the protected block got: `criado` decides whether to destroy,
  // `cabecalho` separates header errors from pixel errors, and `grande` marks a budget refusal.
  bool criado = false, cabecalho = false, grande = false;
  const bool ok = protegido(e.salto, [&] {
    jpeg_create_decompress(&c);
    criado = true;
    jpeg_mem_src(&c, b.data(), static_cast<unsigned long>(b.size()));
    jpeg_read_header(&c, TRUE);
    // CMYK and YCCK files are decoded to CMYK for converter to handle; one component becomes grey,
    // everything else RGB.
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK)
      c.out_color_space = JCS_CMYK;
    else if (c.num_components == 1)
      c.out_color_space = JCS_GRAYSCALE;
    else
      c.out_color_space = JCS_RGB;
    // libjpeg's own working memory is held to the same budget as the picture.
    c.mem->max_memory_to_use = static_cast<long>(kOrcamento);
    jpeg_calc_output_dimensions(&c);
    cabecalho = true;
    const auto n = cabe(c.output_width, c.output_height, static_cast<std::uint64_t>(c.out_color_components));
    if (!n) {
      grande = true;
      return;
    }
    d.largura = c.output_width;
    d.altura = c.output_height;
    d.canais = static_cast<std::uint32_t>(c.out_color_components);
    d.cinza = d.canais == 1;
    d.cmyk = c.out_color_space == JCS_CMYK;
    d.passo = static_cast<std::size_t>(d.largura) * d.canais;
    d.dados = reservar(*n);
    // A failed allocation leaves `dados` null, and after the protected block that null becomes the
    // "out of memory" failure.
    if (!d.dados) return;
    jpeg_start_decompress(&c);
    // One scanline at a time, read straight into its own place in the buffer.
    while (c.output_scanline < c.output_height) {
      JSAMPROW linha = d.dados.get() + static_cast<std::size_t>(c.output_scanline) * d.passo;
      jpeg_read_scanlines(&c, &linha, 1);
    }
  });
  // Destroyed on success and after a jump alike, but only once it was created.
  if (criado) jpeg_destroy_decompress(&c);
  // An error before the header was read is a format refusal; after it, the pixels failed.
  if (!ok) return cabecalho ? falha_pixels(e.texto) : falha_formato(e.texto);
  if (grande) return falha_formato(texto_orcamento(c.output_width, c.output_height));
  if (!d.dados) return falha_pixels("out of memory");
  return d;
}

// --- PNG --------------------------------------------------------------------

struct ContextoPng {
  // Shared by reading and writing: `entrada` and `pos` feed png_ler, `saida` collects
  // png_escrever's output, and `texto` keeps the last error.
  std::span<const std::uint8_t> entrada;
  std::size_t pos = 0;
  std::vector<std::uint8_t>* saida = nullptr;
  char texto[256] = {};
};

// Copies the message before jumping, because libpng's error callback must not return.
void png_erro(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<ContextoPng*>(png_get_error_ptr(png));
  std::snprintf(ctx->texto, sizeof ctx->texto, "%s", msg);
  png_longjmp(png, 1);
}

void png_aviso(png_structp, png_const_charp) {}

void png_ler(png_structp png, png_bytep destino, std::size_t n) {
  auto* ctx = static_cast<ContextoPng*>(png_get_io_ptr(png));
  // Written as n > size - pos so nothing overflows; pos never passes the size, so the subtraction
  // stays in range.
  if (n > ctx->entrada.size() - ctx->pos) png_error(png, "unexpected end of file");
  std::memcpy(destino, ctx->entrada.data() + ctx->pos, n);
  ctx->pos += n;
}

// Uses libpng's own jump buffer, which png_longjmp in png_erro returns to.
template <typename F>
bool protegido_png(png_structp png, F&& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  f();
  return true;
}

std::expected<Decodificada, Falha> decodificar_png(std::span<const std::uint8_t> b) {
  ContextoPng ctx;
  ctx.entrada = b;
  // &ctx is the error pointer, so png_erro writes into this call's context.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_erro, png_aviso);
  if (!png) return falha_formato("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return falha_formato("out of memory");
  }
  Decodificada d;
  bool cabecalho = false, grande = false;
  png_uint_32 largura = 0, altura = 0;
  const bool ok = protegido_png(png, [&] {
    png_set_read_fn(png, &ctx, png_ler);
    // libpng's own width and height limits are raised to the largest values it accepts, so only
    // cabe decides the size.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);  // no size limit of its own: the budget decides
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    // PNG stores 16-bit samples big-endian; swapping on little-endian hosts lets ler_amostra read
    // them with a plain memcpy.
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    // Every row is read once per pass, so libpng can assemble interlaced images; a plain image has
    // one pass.
    const int passadas = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    largura = png_get_image_width(png, info);
    altura = png_get_image_height(png, info);
    const std::uint32_t canais = png_get_channels(png, info);
    const int bits = png_get_bit_depth(png, info);
    cabecalho = true;
    const auto n = cabe(largura, altura, static_cast<std::uint64_t>(canais) * (bits == 16 ? 2 : 1));
    // After expansion each row must be exactly width * channels * bytes per sample, so the stride
    // and the budget agree; any other row size is refused like an oversized picture.
    if (!n || png_get_rowbytes(png, info) != static_cast<std::size_t>(largura) * canais * (bits == 16 ? 2 : 1)) {
      grande = true;
      return;
    }
    d.largura = largura;
    d.altura = altura;
    d.canais = canais;
    // One or two channels are grey; two or four carry alpha in the last sample.
    d.cinza = canais <= 2;
    d.alfa = (canais == 2 || canais == 4) ? static_cast<int>(canais) - 1 : -1;
    d.tipo = bits == 16 ? Amostra::u16 : Amostra::u8;
    d.passo = png_get_rowbytes(png, info);
    d.dados = reservar(*n);
    if (!d.dados) return;
    for (int p = 0; p < passadas; ++p)
      for (png_uint_32 y = 0; y < altura; ++y) png_read_row(png, d.dados.get() + y * d.passo, nullptr);
  });
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return cabecalho ? falha_pixels(ctx.texto) : falha_formato(ctx.texto);
  if (grande) return falha_formato(texto_orcamento(largura, altura));
  if (!d.dados) return falha_pixels("out of memory");
  return d;
}

// --- TIFF -------------------------------------------------------------------

struct ContextoTiff {
  // Reads come from `entrada` at `pos`; `erro` keeps the first message libtiff reports.
  std::span<const std::uint8_t> entrada;
  std::uint64_t pos = 0;
  std::string erro;
};

tsize_t tiff_ler(thandle_t h, tdata_t destino, tsize_t n) {
  auto* c = static_cast<ContextoTiff*>(h);
  // Reads past the end return 0 bytes, and a read near the end returns what is left.
  if (n <= 0 || c->pos >= c->entrada.size()) return 0;
  const auto m = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), c->entrada.size() - c->pos);
  std::memcpy(destino, c->entrada.data() + c->pos, m);
  c->pos += m;
  return static_cast<tsize_t>(m);
}
// The file is only read, so any write is refused.
tsize_t tiff_escrever(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t tiff_buscar(thandle_t h, toff_t off, int origem) {
  auto* c = static_cast<ContextoTiff*>(h);
  std::uint64_t base = 0;
  if (origem == SEEK_CUR) base = c->pos;
  else if (origem == SEEK_END) base = c->entrada.size();
  else if (origem != SEEK_SET) return static_cast<toff_t>(-1);
  // Rejects an offset that would overflow; a position beyond the end is allowed, and the next read
  // then returns 0.
  if (off > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  c->pos = base + off;
  return c->pos;
}
int tiff_fechar(thandle_t) { return 0; }
toff_t tiff_tamanho(thandle_t h) { return static_cast<ContextoTiff*>(h)->entrada.size(); }
// Mapping hands libtiff the input buffer itself, so it can read without copying.
int tiff_mapear(thandle_t h, tdata_t* base, toff_t* tamanho) {
  auto* c = static_cast<ContextoTiff*>(h);
  // Read-only mode: libtiff never writes through the mapping.
  *base = const_cast<std::uint8_t*>(c->entrada.data());
  *tamanho = c->entrada.size();
  return 1;
}
void tiff_desmapear(thandle_t, tdata_t, toff_t) {}
// Formats libtiff's message with its module name when there is one.
int tiff_erro(TIFF*, void* ud, const char* modulo, const char* formato, va_list args) {
  auto* c = static_cast<ContextoTiff*>(ud);
  char msg[512];
  std::vsnprintf(msg, sizeof msg, formato, args);
  // Only the first error is kept, as it is usually the cause of the later ones.
  if (c->erro.empty()) c->erro = modulo && *modulo ? fmt::format("{}: {}", modulo, msg) : std::string(msg);
  return 1;
}
int tiff_aviso(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the handle on every return path of decodificar_tiff, including the early failures.
struct Tiff {
  TIFF* t = nullptr;
  ~Tiff() {
    if (t) TIFFClose(t);
  }
};

// Takes the stored message and clears it, or uses the fallback text when libtiff said nothing.
std::string razao_tiff(ContextoTiff& c, const char* alternativa) {
  return c.erro.empty() ? std::string(alternativa) : std::exchange(c.erro, {});
}

// Every layout libtiff knows, through its 8-bit RGBA reader (palette,
// bilevel, YCbCr, CMYK, separate planes...). Colour comes premultiplied.
std::expected<Decodificada, Falha> tiff_rgba(TIFF* t, ContextoTiff& ctx) {
  char emsg[1024] = {};
  // libtiff fills emsg with its reason when it cannot read this layout.
  if (!TIFFRGBAImageOK(t, emsg)) return falha_formato(emsg);
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageBegin(&img, t, 0, emsg)) return falha_formato(emsg);
  img.req_orientation = img.orientation;  // rows as stored; the EXIF orientation turns them later
  // The RGBA reader always gives 4 bytes per pixel, so the budget is checked at 4.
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
  // The reader writes one 32-bit word per pixel into the buffer, row by row.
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

// Grey or RGB, contiguous, with 8- or 16-bit unsigned or 32-bit float samples, is read natively at
// full depth; every other layout goes through tiff_rgba at 8 bits.
std::expected<Decodificada, Falha> decodificar_tiff(std::span<const std::uint8_t> b) {
  ContextoTiff ctx;
  ctx.entrada = b;
  TIFFOpenOptions* opcoes = TIFFOpenOptionsAlloc();
  if (!opcoes) return falha_formato("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(opcoes, tiff_erro, &ctx);
  TIFFOpenOptionsSetWarningHandlerExtR(opcoes, tiff_aviso, &ctx);
  // Caps any single libtiff allocation at the same budget as the picture.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opcoes, static_cast<tmsize_t>(kOrcamento));
  Tiff tiff;
  tiff.t = TIFFClientOpenExt("foto", "r", &ctx, tiff_ler, tiff_escrever, tiff_buscar, tiff_fechar, tiff_tamanho,
                             tiff_mapear, tiff_desmapear, opcoes);
  // The options are only needed while opening.
  TIFFOpenOptionsFree(opcoes);
  if (!tiff.t) return falha_formato(razao_tiff(ctx, "not a readable TIFF file"));
  TIFF* t = tiff.t;

  std::uint32_t largura = 0, altura = 0;
  // Defaults used when a tag is absent; a missing photometric tag sends the file to tiff_rgba.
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

  // Grey files store their colour in one sample and RGB in three; `cor` is that count.
  const bool cinza = foto == PHOTOMETRIC_MINISBLACK || foto == PHOTOMETRIC_MINISWHITE;
  const std::uint32_t cor = cinza ? 1 : 3;
  // Only sample types ler_amostra can read: 8 or 16-bit unsigned, or 32-bit float.
  const bool amostra_ok = ((bits == 8 || bits == 16) && formato == SAMPLEFORMAT_UINT) ||
                          (bits == 32 && formato == SAMPLEFORMAT_IEEEFP);
  // spp >= cor guarantees every colour sample lies inside the pixel.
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
    // Extra samples marked anything other than alpha are skipped: alfa stays -1 and the pixel
    // counts as opaque.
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
    // The tile buffer must hold at least tw * th whole pixels, or the copies below would read past
    // it.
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
        // Tiles on the right and bottom edges are clipped to the picture.
        const std::uint32_t lw = std::min(tw, largura - x0), lh = std::min(th, altura - y0);
        for (std::uint32_t y = 0; y < lh; ++y)
          std::memcpy(d.dados.get() + (y0 + y) * d.passo + x0 * px,
                      ladrilho.get() + static_cast<std::size_t>(y) * tw * px, lw * px);
      }
  } else {
    // The scanline must match the stride computed from the tags, or rows would land misaligned.
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(t)) != d.passo)
      return falha_pixels(razao_tiff(ctx, "bad row size"));
    for (std::uint32_t y = 0; y < altura; ++y)
      if (TIFFReadScanline(t, d.dados.get() + y * d.passo, y, 0) < 0)
        return falha_pixels(razao_tiff(ctx, "a row could not be read"));
  }
  return d;
}

// --- WebP -------------------------------------------------------------------

const char* texto_webp(VP8StatusCode s) {
  // Readable text for a libwebp status; unlisted codes fall to the generic reason.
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

std::expected<Decodificada, Falha> decodificar_webp(std::span<const std::uint8_t> b) {
  WebPDecoderConfig cfg;
  // Fails only when the linked libwebp does not match the headers.
  if (!WebPInitDecoderConfig(&cfg)) return falha_formato("incompatible libwebp");
  VP8StatusCode s = WebPGetFeatures(b.data(), b.size(), &cfg.input);
  if (s != VP8_STATUS_OK) return falha_formato(texto_webp(s));
  // RGBA when the file has alpha, else RGB.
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
  // External memory makes libwebp decode straight into d.dados with the given stride and size.
  cfg.output.is_external_memory = 1;
  cfg.output.u.RGBA.rgba = d.dados.get();
  cfg.output.u.RGBA.stride = static_cast<int>(d.passo);
  cfg.output.u.RGBA.size = *n;
  s = WebPDecode(b.data(), b.size(), &cfg);
  // With external memory this releases only libwebp's own bookkeeping; d.dados stays with d.
  WebPFreeDecBuffer(&cfg.output);
  if (s != VP8_STATUS_OK) return falha_pixels(texto_webp(s));
  return d;
}

// --- BMP --------------------------------------------------------------------

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
// Little-endian reads of the BMP header fields.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// stb_image reads past the end of a truncated BMP as zeros, and takes any
// compression code other than RLE for raw rows; refuse when those rows do not
// fit in the file.
bool bmp_truncado(std::span<const std::uint8_t> b) {
  if (b.size() < 26) return true;
  const std::uint64_t inicio = le32(&b[10]);
  const std::uint32_t cab = le32(&b[14]);
  std::uint64_t largura = 0, altura = 0, bits = 0, compressao = 0;
  // A 12-byte header stores 16-bit width, height and bit count; the larger headers store signed
  // 32-bit sizes and a compression code.
  if (cab == 12) {
    largura = le16(&b[18]);
    altura = le16(&b[20]);
    bits = le16(&b[24]);
  } else {
    if (b.size() < 34) return true;
    // The absolute value takes in negative heights, which mark rows stored top-down.
    largura = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(&b[18])))));
    altura = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(&b[22])))));
    bits = le16(&b[28]);
    compressao = le32(&b[30]);
  }
  // RLE, or a sample size it does not read: the decoder refuses these itself.
  if (compressao == 1 || compressao == 2 || bits > 32) return false;
  // Rows are padded to 4 bytes. Example: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words,
  // so 12 bytes.
  const std::uint64_t linha = (largura * bits + 31) / 32 * 4;
  return inicio + linha * altura > b.size();
}

std::expected<Decodificada, Falha> decodificar_bmp(std::span<const std::uint8_t> b) {
  // stb takes the length as an int.
  if (b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return falha_formato("file too large");
  const int n_bytes = static_cast<int>(b.size());
  int largura = 0, altura = 0, canais = 0;
  if (!stbi_info_from_memory(b.data(), n_bytes, &largura, &altura, &canais))
    return falha_formato(stbi_failure_reason());
  // At least one byte per pixel is assumed for the budget check.
  const auto n = cabe(static_cast<std::uint32_t>(largura), static_cast<std::uint32_t>(altura),
                      static_cast<std::uint64_t>(std::max(canais, 1)));
  if (!n) return falha_formato(texto_orcamento(static_cast<std::uint32_t>(largura), static_cast<std::uint32_t>(altura)));
  // The size is checked from the header before the truncation check, so an oversized file is
  // reported as too large.
  if (bmp_truncado(b)) return falha_pixels("the file ends before the last row of pixels");
  // 0 asks stb for the channels as stored: 1 to 4.
  std::uint8_t* p = stbi_load_from_memory(b.data(), n_bytes, &largura, &altura, &canais, 0);
  if (!p) return falha_pixels(stbi_failure_reason());
  Decodificada d;
  d.dados = Memoria(p, &std::free);  // stb allocates with malloc
  d.largura = static_cast<std::uint32_t>(largura);
  d.altura = static_cast<std::uint32_t>(altura);
  d.canais = static_cast<std::uint32_t>(canais);
  // One or two channels are grey, and two or four carry alpha last.
  d.cinza = canais <= 2;
  d.alfa = (canais == 2 || canais == 4) ? canais - 1 : -1;
  d.passo = static_cast<std::size_t>(d.largura) * d.canais;
  return d;
}

// --- Conversion to the engine image ----------------------------------------

template <Amostra T>
inline float ler_amostra(const std::uint8_t* linha, std::size_t i) {
  // Integer samples scale to 0..1; floats are taken as they are.
  if constexpr (T == Amostra::u8) {
    return linha[i] * (1.0f / 255.0f);
  } else if constexpr (T == Amostra::u16) {
    std::uint16_t v;
    // memcpy because a row offset need not be aligned for a 16-bit or 32-bit load.
    std::memcpy(&v, linha + i * 2, 2);
    return v * (1.0f / 65535.0f);
  } else {
    float v;
    std::memcpy(&v, linha + i * 4, 4);
    return v;
  }
}

template <Amostra T>
void converter_linha(const Decodificada& d, const std::uint8_t* linha, float* destino, std::ptrdiff_t passo) {
  // `passo` is the step between output pixels in floats; it may be negative or a whole output row,
  // which is how converter turns the picture.
  const std::uint32_t n = d.canais;
  for (std::uint32_t x = 0; x < d.largura; ++x, destino += passo) {
    const std::size_t i = static_cast<std::size_t>(x) * n;
    float r, g, b;
    // Inverted CMYK stores 1 - C and 1 - K, so multiplying each stored colour sample by the stored
    // K gives (1 - C)(1 - K).
    if (d.cmyk) {
      const float k = ler_amostra<T>(linha, i + 3);
      r = ler_amostra<T>(linha, i) * k;
      g = ler_amostra<T>(linha, i + 1) * k;
      b = ler_amostra<T>(linha, i + 2) * k;
    } else if (d.cinza) {
      float v = ler_amostra<T>(linha, i);
      // MinIsWhite grey is flipped so 0 means black.
      if (d.inverter) v = 1.0f - v;
      r = g = b = v;
    } else {
      r = ler_amostra<T>(linha, i);
      g = ler_amostra<T>(linha, i + 1);
      b = ler_amostra<T>(linha, i + 2);
    }
    if (d.alfa >= 0) {
      // Onto white: c' = c*a + 1 - a (colour already times alpha when associated).
      const float a = ler_amostra<T>(linha, i + static_cast<std::size_t>(d.alfa));
      // Premultiplied colour is already c * a, so only 1 - a of white is added.
      if (d.alfa_associado) {
        r += 1.0f - a;
        g += 1.0f - a;
        b += 1.0f - a;
      } else {
        // Example: r = 0.2 with a = 0.5 gives 0.1 + 0.5 = 0.6.
        r = r * a + 1.0f - a;
        g = g * a + 1.0f - a;
        b = b * a + 1.0f - a;
      }
    }
    destino[0] = r;
    destino[1] = g;
    destino[2] = b;
  }
}

// Converts and turns upright in one pass: stored row y is written where the
// EXIF orientation puts it (1 as stored, 2 mirrored left-right, 3 turned 180,
// 4 mirrored top-bottom, 5 transposed, 6 turned 90 clockwise, 7 transversed,
// 8 turned 270 clockwise).
Imagem converter(const Decodificada& d, int orientacao) {
  const std::int64_t W = d.largura, H = d.altura;
  // Orientations 5 to 8 swap width and height.
  const bool deitada = orientacao >= 5 && orientacao <= 8;
  Imagem im(deitada ? d.altura : d.largura, deitada ? d.largura : d.altura);
  const std::int64_t lw = im.largura;  // output width
  // Example for 6: stored pixel (x, y) goes to output index (H - 1 - y) + x * H, so row x and
  // column H - 1 - y, and the stored top row becomes the right column.
  auto origem = [&](std::int64_t y, std::int64_t& inicio, std::int64_t& passo) {
    // Output pixel index of stored pixel (0, y), and the step per stored x.
    switch (orientacao) {
      case 2: inicio = y * lw + W - 1; passo = -1; break;
      case 3: inicio = (H - 1 - y) * lw + W - 1; passo = -1; break;
      case 4: inicio = (H - 1 - y) * lw; passo = 1; break;
      case 5: inicio = y; passo = lw; break;
      case 6: inicio = H - 1 - y; passo = lw; break;
      case 7: inicio = (W - 1) * lw + H - 1 - y; passo = -lw; break;
      case 8: inicio = (W - 1) * lw + y; passo = -lw; break;
      default: inicio = y * lw; passo = 1; break;
    }
  };
  // Each stored row maps to distinct output pixels, so rows can be converted in parallel without
  // overlap.
  nucleo::paralelo(
      d.altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          std::int64_t inicio = 0, passo = 0;
          origem(static_cast<std::int64_t>(y), inicio, passo);
          const std::uint8_t* linha = d.dados.get() + y * d.passo;
          // The output pointer starts at the row's first stored pixel; converter_linha then steps
          // by passo * 3 floats.
          float* destino = im.dados.data() + inicio * 3;
          switch (d.tipo) {
            case Amostra::u8: converter_linha<Amostra::u8>(d, linha, destino, passo * 3); break;
            case Amostra::u16: converter_linha<Amostra::u16>(d, linha, destino, passo * 3); break;
            case Amostra::f32: converter_linha<Amostra::f32>(d, linha, destino, passo * 3); break;
          }
        }
      },
      grao_linhas(static_cast<std::size_t>(d.largura) * 3));
  return im;
}

// --- EXIF -------------------------------------------------------------------

void preparar_exiv2() {
  // call_once makes the setup happen once even when several threads open photos at the same time.
  static std::once_flag pronto;
  std::call_once(pronto, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();  // the XMP toolkit is not thread-safe until set up once
  });
}

// Decodes one code point of valid UTF-8 at s[i]; advances i.
char32_t ponto_utf8(std::string_view s, std::size_t& i) {
  // The input must be valid UTF-8: the lead byte alone gives the length, and continuation bytes
  // are not checked.
  const auto c = static_cast<unsigned char>(s[i]);
  const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  // Stops at the end of the string, so a truncated last code point reads no further.
  for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return v;
}

// The code points treated as space when trimming: ASCII controls 9 to 13 and space, plus the wider
// Unicode spaces and separators listed.
bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims space code points from both ends and returns a view into `s`.
std::string_view aparar_unicode(std::string_view s) {
  // Leading.
  while (!s.empty()) {
    std::size_t i = 0;
    if (!espaco_unicode(ponto_utf8(s, i))) break;
    s.remove_prefix(std::min(i, s.size()));
  }
  // Trailing: step back to the start of the last code point.
  while (!s.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last code point.
    std::size_t ini = s.size() - 1;
    while (ini > 0 && (static_cast<unsigned char>(s[ini]) & 0xC0) == 0x80) --ini;
    std::size_t i = ini;
    if (!espaco_unicode(ponto_utf8(s, i))) break;
    s.remove_suffix(s.size() - ini);
  }
  return s;
}

// "%Y:%m:%d %H:%M:%S": a four-digit year; the other fields one or two digits.
std::optional<DataHora> interpretar_data(std::string_view s) {
  std::size_t i = 0;
  // Reads between min and max digits into v and fails when there are fewer than min.
  auto numero = [&](std::size_t min, std::size_t max, int& v) {
    std::size_t n = 0;
    v = 0;
    while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), ++n;
    return n >= min;
  };
  // Consumes one character and fails unless it is c.
  auto separador = [&](char c) { return i < s.size() && s[i++] == c; };
  int ano, mes, dia, hora, minuto, segundo;
  // Each field and separator must match in turn, and nothing may follow the seconds.
  if (!numero(4, 4, ano) || !separador(':') || !numero(1, 2, mes) || !separador(':') || !numero(1, 2, dia) ||
      !separador(' ') || !numero(1, 2, hora) || !separador(':') || !numero(1, 2, minuto) || !separador(':') ||
      !numero(1, 2, segundo) || i != s.size())
    return std::nullopt;
  static constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mes < 1 || mes > 12) return std::nullopt;
  // Gregorian rule: leap when divisible by 4 but not by 100, or when divisible by 400.
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  const int max_dia = dias[mes - 1] + (mes == 2 && bissexto ? 1 : 0);
  if (dia < 1 || dia > max_dia || hora > 23 || minuto > 59 || segundo > 59) return std::nullopt;
  return DataHora{ano, static_cast<std::uint8_t>(mes), static_cast<std::uint8_t>(dia),
                  static_cast<std::uint8_t>(hora), static_cast<std::uint8_t>(minuto),
                  static_cast<std::uint8_t>(segundo)};
}

std::optional<DataHora> data_de(const Exiv2::ExifData& exif) {
  // Tried in this order; the first tag that yields a valid date wins.
  for (const char* chave : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime"}) {
    const auto it = exif.findKey(Exiv2::ExifKey(chave));
    // Only ASCII-typed tags are read; any other type is skipped.
    if (it == exif.end() || it->typeId() != Exiv2::asciiString) continue;
    const long tamanho = it->size();
    if (tamanho <= 0) continue;  // no string at all
    std::vector<Exiv2::byte> bruto(static_cast<std::size_t>(tamanho));
    // Copied into a buffer because the stored value may hold several strings.
    it->copy(bruto.data(), Exiv2::littleEndian);
    // The first of the NUL-separated strings.
    const auto fim = std::find(bruto.begin(), bruto.end(), Exiv2::byte{0});
    std::string texto = nucleo::utf8_valido(std::string_view(reinterpret_cast<const char*>(bruto.data()),
                                                             static_cast<std::size_t>(fim - bruto.begin())));
    if (auto d = interpretar_data(aparar_unicode(texto))) return d;
  }
  return std::nullopt;
}

struct Exif {
  int orientacao = 1;
  std::optional<DataHora> data;
};

// Reads the EXIF block once; anything wrong with it just leaves the defaults.
Exif ler_exif(std::span<const std::uint8_t> b) {
  Exif r;
  // Exiv2 takes the length as long.
  if (b.empty() || b.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return r;
  preparar_exiv2();
  try {
    // A null image means Exiv2 did not recognise the data, so the defaults stay.
    auto img = Exiv2::ImageFactory::open(b.data(), static_cast<long>(b.size()));
    if (!img.get()) return r;
    img->readMetadata();
    const Exiv2::ExifData& exif = img->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // The orientation must be an unsigned integer type with a value from 1 to 8; anything else
    // keeps 1.
    if (it != exif.end() && it->count() >= 1 &&
        (it->typeId() == Exiv2::unsignedShort || it->typeId() == Exiv2::unsignedLong ||
         it->typeId() == Exiv2::unsignedByte)) {
      const long v = it->toLong(0);
      if (v >= 1 && v <= 8) r.orientacao = static_cast<int>(v);
    }
    r.data = data_de(exif);
  } catch (...) {
    // A damaged block opens the photo unturned and undated.
  }
  return r;
}

}  // namespace

std::expected<FotoAberta, std::string> abrir_foto(std::span<const std::uint8_t> bytes) {
  // Sixteen bytes cover every signature reconhecer tests.
  auto formato = reconhecer(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
  if (!formato) return std::unexpected(nucleo::frase("erro-formato", {{"erro", formato.error()}}));
  std::expected<Decodificada, Falha> d = [&] {
    switch (*formato) {
      case Formato::jpeg: return decodificar_jpeg(bytes);
      case Formato::png: return decodificar_png(bytes);
      case Formato::tiff: return decodificar_tiff(bytes);
      case Formato::webp: return decodificar_webp(bytes);
      // BMP leaves the switch and is decoded after it.
      case Formato::bmp: break;
    }
    return decodificar_bmp(bytes);
  }();
  if (!d)
    return std::unexpected(nucleo::frase(d.error().formato ? "erro-formato" : "erro-nao-abre",
                                         {{"erro", std::move(d.error().razao)}}));
  // EXIF is read from the whole file apart from the decoder, so a bad EXIF block never stops the
  // pixels from opening.
  const Exif exif = ler_exif(bytes);
  FotoAberta r;
  // BMP is opened as stored, whatever orientation ler_exif found.
  r.imagem = converter(*d, *formato == Formato::bmp ? 1 : exif.orientacao);
  r.data = exif.data;
  return r;
}

std::optional<DataHora> data_exif(std::span<const std::uint8_t> bytes) { return ler_exif(bytes).data; }

// Judges by extension only, matched in ASCII without regard to case.
bool eh_foto(const std::filesystem::path& caminho) {
  const std::string nome = caminho.filename().native();
  // A name of ".." is not a photo.
  if (nome.empty() || nome == "..") return false;
  const auto ponto = nome.rfind('.');
  // No dot, or a dot only at the start as in ".jpg", means no extension.
  if (ponto == std::string::npos || ponto == 0) return false;
  std::string ext = nome.substr(ponto + 1);
  // The extension is used only if utf8_valido returns it unchanged.
  if (ext.empty() || nucleo::utf8_valido(ext) != ext) return false;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view e : {"jpg", "jpe", "jpeg", "png", "tif", "tiff", "bmp", "webp"})
    if (ext == e) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Writing photos and metadata
// ---------------------------------------------------------------------------
namespace {

// Used only where in-memory encoding must succeed; it prints the text and aborts.
[[noreturn]] void falha_interna(const char* texto) {
  std::fputs(texto, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Encodes 8-bit RGB; a null `px` is only used to learn why the encoder
// refuses a size (it fails before reading any pixel).
std::expected<std::vector<std::uint8_t>, std::string> codificar_jpeg(const std::uint8_t* px, std::uint32_t largura,
                                                                     std::uint32_t altura, int qualidade) {
  jpeg_compress_struct c{};
  ErroJpeg e;
  preparar_erro_jpeg(e);
  c.err = &e.pub;
  // libjpeg allocates the output into buf and records its length in tam.
  unsigned char* buf = nullptr;
  unsigned long tam = 0;
  bool criado = false;
  const bool ok = protegido(e.salto, [&] {
    jpeg_create_compress(&c);
    criado = true;
    jpeg_mem_dest(&c, &buf, &tam);
    c.image_width = largura;
    c.image_height = altura;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, qualidade, TRUE);  // IJG scaling of the Annex K tables, baseline
    // Every component sampled 1 x 1, so colour keeps full resolution.
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.optimize_coding = FALSE;  // the standard Huffman tables
    c.arith_code = FALSE;
    c.write_JFIF_header = TRUE;
    c.JFIF_major_version = 1;
    c.JFIF_minor_version = 2;
    // Density unit 0 with 1 : 1 states only the pixel aspect ratio.
    c.density_unit = 0;
    c.X_density = 1;
    c.Y_density = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      auto linha = const_cast<JSAMPROW>(px + static_cast<std::size_t>(c.next_scanline) * largura * 3);
      jpeg_write_scanlines(&c, &linha, 1);
    }
    jpeg_finish_compress(&c);
  });
  std::vector<std::uint8_t> r;
  // The bytes are copied before the encoder is destroyed; buf is freed whether encoding succeeded
  // or not.
  if (ok) r.assign(buf, buf + tam);
  if (criado) jpeg_destroy_compress(&c);
  std::free(buf);
  if (!ok) return std::unexpected(std::string(e.texto));
  return r;
}

// 31 bytes of the segment go to the 2-byte length, the 28 characters of kNsXmp and its NUL, so the
// length field never passes 65535.
constexpr std::size_t kMaxXmpJpeg = 65535 - 31;

// Big-endian writers for JPEG and PNG fields; the le ones serve the little-endian TIFF inside
// EXIF.
void por_be16(std::vector<std::uint8_t>& v, std::size_t n) {
  v.push_back(static_cast<std::uint8_t>(n >> 8));
  v.push_back(static_cast<std::uint8_t>(n));
}
void por_be32(std::vector<std::uint8_t>& v, std::uint32_t n) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(n >> s));
}
void por_le16(std::vector<std::uint8_t>& v, std::uint16_t n) {
  v.push_back(static_cast<std::uint8_t>(n));
  v.push_back(static_cast<std::uint8_t>(n >> 8));
}
void por_le32(std::vector<std::uint8_t>& v, std::uint32_t n) {
  for (int s = 0; s < 32; s += 8) v.push_back(static_cast<std::uint8_t>(n >> s));
}
// Appends the characters as they are, with no terminator.
void por_texto(std::vector<std::uint8_t>& v, std::string_view t) { v.insert(v.end(), t.begin(), t.end()); }

constexpr std::string_view kNsXmp = "http://ns.adobe.com/xap/1.0/";

}  // namespace

// Rounds each value clamped to 0..1: 0.5 * 255 + 0.5 = 128, so 0.5 becomes 128, and NaN becomes 0.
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
        // Rows are contiguous, so each block converts one flat run of (fim - ini) rows.
        for (std::size_t i = 0, n = (fim - ini) * linha; i < n; ++i)
          d[i] = static_cast<std::uint8_t>(limitar01(s[i]) * 255.0f + 0.5f);
      },
      grao_linhas(linha));
  return r;
}

// Builds an APP1 segment with a little-endian TIFF header, IFD0 pointing to an Exif IFD, and that
// IFD holding DateTimeOriginal and DateTimeDigitized with the same 19-character text.
std::vector<std::uint8_t> segmento_exif(const DataHora& data) {
  std::string texto = fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", data.ano, data.mes, data.dia, data.hora,
                                  data.minuto, data.segundo);
  texto.resize(19);  // the field holds 19 characters and a NUL whatever the year
  std::vector<std::uint8_t> v;
  v.reserve(106);
  v.push_back(0xFF);
  v.push_back(0xE1);
  // The length counts itself: 2 bytes, plus 6 for the Exif tag, plus the 96-byte TIFF block, gives
  // 104.
  por_be16(v, 96 + 8);
  por_texto(v, std::string_view("Exif\0\0", 6));
  // TIFF offsets count from here, the start of the TIFF header.
  const std::size_t tiff = v.size();
  por_texto(v, "II");
  por_le16(v, 42);
  por_le32(v, 8);  // IFD0
  por_le16(v, 1);
  por_le16(v, 0x8769);  // Exif IFD pointer
  // Type 4 (LONG), count 1; the value 26 is the Exif IFD offset, 8 + 2 + 12 + 4, right after IFD0.
  por_le16(v, 4);
  por_le32(v, 1);
  por_le32(v, 26);
  por_le32(v, 0);  // no IFD1
  por_le16(v, 2);
  for (std::uint16_t tag : {std::uint16_t{0x9003}, std::uint16_t{0x9004}}) {  // DateTimeOriginal, DateTimeDigitized
    por_le16(v, tag);
    // Type 2 (ASCII), count 20: 19 characters and the NUL.
    por_le16(v, 2);
    por_le32(v, 20);
    // The strings start after the Exif IFD: 26 + 2 + 24 + 4 = 56, and the second one at 56 + 20 =
    // 76.
    por_le32(v, tag == 0x9003 ? 56 : 76);
  }
  // No further IFD after the Exif IFD.
  por_le32(v, 0);
  for (int i = 0; i < 2; ++i) {
    por_texto(v, texto);
    v.push_back(0);
  }
  // Checks that the TIFF block came out at the 96 bytes the offsets assume.
  if (v.size() - tiff != 96) falha_interna("EXIF block size");
  return v;
}

// APP1 holding kNsXmp, a NUL, then the packet; gravar_jpeg refuses packets above kMaxXmpJpeg
// before calling this.
std::vector<std::uint8_t> segmento_xmp(std::string_view pacote) {
  std::vector<std::uint8_t> v;
  v.reserve(pacote.size() + 33);
  v.push_back(0xFF);
  v.push_back(0xE1);
  // The length counts itself, the namespace and its NUL: 2 + 28 + 1 = 31 bytes besides the packet.
  por_be16(v, std::min(pacote.size(), kMaxXmpJpeg) + 31);
  por_texto(v, kNsXmp);
  v.push_back(0);
  por_texto(v, pacote);
  return v;
}

std::expected<std::vector<std::uint8_t>, std::string> gravar_jpeg(const Imagem& imagem, std::uint8_t qualidade,
                                                                  std::optional<std::string_view> xmp,
                                                                  const std::optional<DataHora>& data) {
  // An empty or oversized image goes to the encoder with no pixels, only to get its error text; it
  // fails before reading them.
  if (imagem.vazia() || imagem.largura > JPEG_MAX_DIMENSION || imagem.altura > JPEG_MAX_DIMENSION) {
    // The encoder says why in its own words, before touching any pixel.
    auto r = codificar_jpeg(nullptr, imagem.largura, imagem.altura, qualidade);
    if (r) falha_interna("gravar JPEG na memória não falha");
    return std::unexpected(r.error());
  }
  // A packet over the limit cannot fit in one segment and is refused with its size.
  if (xmp && xmp->size() > kMaxXmpJpeg)
    return std::unexpected(
        fmt::format("the XMP packet of {} bytes does not fit in a JPEG segment (at most {})", xmp->size(), kMaxXmpJpeg));
  // Quantised here and not in codificar_jpeg, which takes 8-bit rows.
  const Imagem8 rgb = para_rgb8(imagem);
  auto codificado = codificar_jpeg(rgb.dados.data(), rgb.largura, rgb.altura, qualidade);
  if (!codificado) falha_interna("gravar JPEG na memória não falha");
  std::vector<std::uint8_t>& enc = *codificado;
  // Without metadata the encoder's bytes go out as they are.
  if (!data && !xmp) return enc;

  // EXIF goes before XMP in the inserted bytes.
  std::vector<std::uint8_t> inserir;
  if (data) inserir = segmento_exif(*data);
  if (xmp) {
    const auto s = segmento_xmp(*xmp);
    inserir.insert(inserir.end(), s.begin(), s.end());
  }
  std::size_t ponto = 2;
  // Inserts after SOI and, when an APP0 follows it, after that segment. Example: an APP0 length of
  // 16 counts its own 2 bytes, so the insertion point is 4 + 16 = 20.
  if (enc.size() >= 7 && enc[2] == 0xFF && enc[3] == 0xE0) ponto = 4 + (static_cast<std::size_t>(enc[4]) << 8 | enc[5]);
  // Keeps the split point inside the encoded bytes.
  ponto = std::min(ponto, enc.size());
  std::vector<std::uint8_t> r;
  r.reserve(enc.size() + inserir.size());
  r.insert(r.end(), enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(ponto));
  r.insert(r.end(), inserir.begin(), inserir.end());
  r.insert(r.end(), enc.begin() + static_cast<std::ptrdiff_t>(ponto), enc.end());
  return r;
}

namespace {

// Appends each block libpng writes to the output vector.
void png_escrever(png_structp png, png_bytep dados, std::size_t n) {
  auto* ctx = static_cast<ContextoPng*>(png_get_io_ptr(png));
  ctx->saida->insert(ctx->saida->end(), dados, dados + n);
}
void png_descarregar(png_structp) {}

// One 8-bit RGB image, no interlace, written in memory; errors come back through ctx.texto.
std::expected<std::vector<std::uint8_t>, std::string> codificar_png(const Imagem8& rgb) {
  ContextoPng ctx;
  std::vector<std::uint8_t> saida;
  // Reserve is only a guess at the compressed size.
  saida.reserve(rgb.dados.size() / 2 + 1024);
  ctx.saida = &saida;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_erro, png_aviso);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  // With no info struct the block does not run, and the error becomes "out of memory".
  const bool ok = info && protegido_png(png, [&] {
    png_set_write_fn(png, &ctx, png_escrever, png_descarregar);
    png_set_IHDR(png, info, rgb.largura, rgb.altura, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The fastest zlib level, trading file size for encoding speed.
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);  // a filter chosen per row
    png_write_info(png, info);
    const std::size_t linha = static_cast<std::size_t>(rgb.largura) * 3;
    for (std::uint32_t y = 0; y < rgb.altura; ++y) png_write_row(png, rgb.dados.data() + y * linha);
    png_write_end(png, nullptr);
  });
  png_destroy_write_struct(&png, &info);
  // A failure inside the block reports libpng's message; a missing info struct reports out of
  // memory.
  if (!ok) return std::unexpected(std::string(info ? ctx.texto : "out of memory"));
  return saida;
}

}  // namespace

// Encodes the image and then inserts an iTXt chunk carrying `xmp`, even when the packet is empty.
std::expected<std::vector<std::uint8_t>, std::string> gravar_png(const Imagem& imagem, std::string_view xmp) {
  if (imagem.vazia()) {
    Imagem8 vazia;
    vazia.largura = imagem.largura;
    vazia.altura = imagem.altura;
    auto r = codificar_png(vazia);
    if (r) falha_interna("gravar PNG na memória não falha");
    return std::unexpected(r.error());
  }
  auto codificado = codificar_png(para_rgb8(imagem));
  // A PNG always starts with the 8-byte signature and the 25-byte IHDR chunk, so there are at
  // least 33 bytes to split at.
  if (!codificado || codificado->size() < 33) falha_interna("gravar PNG na memória não falha");
  const std::vector<std::uint8_t>& enc = *codificado;

  // iTXt: keyword, NUL, uncompressed, method 0, empty language and
  // translated keyword, then the packet.
  std::vector<std::uint8_t> pedaco;
  pedaco.reserve(xmp.size() + 34);
  // The chunk length counts only the data: 22 bytes of header fields plus the packet.
  por_be32(pedaco, static_cast<std::uint32_t>(22 + xmp.size()));
  por_texto(pedaco, "iTXt");
  por_texto(pedaco, std::string_view("XML:com.adobe.xmp\0\0\0\0\0", 22));
  por_texto(pedaco, xmp);
  uLong crc = crc32(0L, Z_NULL, 0);
  // The CRC covers the chunk type and data but not the length field, hence the + 4.
  crc = crc32_z(crc, pedaco.data() + 4, pedaco.size() - 4);
  por_be32(pedaco, static_cast<std::uint32_t>(crc));

  std::vector<std::uint8_t> r;
  r.reserve(enc.size() + pedaco.size());
  // The chunk goes right after IHDR, at byte 33.
  r.insert(r.end(), enc.begin(), enc.begin() + 33);
  r.insert(r.end(), pedaco.begin(), pedaco.end());
  r.insert(r.end(), enc.begin() + 33, enc.end());
  return r;
}

// Escapes the four characters that break XML text or double-quoted attributes; the apostrophe is
// left alone.
std::string escapar_html(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

// Lists the ids of the applied steps joined with ", " in the description.
std::string montar_xmp(std::string_view versao, std::string_view nome_arquivo, const std::vector<Passo>& passos) {
  std::string ids;
  // `ia` becomes true when any step has `ia`, applied or not, and only then is the source type
  // written.
  bool ia = false;
  for (const Passo& p : passos) {
    ia = ia || p.ia;
    if (!p.aplicado) continue;
    if (!ids.empty()) ids += ", ";
    ids += p.id;
  }
  // The description is a phrase with the step ids filled in; it is escaped like the other values
  // when inserted.
  const std::string descricao = nucleo::frase("xmp-descricao", {{"passos", ids}});
  std::string x;
  x += "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  x += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  x += "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"";
  x += kNsXmp;
  x += "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
       "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\">\n";
  x += "   <xmp:CreatorTool>Ormelle " + escapar_html(versao) + "</xmp:CreatorTool>\n";
  if (ia)
    x += "   <Iptc4xmpExt:DigitalSourceType>http://cv.iptc.org/newscodes/digitalsourcetype/"
         "compositeWithTrainedAlgorithmicMedia</Iptc4xmpExt:DigitalSourceType>\n";
  x += "   <dc:source>" + escapar_html(nome_arquivo) + "</dc:source>\n";
  x += "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escapar_html(descricao) +
       "</rdf:li></rdf:Alt></dc:description>\n";
  x += "  </rdf:Description>\n";
  x += " </rdf:RDF>\n";
  x += "</x:xmpmeta>\n";
  x += "<?xpacket end=\"w\"?>";
  return x;
}

// A JPEG at quality 85 whose longer side is at most 320 pixels, with no metadata.
std::expected<std::vector<std::uint8_t>, std::string> gerar_miniatura(const Imagem& imagem) {
  return gravar_jpeg(reduzir(imagem, 320), 85, std::nullopt, std::nullopt);
}

// Example: 4 bytes need (4 + 2) / 3 * 4 = 8 characters plus the NUL EVP_EncodeBlock adds.
std::string para_base64(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock takes an int length and writes a NUL after its output.
  std::string r((bytes.size() + 2) / 3 * 4 + 1, '\0');
  // The chunk size is a multiple of 3, so only the last chunk can end in padding and the outputs
  // join seamlessly.
  constexpr std::size_t bloco = 3 * (1u << 20);
  std::size_t saida = 0;
  for (std::size_t i = 0; i < bytes.size(); i += bloco) {
    const std::size_t n = std::min(bloco, bytes.size() - i);
    saida += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data() + saida),
                                                      bytes.data() + i, static_cast<int>(n)));
  }
  // Drops the trailing NUL and keeps only the characters written.
  r.resize(saida);
  return r;
}

}  // namespace restauro
