// Writes the fuzzer's seed corpus: small valid files of every format and
// layout that abrir_foto reads, some with EXIF orientation and dates.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "imagem_amostras_teste.hpp"

using namespace amostras;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path pasta = argv[1];
  std::filesystem::create_directories(pasta);
  int n = 0;
  auto gravar = [&](const char* nome, const Bytes& b) {
    std::ofstream f(pasta / (std::to_string(++n) + "-" + nome), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  const Quadro q1 = quadro_aleatorio(13, 9, 1, 1), q2 = quadro_aleatorio(13, 9, 2, 2, 65535),
               q3 = quadro_aleatorio(13, 9, 3, 3), q4 = quadro_aleatorio(13, 9, 4, 4);
  const std::vector<Etiqueta> exif = {{"Exif.Image.Orientation", "6"},
                                      {"Exif.Photo.DateTimeOriginal", "2001:02:03 04:05:06", Exiv2::asciiString}};
  gravar("rgb.jpg", em_jpeg(q3, 80));
  gravar("cinza.jpg", em_jpeg(q1, 80));
  gravar("exif.jpg", com_exif(em_jpeg(q3, 80), exif));
  gravar("rgb.png", em_png(q3, PNG_COLOR_TYPE_RGB, 8));
  gravar("cinza16.png", em_png(q1, PNG_COLOR_TYPE_GRAY, 16));
  gravar("cinza-alfa16.png", em_png(q2, PNG_COLOR_TYPE_GRAY_ALPHA, 16));
  gravar("rgba.png", em_png(q4, PNG_COLOR_TYPE_RGB_ALPHA, 8));
  gravar("entrelacado.png", em_png(q3, PNG_COLOR_TYPE_RGB, 8, true));
  gravar("exif.png", com_exif(em_png(q3, PNG_COLOR_TYPE_RGB, 8), exif));
  gravar("rgb.tif", em_tiff(q3));
  gravar("rgb16-ladrilhos.tif", em_tiff(q3, OpcoesTiff{.bits = 16, .tiles = true}));
  gravar("float-be.tif", em_tiff(q3, OpcoesTiff{.bits = 32, .big_endian = true}));
  gravar("cinza-alfa.tif", em_tiff(q2, OpcoesTiff{.orientacao = 8}));
  gravar("rgba-associado.tif", em_tiff(q4, OpcoesTiff{.extra = EXTRASAMPLE_ASSOCALPHA}));
  gravar("rgb.webp", em_webp(q3));
  gravar("rgba-exif.webp", com_exif(em_webp(q4), exif));
  gravar("rgb.bmp", em_bmp(q3));
  std::printf("%d seed files in %s\n", n, pasta.c_str());
  return 0;
}
