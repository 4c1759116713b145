#include "restauro/imagem/interno.hpp"
#include "restauro/imagem/perfil.hpp"

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace restauro::interno {
namespace {

struct ErroJpeg {
  jpeg_error_mgr pub;
  std::jmp_buf salto;
  char texto[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_sair(j_common_ptr c) {
  auto* e = reinterpret_cast<ErroJpeg*>(c->err);
  (*c->err->format_message)(c, e->texto);
  std::longjmp(e->salto, 1);
}

// Warnings are ignored except a file that ends early: libjpeg would fill the
// rest of the picture with grey, and a half-grey photo is not the photo.
void jpeg_aviso(j_common_ptr c, int nivel) {
  if (nivel < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpeg_sair(c);
}

void jpeg_calar(j_common_ptr) {}

// libjpeg's progress hook: called before each row of blocks of each scan
// that jpeg_start_decompress reads of a progressive file (all of them,
// seconds for a large one), and before each output row. A cancelled open
// leaves from here through the error exit.
struct CancelarJpeg {
  jpeg_progress_mgr pub{};
  bool cancelada = false;
};

void jpeg_progresso(j_common_ptr c) {
  auto* p = reinterpret_cast<CancelarJpeg*>(c->progress);
  if (!cancelado()) return;
  p->cancelada = true;
  std::longjmp(reinterpret_cast<ErroJpeg*>(c->err)->salto, 1);
}

void preparar_erro_jpeg(ErroJpeg& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_sair;
  e.pub.emit_message = jpeg_aviso;
  e.pub.output_message = jpeg_calar;
}

// libjpeg's own working memory besides the whole-image coefficients: row and
// colour buffers and tables take a few MB even for the widest picture; the
// limit leaves room, the gate counts what is typical.
constexpr std::uint64_t TRABALHO_JPEG = 64ull << 20;
constexpr std::uint64_t TRABALHO_JPEG_TIPICO = 8ull << 20;

// Bytes of the coefficient buffer libjpeg keeps for a multi-scan (progressive)
// file: one 64-coefficient block per 8 x 8 of each component, rounded up to
// whole MCUs as libjpeg allocates it.
std::uint64_t bytes_coeficientes(jpeg_decompress_struct& c) {
  if (!jpeg_has_multiple_scans(&c)) return 0;
  std::uint64_t n = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& k = c.comp_info[i];
    const std::uint64_t h = static_cast<std::uint64_t>(std::max(k.h_samp_factor, 1));
    const std::uint64_t v = static_cast<std::uint64_t>(std::max(k.v_samp_factor, 1));
    const std::uint64_t largura = (k.width_in_blocks + h - 1) / h * h;
    const std::uint64_t altura = (k.height_in_blocks + v - 1) / v * v;
    n += largura * altura * sizeof(JBLOCK);
  }
  return n;
}

// The ICC profile, whole from its APP2 chunks; a damaged one is left out.
// The APP2 segments libjpeg kept and the profile made of them are counted
// with the decoder's working memory.
void ler_perfil(jpeg_decompress_struct& c, Decodificada& d) {
  std::uint64_t guardados = 0;
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) guardados += m->data_length;
  reservar_trabalho(2 * guardados);
  JOCTET* icc = nullptr;
  unsigned int n = 0;
  const bool lido = jpeg_read_icc_profile(&c, &icc, &n);
  try {
    if (lido && n <= MAX_PERFIL) {
      reservar_perfil(n);
      d.perfil.assign(icc, icc + n);
    }
  } catch (const std::bad_alloc&) {
    // An exception would skip the decoder's cleanup: the photo opens without its profile.
  }
  std::free(icc);
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_jpeg(std::span<const std::uint8_t> b, std::uint32_t lado_minimo) {
  jpeg_decompress_struct c{};
  ErroJpeg e;
  preparar_erro_jpeg(e);
  c.err = &e.pub;
  CancelarJpeg progresso;
  progresso.pub.progress_monitor = jpeg_progresso;
  Decodificada d;
  std::optional<ConversaoPorLinhas> srgb;  // the profile's conversion, as rows come
  bool criado = false, cabecalho = false, grande = false, cancelada = false;
  const bool ok = protegido(e.salto, [&] {
    jpeg_create_decompress(&c);
    criado = true;
    c.progress = &progresso.pub;
    jpeg_mem_src(&c, b.data(), static_cast<unsigned long>(b.size()));
    jpeg_save_markers(&c, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile's chunks
    jpeg_read_header(&c, TRUE);
    ler_perfil(c, d);
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK)
      c.out_color_space = JCS_CMYK;
    else if (c.num_components == 1)
      c.out_color_space = JCS_GRAYSCALE;
    else
      c.out_color_space = JCS_RGB;
    // The budget counts the picture the file holds, whatever the scale it is
    // decoded at: a thumbnail is only made of a photo that opens in full.
    // libjpeg keeps coefficients for the whole picture of a progressive file
    // (2 bytes per sample), which the budget does not count; they are
    // allowed on top of it, and nothing else of that size.
    if (!cabe_sem_reservar(c.image_width, c.image_height, static_cast<std::uint64_t>(c.num_components))) {
      cabecalho = grande = true;
      return;
    }
    const std::uint64_t coeficientes = bytes_coeficientes(c);
    c.mem->max_memory_to_use = static_cast<long>(coeficientes + TRABALHO_JPEG);
    jpeg_calc_output_dimensions(&c);
    if (lado_minimo > 0) {
      // DCT scaling: the smallest of 1/8, 1/4, 1/2 that keeps lado_minimo
      // pixels on the longer side. The odd sizes libjpeg also offers (3/8,
      // 5/8...) alias visibly: a 3/8 decode reduced to 320 pixels is 35 dB
      // from the whole picture reduced, a 1/2 decode 50 dB.
      for (unsigned int m = 1; m <= 8; m *= 2) {
        c.scale_num = m;
        c.scale_denom = 8;
        jpeg_calc_output_dimensions(&c);
        if (std::max(c.output_width, c.output_height) >= lado_minimo) break;
      }
    }
    cabecalho = true;
    reservar_trabalho(coeficientes + TRABALHO_JPEG_TIPICO);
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
    d.largura_inteira = c.image_width;
    d.altura_inteira = c.image_height;
    d.dados = reservar(*n);
    if (!d.dados) return;
    srgb.emplace(d);
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
      if (c.output_scanline % 64 == 0) srgb->prontas(c.output_scanline);
      if (c.output_scanline % 256 == 0 && (cancelada = cancelado())) return;  // a cancelled open stops here
      JSAMPROW linha = d.dados.get() + static_cast<std::size_t>(c.output_scanline) * d.passo;
      jpeg_read_scanlines(&c, &linha, 1);
    }
  });
  const auto convertida = srgb ? srgb->terminar(ok && !cancelada && !grande && d.dados)
                               : ConversaoPorLinhas::Fim::nenhuma;
  if (criado) jpeg_destroy_decompress(&c);
  if (cancelada || progresso.cancelada || cancelado()) return falha_cancelada();
  if (convertida == ConversaoPorLinhas::Fim::falhou) return falha_pixels("out of memory");
  if (!ok) return cabecalho ? falha_pixels(e.texto) : falha_formato(e.texto);
  if (grande) return falha_formato(texto_orcamento(c.image_width, c.image_height));
  if (!d.dados) return falha_pixels("out of memory");
  return d;
}

namespace {

// libjpeg's output straight into a vector, grown by doubling. (libjpeg's own
// memory destination hands back a freed buffer when growing it fails.)
struct DestinoVetor {
  jpeg_destination_mgr pub{};
  std::vector<std::uint8_t>* saida = nullptr;
};

constexpr std::size_t INICIO_SAIDA_JPEG = 1 << 16;

void crescer(j_compress_ptr c, std::size_t tamanho) {
  auto* d = reinterpret_cast<DestinoVetor*>(c->dest);
  const std::size_t usado = d->saida->size() - d->pub.free_in_buffer;
  bool sem_memoria = false;
  try {
    d->saida->resize(tamanho);
  } catch (const std::bad_alloc&) {
    sem_memoria = true;
  }
  if (sem_memoria) ERREXIT1(c, JERR_OUT_OF_MEMORY, 0);
  d->pub.next_output_byte = d->saida->data() + usado;
  d->pub.free_in_buffer = d->saida->size() - usado;
}

void destino_iniciar(j_compress_ptr c) { crescer(c, INICIO_SAIDA_JPEG); }

boolean destino_cheio(j_compress_ptr c) {
  auto* d = reinterpret_cast<DestinoVetor*>(c->dest);
  d->pub.free_in_buffer = 0;  // libjpeg calls this only with the buffer full
  crescer(c, d->saida->size() * 2);
  return TRUE;
}

void destino_fim(j_compress_ptr c) {
  auto* d = reinterpret_cast<DestinoVetor*>(c->dest);
  d->saida->resize(d->saida->size() - d->pub.free_in_buffer);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> codificar_jpeg(
    const LinhasRgb8* linhas, std::uint32_t largura, std::uint32_t altura, int qualidade,
    std::span<const std::vector<std::uint8_t>> segmentos) {
  jpeg_compress_struct c{};
  ErroJpeg e;
  preparar_erro_jpeg(e);
  c.err = &e.pub;
  std::vector<std::uint8_t> r;
  DestinoVetor destino;
  destino.saida = &r;
  destino.pub.init_destination = destino_iniciar;
  destino.pub.empty_output_buffer = destino_cheio;
  destino.pub.term_destination = destino_fim;
  bool criado = false, sem_pixels = false;
  const bool ok = protegido(e.salto, [&] {
    jpeg_create_compress(&c);
    criado = true;
    c.dest = &destino.pub;
    c.image_width = largura;
    c.image_height = altura;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, qualidade, TRUE);  // IJG scaling of the Annex K tables, baseline
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.optimize_coding = FALSE;  // the standard Huffman tables
    c.arith_code = FALSE;
    c.write_JFIF_header = TRUE;
    c.JFIF_major_version = 1;
    c.JFIF_minor_version = 2;
    c.density_unit = 0;
    c.X_density = 1;
    c.Y_density = 1;
    jpeg_start_compress(&c, TRUE);
    if (!linhas) {
      sem_pixels = true;  // the size was accepted: there is nothing to refuse
      return;
    }
    // Written right after SOI and APP0, before the tables: marker and
    // length come from libjpeg, the rest from the segment.
    for (const std::vector<std::uint8_t>& s : segmentos)
      jpeg_write_marker(&c, s[1], s.data() + 4, static_cast<unsigned>(s.size() - 4));
    while (c.next_scanline < c.image_height) {
      auto linha = const_cast<JSAMPROW>((*linhas)(c.next_scanline));
      jpeg_write_scanlines(&c, &linha, 1);
    }
    jpeg_finish_compress(&c);
  });
  if (criado) jpeg_destroy_compress(&c);
  if (!ok && e.pub.msg_code == JERR_OUT_OF_MEMORY) return std::unexpected(std::string("out of memory"));
  if (!ok) return std::unexpected(std::string(e.texto));
  if (sem_pixels) return std::unexpected(std::string("no pixels to encode"));
  return r;
}

}  // namespace restauro::interno
