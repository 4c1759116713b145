// Peak resident memory of opening photos that are huge or hostile, or many at once. Every case
// runs in a forked child; the fixtures are made here with the codecs alone,
// so the parent never starts the engine's thread pool before forking.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pico.hpp"
#include "teste/amostras_jpeg.hpp"
#include "restauro/imagem.hpp"
#include "restauro/lote.hpp"
#include "teste/temporaria.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 6000 x 4000 (24 MP) smooth colour picture, quality 90, 4:2:0.
const Bytes& jpeg_24mp() {
  static const Bytes b = amostras::jpeg_por_linhas(
      6000, 4000, 3, amostras::OpcoesJpeg{.qualidade = 90}, [](std::uint32_t y, std::uint8_t* linha) {
        for (std::uint32_t x = 0; x < 6000; ++x) {
          linha[x * 3] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.01));
          linha[x * 3 + 1] = static_cast<std::uint8_t>(128 + 100 * std::cos(y * 0.013));
          linha[x * 3 + 2] = static_cast<std::uint8_t>((x ^ y) & 0x3F);
        }
      });
  return b;
}

// 12000 x 12000 lossless WebP of one flat colour: a few KB on disk.
const Bytes& webp_12000() {
  static const Bytes b = [] {
    constexpr int L = 12000;
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    cfg.lossless = 1;
    cfg.method = 0;
    cfg.quality = 0;
    WebPPicture p;
    WebPPictureInit(&p);
    p.use_argb = 1;
    p.width = L;
    p.height = L;
    WebPPictureAlloc(&p);
    for (std::size_t i = 0, n = static_cast<std::size_t>(L) * L; i < n; ++i) p.argb[i] = 0xFF8040C0u;
    WebPMemoryWriter w;
    WebPMemoryWriterInit(&w);
    p.writer = WebPMemoryWrite;
    p.custom_ptr = &w;
    WebPEncode(&cfg, &p);
    WebPPictureFree(&p);
    Bytes r(w.mem, w.mem + w.size);
    WebPMemoryWriterClear(&w);
    return r;
  }();
  return b;
}

void por_be32(Bytes& v, std::uint32_t n) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(n >> s));
}

// 164 bytes: a 1 x 1 PNG header, then a zTXt chunk that claims 2 GiB and ends.
Bytes png_ztxt() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  por_be32(b, 13);
  for (char c : std::string_view("IHDR")) b.push_back(static_cast<std::uint8_t>(c));
  por_be32(b, 1);
  por_be32(b, 1);
  for (std::uint8_t v : {8, 2, 0, 0, 0}) b.push_back(v);
  por_be32(b, 0x907753DEu);  // CRC of that IHDR
  por_be32(b, 0x7FFFFFFFu);
  for (char c : std::string_view("zTXtComment")) b.push_back(static_cast<std::uint8_t>(c));
  b.push_back(0);
  b.push_back(0);
  b.resize(164, 0x78);
  return b;
}

// As the program's thumbnail task does it.
bool miniatura(const Bytes& b) {
  auto aberta =
      restauro::abrir_miniatura(std::span<const std::uint8_t>(b.data(), b.size()), restauro::LADO_MINIATURA);
  if (!aberta) return false;
  return restauro::gerar_miniatura(aberta->imagem).has_value();
}

void relatar(benchmark::State& st, double mib, std::size_t bytes) {
  st.counters["pico_MiB"] = mib;
  st.counters["arquivo_KiB"] = static_cast<double>(bytes) / 1024.0;
}

void BM_MiniaturaJpeg24MP(benchmark::State& st) {
  const Bytes& b = jpeg_24mp();
  double mib = 0;
  for (auto _ : st) mib = bench::pico_mib_em_filho([&] { return miniatura(b); });
  relatar(st, mib, b.size());
}
BENCHMARK(BM_MiniaturaJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_QuatroMiniaturasWebp12000(benchmark::State& st) {
  const Bytes& b = webp_12000();
  double mib = 0;
  for (auto _ : st)
    mib = bench::pico_mib_em_filho([&] {
      std::atomic<int> feitas{0};
      std::vector<std::thread> t;
      for (int i = 0; i < 4; ++i) t.emplace_back([&] { feitas += miniatura(b) ? 1 : 0; });
      for (auto& x : t) x.join();
      return feitas == 4;
    });
  relatar(st, mib, b.size());
}
BENCHMARK(BM_QuatroMiniaturasWebp12000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The open fails (the file ends inside the chunk); what matters is the memory
// spent before it does.
void BM_PngZtxt2GiB(benchmark::State& st) {
  const Bytes b = png_ztxt();
  double mib = 0;
  for (auto _ : st)
    mib = bench::pico_mib_em_filho(
        [&] { return !restauro::abrir_foto(std::span<const std::uint8_t>(b.data(), b.size())).has_value(); });
  relatar(st, mib, b.size());
}
BENCHMARK(BM_PngZtxt2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void por_le16(Bytes& v, std::uint16_t n) {
  v.push_back(static_cast<std::uint8_t>(n));
  v.push_back(static_cast<std::uint8_t>(n >> 8));
}
void por_le32(Bytes& v, std::uint32_t n) {
  for (int s = 0; s < 32; s += 8) v.push_back(static_cast<std::uint8_t>(n >> s));
}

// About 1 MB: a 16 x 16 grey TIFF whose one tile is 32768 x 32768 pixels of
// Deflate-compressed zeros (1 GiB once decoded).
Bytes tiff_ladrilho_1gib() {
  Bytes z, zeros(1 << 20, 0), buf(1 << 16);
  z_stream s{};
  deflateInit(&s, Z_BEST_SPEED);
  for (int i = 0; i <= 1024; ++i) {
    s.next_in = zeros.data();
    s.avail_in = i < 1024 ? static_cast<uInt>(zeros.size()) : 0;
    const int modo = i < 1024 ? Z_NO_FLUSH : Z_FINISH;
    int r = Z_OK;
    do {
      s.next_out = buf.data();
      s.avail_out = static_cast<uInt>(buf.size());
      r = deflate(&s, modo);
      z.insert(z.end(), buf.begin(), buf.end() - s.avail_out);
    } while (s.avail_out == 0 || (modo == Z_FINISH && r != Z_STREAM_END));
  }
  deflateEnd(&s);
  Bytes b = {'I', 'I', 42, 0};
  por_le32(b, 8);
  const std::uint32_t campos[][3] = {
      {256, 4, 16}, {257, 4, 16},    {258, 3, 8},     {259, 3, 8},   {262, 3, 1},
      {277, 3, 1},  {322, 4, 32768}, {323, 4, 32768}, {324, 4, 256}, {325, 4, static_cast<std::uint32_t>(z.size())}};
  por_le16(b, static_cast<std::uint16_t>(std::size(campos)));
  for (const auto& c : campos) {
    por_le16(b, static_cast<std::uint16_t>(c[0]));
    por_le16(b, static_cast<std::uint16_t>(c[1]));
    por_le32(b, 1);
    if (c[1] == 3) {
      por_le16(b, static_cast<std::uint16_t>(c[2]));
      por_le16(b, 0);
    } else {
      por_le32(b, c[2]);
    }
  }
  por_le32(b, 0);
  b.resize(256, 0);
  b.insert(b.end(), z.begin(), z.end());
  return b;
}

// The open is refused from the header; what matters is the memory and time
// spent before it is (aberta: 1 when it opened).
void BM_TiffLadrilho1GiB(benchmark::State& st) {
  const Bytes b = tiff_ladrilho_1gib();
  auto* abriu =
      static_cast<double*>(mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  double mib = 0;
  for (auto _ : st)
    mib = bench::pico_mib_em_filho([&] {
      *abriu = restauro::abrir_foto(std::span<const std::uint8_t>(b.data(), b.size())).has_value() ? 1 : 0;
      return true;
    });
  relatar(st, mib, b.size());
  st.counters["aberta"] = *abriu;
  munmap(abriu, sizeof(double));
}
BENCHMARK(BM_TiffLadrilho1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 6000 x 5600 16-bit RGB, uncompressed: a 201 MB file, in a temporary folder.
struct TiffGrande {
  nucleo::teste::Temporaria pasta{"ormelle-bench-tiff"};
  std::filesystem::path caminho = pasta / "grande.tif";
  TiffGrande() {
    TIFF* t = TIFFOpen(caminho.c_str(), "w");
    if (!t) std::abort();
    constexpr std::uint32_t W = 6000, H = 5600;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<std::uint16_t> l(W * 3);
    for (std::uint32_t y = 0; y < H; ++y) {
      for (std::uint32_t x = 0; x < W; ++x) {
        l[x * 3] = static_cast<std::uint16_t>(65535 - x * 65535 / W);
        l[x * 3 + 1] = 0;
        l[x * 3 + 2] = static_cast<std::uint16_t>(x * 65535 / W);
      }
      if (TIFFWriteScanline(t, l.data(), y, 0) < 0) std::abort();
    }
    TIFFClose(t);
  }
};

// Eight thumbnails of that file at once, as the page asks for the visible
// ones, through the thumbnail task's own open: the peak against the gate's
// bound (limite_MiB), and the most the gate held (portao_MiB).
void BM_OitoMiniaturasTiff201MB(benchmark::State& st) {
  const TiffGrande arquivo;
  auto* portao =
      static_cast<double*>(mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  double mib = 0;
  for (auto _ : st)
    mib = bench::pico_mib_em_filho([&] {
      std::atomic<int> feitas{0};
      std::vector<std::thread> t;
      for (int i = 0; i < 8; ++i)
        t.emplace_back([&] {
          auto r = restauro::abrir_miniatura_de_arquivo(arquivo.caminho, restauro::LADO_MINIATURA);
          feitas += r && restauro::gerar_miniatura(r->imagem).has_value();
        });
      for (auto& x : t) x.join();
      *portao = static_cast<double>(restauro::portao_aberturas().pico()) / (1 << 20);
      return feitas == 8;
    });
  relatar(st, mib, static_cast<std::size_t>(std::filesystem::file_size(arquivo.caminho)));
  st.counters["limite_MiB"] = static_cast<double>(restauro::LIMITE_ABERTURAS) / (1 << 20);
  st.counters["portao_MiB"] = *portao;
  munmap(portao, sizeof(double));
}
BENCHMARK(BM_OitoMiniaturasTiff201MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
