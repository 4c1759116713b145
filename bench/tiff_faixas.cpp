// A thumbnail of a TIFF held in one strip, against the same picture in
// strips of 16 rows, for layouts that cameras and scanners write in one
// strip: 9000 x 9000 CMYK in Deflate (read row by row), and two read through
// libtiff's RGBA conversion: 9000 x 9000 CIE L*a*b* in Deflate and
// 6000 x 4000 (24 MP) JPEG-compressed YCbCr. The two files
// are opened in turns; the counters give both medians and their ratio
// (unica / faixas).
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "restauro/imagem.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int VOLTAS = 3;

// A smooth picture with some detail, `spp` 8-bit samples a pixel, in strips
// of `linhas` rows.
Bytes tiff(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t foto, std::uint16_t compressao,
           std::uint32_t linhas) {
  const std::string caminho = "/tmp/ormelle-bench-faixas-" + std::to_string(::getpid()) + ".tif";
  TIFF* t = TIFFOpen(caminho.c_str(), "w");
  if (!t) std::abort();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, foto);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compressao);
  if (compressao == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, linhas);
  std::vector<std::uint8_t> l(static_cast<std::size_t>(w) * spp);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < spp; ++c)
        l[x * spp + c] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.004 * (c + 1)) * std::cos(y * 0.003) +
                                                   ((x ^ y) & 15));
    if (TIFFWriteScanline(t, l.data(), y, 0) < 0) std::abort();
  }
  TIFFClose(t);
  Bytes b;
  if (std::FILE* f = std::fopen(caminho.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    b.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fclose(f);
  }
  std::remove(caminho.c_str());
  return b;
}

double segundos_miniatura(const Bytes& b) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto r =
      restauro::abrir_miniatura(std::span<const std::uint8_t>(b.data(), b.size()), restauro::LADO_MINIATURA);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r ? s : -1.0;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void comparar(benchmark::State& st, std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t foto,
              std::uint16_t compressao) {
  const Bytes unica = tiff(w, h, spp, foto, compressao, h);
  const Bytes faixas = tiff(w, h, spp, foto, compressao, 16);
  if (segundos_miniatura(unica) < 0 || segundos_miniatura(faixas) < 0) {
    st.SkipWithError("a thumbnail failed");
    return;
  }
  std::vector<double> u, f;
  for (auto _ : st) {
    for (int i = 0; i < VOLTAS; ++i) {
      u.push_back(segundos_miniatura(unica));
      f.push_back(segundos_miniatura(faixas));
    }
    st.SetIterationTime(mediana(u));
  }
  st.counters["unica_ms"] = mediana(u) * 1e3;
  st.counters["faixas_ms"] = mediana(f) * 1e3;
  st.counters["razao"] = mediana(u) / mediana(f);
}

void BM_MiniaturaCmykDeflate9000(benchmark::State& st) {
  comparar(st, 9000, 9000, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_ADOBE_DEFLATE);
}
BENCHMARK(BM_MiniaturaCmykDeflate9000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_MiniaturaLabDeflate9000(benchmark::State& st) {
  comparar(st, 9000, 9000, 3, PHOTOMETRIC_CIELAB, COMPRESSION_ADOBE_DEFLATE);
}
BENCHMARK(BM_MiniaturaLabDeflate9000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_MiniaturaYCbCrJpeg24MP(benchmark::State& st) {
  comparar(st, 6000, 4000, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
}
BENCHMARK(BM_MiniaturaYCbCrJpeg24MP)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
