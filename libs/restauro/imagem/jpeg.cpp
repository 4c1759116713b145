#include "restauro/imagem/interno.hpp"

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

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

void preparar_erro_jpeg(ErroJpeg& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = jpeg_sair;
  e.pub.emit_message = jpeg_aviso;
  e.pub.output_message = jpeg_calar;
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_jpeg(std::span<const std::uint8_t> b) {
  jpeg_decompress_struct c{};
  ErroJpeg e;
  preparar_erro_jpeg(e);
  c.err = &e.pub;
  Decodificada d;
  bool criado = false, cabecalho = false, grande = false;
  const bool ok = protegido(e.salto, [&] {
    jpeg_create_decompress(&c);
    criado = true;
    jpeg_mem_src(&c, b.data(), static_cast<unsigned long>(b.size()));
    jpeg_read_header(&c, TRUE);
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK)
      c.out_color_space = JCS_CMYK;
    else if (c.num_components == 1)
      c.out_color_space = JCS_GRAYSCALE;
    else
      c.out_color_space = JCS_RGB;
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
    if (!d.dados) return;
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
      JSAMPROW linha = d.dados.get() + static_cast<std::size_t>(c.output_scanline) * d.passo;
      jpeg_read_scanlines(&c, &linha, 1);
    }
  });
  if (criado) jpeg_destroy_decompress(&c);
  if (!ok) return cabecalho ? falha_pixels(e.texto) : falha_formato(e.texto);
  if (grande) return falha_formato(texto_orcamento(c.output_width, c.output_height));
  if (!d.dados) return falha_pixels("out of memory");
  return d;
}

// Encodes 8-bit RGB; a null `px` is only used to learn why the encoder
// refuses a size (it fails before reading any pixel).
std::expected<std::vector<std::uint8_t>, std::string> codificar_jpeg(const std::uint8_t* px, std::uint32_t largura,
                                                                     std::uint32_t altura, int qualidade) {
  jpeg_compress_struct c{};
  ErroJpeg e;
  preparar_erro_jpeg(e);
  c.err = &e.pub;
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
    while (c.next_scanline < c.image_height) {
      auto linha = const_cast<JSAMPROW>(px + static_cast<std::size_t>(c.next_scanline) * largura * 3);
      jpeg_write_scanlines(&c, &linha, 1);
    }
    jpeg_finish_compress(&c);
  });
  std::vector<std::uint8_t> r;
  if (ok) r.assign(buf, buf + tam);
  if (criado) jpeg_destroy_compress(&c);
  std::free(buf);
  if (!ok) return std::unexpected(std::string(e.texto));
  return r;
}

}  // namespace restauro::interno
