// Synthetic JPEG files for the tests, the fuzzer's seeds and the benchmarks,
// written by libjpeg's own encoder one row at a time, so that making a large
// one never holds the whole picture in memory.
#pragma once

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace amostras {

struct OpcoesJpeg {
  int qualidade = 75;  // libjpeg's own default
  bool progressivo = false;
  bool sem_subamostragem = false;   // 4:4:4 instead of libjpeg's 4:2:0
  J_COLOR_SPACE cor = JCS_UNKNOWN;  // unknown: grey for one component, RGB otherwise
};

// A `largura` x `altura` JPEG of `componentes` samples a pixel, whose rows
// `linha(y, amostras)` fills in order, top first, into a buffer of
// largura x componentes 8-bit samples.
template <class Linha>
std::vector<std::uint8_t> jpeg_por_linhas(std::uint32_t largura, std::uint32_t altura, int componentes,
                                          const OpcoesJpeg& o, Linha&& linha) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long tam = 0;
  jpeg_mem_dest(&c, &buf, &tam);
  c.image_width = largura;
  c.image_height = altura;
  c.input_components = componentes;
  c.in_color_space = o.cor != JCS_UNKNOWN ? o.cor : componentes == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.qualidade, TRUE);
  if (o.sem_subamostragem)
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (o.progressivo) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> amostras(std::size_t(largura) * componentes);
  while (c.next_scanline < altura) {
    linha(std::uint32_t(c.next_scanline), amostras.data());
    JSAMPROW p = amostras.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> r(buf, buf + tam);
  std::free(buf);
  return r;
}

}  // namespace amostras
