// Photos that carry a colour profile open converted to sRGB, as lcms itself
// converts the same samples; sRGB, untagged and unusable profiles open as
// the samples stand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "restauro/imagem.hpp"
#include "teste/perfis_icc.hpp"

using namespace restauro;
using namespace amostras;

namespace {

constexpr std::uint32_t W = 48, H = 32;

// Samples of a Quadro as the encoders of imagem_amostras.hpp write them.
Bytes amostras8(const Quadro& q) {
  Bytes r(q.v.size());
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = std::uint8_t(q.v[i] * 255 + 0.5);
  return r;
}
Bytes amostras16(const Quadro& q) {
  Bytes r(q.v.size() * 2);
  for (std::size_t i = 0; i < q.v.size(); ++i) {
    const auto s = std::uint16_t(q.v[i] * 65535 + 0.5);
    std::memcpy(&r[i * 2], &s, 2);
  }
  return r;
}

// A CMYK JPEG of `q`'s inks, stored inverted as Adobe writes them, and the
// inks it decodes to.
struct JpegCmyk {
  Bytes arquivo, tintas;
};
JpegCmyk jpeg_cmyk(const Quadro& q) {
  JpegCmyk r;
  r.arquivo = jpeg_por_linhas(q.largura, q.altura, 4, {.qualidade = 95, .cor = JCS_CMYK},
                              [&](std::uint32_t y, std::uint8_t* l) {
                                for (std::size_t i = 0; i < std::size_t(q.largura) * 4; ++i)
                                  l[i] = std::uint8_t(q.v[y * q.largura * 4 + i] * 255 + 0.5);
                              });
  r.tintas = amostras_jpeg(r.arquivo);
  for (auto& v : r.tintas) v = std::uint8_t(255 - v);
  return r;
}

struct Caso {
  std::string nome;
  Bytes arquivo;
  Bytes icc;  // the profile the samples are in
  cmsUInt32Number formato;
  Bytes amostras;  // as the file holds them, in `formato`
};

std::vector<Caso> casos() {
  const Bytes adobe = perfil_adobe_rgb(), prophoto = perfil_prophoto(), cmyk = perfil_cmyk();
  const Quadro q = quadro_aleatorio(W, H, 3, 1), q16 = quadro_aleatorio(W, H, 3, 2, 65535),
               c16 = quadro_aleatorio(W, H, 1, 3, 65535), q4 = quadro_aleatorio(W, H, 4, 4);
  std::vector<Caso> r;
  const Bytes jpeg = em_jpeg(q, 95);
  r.push_back({"jpeg adobe rgb", jpeg_com_perfil(jpeg, adobe), adobe, TYPE_RGB_8, amostras_jpeg(jpeg)});
  // A camera set to Adobe RGB marks it in EXIF alone (DCF's option file).
  const std::vector<Etiqueta> dcf_adobe = {{"Exif.Photo.ColorSpace", "65535"},
                                           {"Exif.Iop.InteroperabilityIndex", "R03", Exiv2::asciiString}};
  r.push_back({"jpeg adobe rgb no exif", com_exif(jpeg, dcf_adobe), adobe, TYPE_RGB_8, amostras_jpeg(jpeg)});
  r.push_back({"png adobe rgb", png_com_pedacos(em_png(q, PNG_COLOR_TYPE_RGB, 8), {pedaco_iccp(adobe)}), adobe,
               TYPE_RGB_8, amostras8(q)});
  r.push_back(
      {"tiff prophoto 16", em_tiff(q16, {.bits = 16, .icc = prophoto}), prophoto, TYPE_RGB_16, amostras16(q16)});
  r.push_back(
      {"bmp v5 adobe rgb", bmp_com_perfil(em_bmp_de(q, {.cab = 124}), adobe), adobe, TYPE_RGB_8, amostras8(q)});
  r.push_back({"webp adobe rgb", webp_com_perfil(em_webp(q), adobe), adobe, TYPE_RGB_8, amostras8(q)});
  r.push_back({"png cinza 16 gama 1",
               png_com_pedacos(em_png(c16, PNG_COLOR_TYPE_GRAY, 16), {pedaco_iccp(perfil_cinza(1.0))}),
               perfil_cinza(1.0), TYPE_GRAY_16, amostras16(c16)});
  r.push_back({"png gAMA 1", png_com_pedacos(em_png(q, PNG_COLOR_TYPE_RGB, 8), {pedaco_gama(1.0)}),
               perfil_srgb_linear(), TYPE_RGB_8, amostras8(q)});
  // cHRM with ProPhoto's primaries and gAMA 1/1.8: the profile they describe.
  Bytes chrm;
  for (const double v : {0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001})
    be32(chrm, std::uint32_t(std::lround(v * 100000)));
  r.push_back({"png gAMA cHRM",
               png_com_pedacos(em_png(q, PNG_COLOR_TYPE_RGB, 8), {pedaco_gama(1 / 1.8), pedaco_png("cHRM", chrm)}),
               perfil_rgb({0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, 1.8), TYPE_RGB_8,
               amostras8(q)});
  // Adobe's CMYK JPEG stores the inks inverted; TIFF keeps them as amounts.
  const JpegCmyk jpeg_q4 = jpeg_cmyk(q4);
  r.push_back({"jpeg cmyk", jpeg_com_perfil(jpeg_q4.arquivo, cmyk), cmyk, TYPE_CMYK_8, jpeg_q4.tintas});
  r.push_back(
      {"tiff cmyk", em_tiff(q4, {.foto = PHOTOMETRIC_SEPARATED, .icc = cmyk}), cmyk, TYPE_CMYK_8, amostras8(q4)});
  // Alpha: the colour goes onto white in the file's own space, then to sRGB.
  Bytes achatado(std::size_t(W) * H * 3 * sizeof(float));
  for (std::size_t p = 0; p < std::size_t(W) * H; ++p)
    for (int c = 0; c < 3; ++c) {
      const float v = float(std::uint8_t(q4.v[p * 4 + c] * 255 + 0.5)) / 255,
                  a = float(std::uint8_t(q4.v[p * 4 + 3] * 255 + 0.5)) / 255;
      const float f = v * a + 1 - a;
      std::memcpy(&achatado[(p * 3 + c) * 4], &f, 4);
    }
  r.push_back({"png rgba adobe rgb", png_com_pedacos(em_png(q4, PNG_COLOR_TYPE_RGB_ALPHA, 8), {pedaco_iccp(adobe)}),
               adobe, TYPE_RGB_FLT, achatado});
  return r;
}

}  // namespace

TEST(PerfilDeCor, ConverteParaSrgbComoOLcms) {
  for (const Caso& c : casos()) {
    SCOPED_TRACE(c.nome);
    const auto foto = abrir_foto({c.arquivo.data(), c.arquivo.size()});
    ASSERT_TRUE(foto) << foto.error();
    ASSERT_EQ(foto->imagem.largura, W);
    const std::vector<float> ref = srgb_de(c.icc, c.formato, c.amostras.data(), std::size_t(W) * H);
    const DiferencaCor d = delta_e(foto->imagem.dados.data(), ref.data(), std::size_t(W) * H);
    EXPECT_LT(d.media, 0.5) << "95th percentile " << d.p95;
  }
}

// A CMYK profile made of a table whose dark inks lie far outside sRGB: its
// shadows open as lcms evaluates the profile itself, in 8 and 16 bits (lcms's
// precalculated grid clipped its nodes to sRGB, and colours between them
// came out several ΔE2000 off).
TEST(PerfilDeCor, SombrasDeUmPerfilCmykEmTabela) {
  const Bytes icc = perfil_cmyk_xyz();
  // Any cyan, magenta and yellow over black from half to full.
  Quadro q = quadro_aleatorio(64, 64, 4, 12);
  for (std::size_t i = 3; i < q.v.size(); i += 4) q.v[i] = 0.5 + std::round(q.v[i] * 127) / 255;
  const JpegCmyk jpeg = jpeg_cmyk(q);
  const struct {
    const char* nome;
    Bytes arquivo;
    cmsUInt32Number formato;
    Bytes amostras;
  } casos[] = {
      {"tiff 8", em_tiff(q, {.foto = PHOTOMETRIC_SEPARATED, .icc = icc}), TYPE_CMYK_8, amostras8(q)},
      {"tiff 16", em_tiff(q, {.bits = 16, .foto = PHOTOMETRIC_SEPARATED, .icc = icc}), TYPE_CMYK_16, amostras16(q)},
      {"jpeg", jpeg_com_perfil(jpeg.arquivo, icc), TYPE_CMYK_8, jpeg.tintas},
  };
  const std::size_t n = std::size_t(q.largura) * q.altura;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto foto = abrir_foto({c.arquivo.data(), c.arquivo.size()});
    ASSERT_TRUE(foto) << foto.error();
    const std::vector<float> ref = srgb_de(icc, c.formato, c.amostras.data(), n);
    const DiferencaCor sombras = delta_e(foto->imagem.dados.data(), ref.data(), n, 20);
    EXPECT_LT(sombras.media, 0.5);
    EXPECT_LT(sombras.p95, 1.0);
    EXPECT_LT(delta_e(foto->imagem.dados.data(), ref.data(), n).p95, 1.0);
  }
}

// Files whose samples are sRGB already, or whose profile cannot be used,
// open exactly as the same file without a profile.
TEST(PerfilDeCor, SrgbSemPerfilOuPerfilInutilAbremComoAsAmostras) {
  const Quadro q = quadro_aleatorio(W, H, 3, 5), c = quadro_aleatorio(W, H, 1, 6);
  const Bytes jpeg = em_jpeg(q, 90), cinza = em_jpeg(c, 90), png = em_png(q, PNG_COLOR_TYPE_RGB, 8),
              tiff = em_tiff(q), webp = em_webp(q);
  Bytes srgb_v2 = perfil_srgb();
  {
    Perfil p = perfil_de(srgb_v2);
    cmsSetProfileVersion(p.get(), 2.1);
    srgb_v2 = bytes_do_perfil(p.get());
  }
  Bytes adobe_cortado = perfil_adobe_rgb();
  adobe_cortado.resize(200);
  Bytes lixo(600);
  for (std::size_t i = 0; i < lixo.size(); ++i) lixo[i] = std::uint8_t(i * 37 + 11);
  Bytes enlace;  // a device link is no description of the samples
  {
    Perfil a = perfil_de(perfil_adobe_rgb()), s(cmsCreate_sRGBProfile());
    cmsHTRANSFORM t = cmsCreateTransform(a.get(), TYPE_RGB_8, s.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    Perfil l(cmsTransform2DeviceLink(t, 4.3, 0));
    cmsDeleteTransform(t);
    enlace = bytes_do_perfil(l.get());
  }
  Bytes srgb_chunk = {0};
  const struct {
    const char* nome;
    Bytes com, sem;
  } casos[] = {
      {"jpeg srgb", jpeg_com_perfil(jpeg, perfil_srgb()), jpeg},
      {"jpeg srgb v2", jpeg_com_perfil(jpeg, srgb_v2), jpeg},
      {"jpeg exif srgb", com_exif(jpeg, {{"Exif.Photo.ColorSpace", "1"}}), jpeg},
      {"jpeg perfil srgb e exif adobe rgb",
       com_exif(jpeg_com_perfil(jpeg, perfil_srgb()),
                {{"Exif.Photo.ColorSpace", "65535"}, {"Exif.Iop.InteroperabilityIndex", "R03", Exiv2::asciiString}}),
       jpeg},
      {"png srgb iccp", png_com_pedacos(png, {pedaco_iccp(perfil_srgb())}), png},
      {"png sRGB antes de gAMA 1", png_com_pedacos(png, {pedaco_png("sRGB", srgb_chunk), pedaco_gama(1.0)}), png},
      {"png gAMA 1/2.2", png_com_pedacos(png, {pedaco_gama(1 / 2.2)}), png},
      {"tiff srgb", em_tiff(q, {.icc = perfil_srgb()}), tiff},
      {"webp srgb", webp_com_perfil(webp, perfil_srgb()), webp},
      {"jpeg perfil cortado", jpeg_com_perfil(jpeg, adobe_cortado), jpeg},
      {"jpeg perfil lixo", jpeg_com_perfil(jpeg, lixo), jpeg},
      {"jpeg enlace", jpeg_com_perfil(jpeg, enlace), jpeg},
      {"jpeg cinza perfil rgb", jpeg_com_perfil(cinza, perfil_adobe_rgb()), cinza},
      {"tiff rgb perfil cinza", em_tiff(q, {.icc = perfil_cinza(1.0)}), tiff},
      {"tiff rgb perfil cmyk", em_tiff(q, {.icc = perfil_cmyk(3)}), tiff},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    const auto a = abrir_foto({k.com.data(), k.com.size()}), b = abrir_foto({k.sem.data(), k.sem.size()});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->imagem.dados == b->imagem.dados);
  }
}

// The preview and thumbnail open through the same conversion, a turned photo
// too.
TEST(PerfilDeCor, MiniaturaEFotoVirada) {
  const Bytes prophoto = perfil_prophoto();
  Quadro q{400, 300, 3, {}};  // smooth, so that decoding at a smaller scale changes little
  for (std::uint32_t y = 0; y < q.altura; ++y)
    for (std::uint32_t x = 0; x < q.largura; ++x)
      q.v.insert(q.v.end(), {x / 400.0, y / 300.0, 0.5 + 0.4 * std::sin(x / 40.0)});
  const Bytes sem = em_jpeg(q, 90), jpeg = jpeg_com_perfil(sem, prophoto);
  const auto foto = abrir_foto({jpeg.data(), jpeg.size()});
  const auto mini = abrir_miniatura({jpeg.data(), jpeg.size()}, 100);
  ASSERT_TRUE(foto && mini);
  const Imagem esperada = reduzir(foto->imagem, 100);
  ASSERT_EQ(mini->imagem.dados.size(), esperada.dados.size());
  const DiferencaCor d = delta_e(mini->imagem.dados.data(), esperada.dados.data(), esperada.dados.size() / 3);
  EXPECT_LT(d.media, 1.0);
  const auto sem_perfil = abrir_miniatura({sem.data(), sem.size()}, 100);
  ASSERT_TRUE(sem_perfil);
  EXPECT_GT(delta_e(mini->imagem.dados.data(), sem_perfil->imagem.dados.data(), esperada.dados.size() / 3).media, 3);

  const Quadro q16 = quadro_aleatorio(W, H, 3, 8, 65535);
  const Bytes reta = em_tiff(q16, {.bits = 16, .icc = prophoto}),
              virada = em_tiff(q16, {.bits = 16, .orientacao = 6, .icc = prophoto});
  const auto a = abrir_foto({reta.data(), reta.size()}), b = abrir_foto({virada.data(), virada.size()});
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->imagem.largura, H);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x)
      ASSERT_EQ(std::memcmp(a->imagem.pixel(x, y), b->imagem.pixel(H - 1 - y, x), 3 * sizeof(float)), 0);
}

namespace {

// An Adobe RGB profile carrying `n` more bytes in a private tag: a large
// profile that packs small, as a PNG's iCCP holds it.
Bytes perfil_grande(std::size_t n) {
  Perfil p = perfil_de(perfil_adobe_rgb());
  cmsWriteRawTag(p.get(), cmsTagSignature(0x7a7a7a7a), Bytes(n, 0x20).data(), cmsUInt32Number(n));
  return bytes_do_perfil(p.get());
}

// The sRGB profile many cameras and wallpapers carry: ICC version 2, named
// "sRGB IEC61966-2.1", a D65 media white, sRGB's colorants adapted to D50
// and curves of 1024 entries.
Bytes perfil_srgb_classico() {
  std::vector<cmsUInt16Number> tabela(1024);
  for (std::size_t i = 0; i < tabela.size(); ++i) {
    const double v = double(i) / 1023;
    const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    tabela[i] = cmsUInt16Number(std::lround(l * 65535));
  }
  cmsToneCurve* curva = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(tabela.size()), tabela.data());
  Perfil p(cmsCreateProfilePlaceholder(nullptr));
  cmsSetProfileVersion(p.get(), 2.1);
  cmsSetDeviceClass(p.get(), cmsSigDisplayClass);
  cmsSetColorSpace(p.get(), cmsSigRgbData);
  cmsSetPCS(p.get(), cmsSigXYZData);
  const cmsCIEXYZ branco{0.950455, 1.0, 1.089050}, r{0.436066, 0.222488, 0.013916}, g{0.385147, 0.716873, 0.097076},
      b{0.143066, 0.060608, 0.714096};
  cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, &branco);
  cmsWriteTag(p.get(), cmsSigRedColorantTag, &r);
  cmsWriteTag(p.get(), cmsSigGreenColorantTag, &g);
  cmsWriteTag(p.get(), cmsSigBlueColorantTag, &b);
  for (const auto sig : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) cmsWriteTag(p.get(), sig, curva);
  cmsFreeToneCurve(curva);
  cmsMLU* nome = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(nome, "en", "US", "sRGB IEC61966-2.1");
  cmsWriteTag(p.get(), cmsSigProfileDescriptionTag, nome);
  cmsMLUfree(nome);
  return bytes_do_perfil(p.get());
}

}  // namespace

// A profile that inflates past libpng's own limit for a chunk (1 MiB) is
// still read and converted by.
TEST(PerfilDeCor, PngComPerfilGrande) {
  const Quadro q = quadro_aleatorio(W, H, 3, 9);
  const Bytes icc = perfil_grande(3u << 20);
  ASSERT_GT(icc.size(), 3u << 20);
  const Bytes png = png_com_pedacos(em_png(q, PNG_COLOR_TYPE_RGB, 8), {pedaco_iccp(icc)});
  const auto foto = abrir_foto({png.data(), png.size()});
  ASSERT_TRUE(foto) << foto.error();
  const Bytes px = amostras8(q);
  const std::vector<float> ref = srgb_de(icc, TYPE_RGB_8, px.data(), std::size_t(W) * H);
  EXPECT_LT(delta_e(foto->imagem.dados.data(), ref.data(), std::size_t(W) * H).media, 0.5);
}

// The common sRGB profile of version 2 is sRGB: its files open untouched,
// bit for bit as the same file without it, in 8 and 16 bits.
TEST(PerfilDeCor, SrgbClassicoAbreSemConversao) {
  const Bytes icc = perfil_srgb_classico();
  const Quadro q = quadro_aleatorio(W, H, 3, 10), q16 = quadro_aleatorio(W, H, 3, 11, 65535);
  const Bytes jpeg = em_jpeg(q, 90), tiff16 = em_tiff(q16, {.bits = 16});
  const struct {
    const char* nome;
    Bytes com, sem;
  } casos[] = {
      {"jpeg", jpeg_com_perfil(jpeg, icc), jpeg},
      {"tiff 16", em_tiff(q16, {.bits = 16, .icc = icc}), tiff16},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    const auto a = abrir_foto({k.com.data(), k.com.size()}), b = abrir_foto({k.sem.data(), k.sem.size()});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->imagem.dados == b->imagem.dados);
  }
}

// Cancel answers while the samples are converted by their profile: the open
// fails as cancelled within half a second of it, never as a success.
TEST(PerfilDeCor, CancelarDuranteAConversao) {
  constexpr std::uint32_t LW = 3000, LH = 2000;
  const Bytes icc = perfil_prophoto();
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  campos_tiff(t, LW, LH, 3, 32, PHOTOMETRIC_RGB, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
  std::vector<float> l(std::size_t(LW) * 3);
  for (std::uint32_t y = 0; y < LH; ++y) {
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = float((i * 7 + y * 13) % 1000) / 1000;
    TIFFWriteScanline(t, l.data(), y, 0);
  }
  const Bytes tiff = fechar_e_ler(t, p);
  using Relogio = std::chrono::steady_clock;
  std::atomic<bool> parar{false}, fim{false};
  std::atomic<Relogio::time_point> cancelado{};
  // Cancelled once the conversion books its rows: a second booking after
  // the picture's.
  std::thread cancelar([&] {
    std::uint64_t primeira = 0;
    while (!fim) {
      const std::uint64_t agora = portao_aberturas().em_uso();
      if (primeira == 0) {
        primeira = agora;
      } else if (agora > primeira) {
        cancelado = Relogio::now();
        parar = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  bool aberta = false;
  {
    ReservaDeAbertura reserva(&parar);
    aberta = abrir_foto({tiff.data(), tiff.size()}).has_value();
  }
  const auto acabou = Relogio::now();
  fim = true;
  cancelar.join();
  ASSERT_TRUE(parar) << "the conversion was never reached";
  EXPECT_FALSE(aberta);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(acabou - cancelado.load()).count();
  EXPECT_LT(ms, 500) << "returned " << ms << " ms after the cancel";
}

namespace {

// A TIFF of L*a*b* samples as `amostras` holds them, row after row, with a
// white point when `branco` has one.
Bytes tiff_lab(std::uint32_t w, std::uint32_t h, std::uint16_t bits, std::uint16_t foto, const Bytes& amostras,
               const float* branco = nullptr) {
  const auto p = arquivo_temporario(".tif");
  TIFF* t = TIFFOpen(p.c_str(), "w");
  campos_tiff(t, w, h, 3, bits, foto, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  if (branco) TIFFSetField(t, TIFFTAG_WHITEPOINT, branco);
  const std::size_t linha = std::size_t(w) * 3 * bits / 8;
  for (std::uint32_t y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<std::uint8_t*>(&amostras[y * linha]), y, 0);
  return fechar_e_ler(t, p);
}

}  // namespace

// L*a*b* TIFFs of each encoding open as lcms converts the same colours (by
// their white point, adapted to D50); ITU's encoding is refused.
TEST(PerfilDeCor, TiffLabComoOLcms) {
  constexpr std::size_t N = std::size_t(W) * H;
  std::vector<cmsCIELab> cores(N);
  for (std::size_t i = 0; i < N; ++i)
    cores[i] = {double(i * 37 % 101), double(int(i * 53 % 161) - 80), double(int(i * 29 % 161) - 80)};
  struct Caso {
    const char* nome;
    std::uint16_t bits, foto;
    bool d65;
  };
  const Caso casos[] = {
      {"cie 8", 8, PHOTOMETRIC_CIELAB, false},      {"cie 16", 16, PHOTOMETRIC_CIELAB, false},
      {"cie float", 32, PHOTOMETRIC_CIELAB, false}, {"icc 8", 8, PHOTOMETRIC_ICCLAB, false},
      {"icc 16", 16, PHOTOMETRIC_ICCLAB, false},    {"cie 8 d65", 8, PHOTOMETRIC_CIELAB, true},
  };
  const float d65[2] = {0.3127f, 0.3290f};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const bool cie = c.foto == PHOTOMETRIC_CIELAB;
    Bytes b;
    std::vector<double> lab;  // the colours the samples hold, exactly
    for (const cmsCIELab& k : cores) {
      if (c.bits == 8) {
        const auto l = std::uint8_t(std::lround(k.L * 255 / 100));
        b.insert(b.end(), {l, std::uint8_t(int(k.a) + (cie ? 0 : 128)), std::uint8_t(int(k.b) + (cie ? 0 : 128))});
        lab.insert(lab.end(), {l * 100.0 / 255, k.a, k.b});
      } else if (c.bits == 16) {
        const double escala = cie ? 65535 : 65280;
        const std::uint16_t v[3] = {std::uint16_t(std::lround(k.L * escala / 100)),
                                    std::uint16_t(int(k.a * 256) + (cie ? 0 : 32768)),
                                    std::uint16_t(int(k.b * 256) + (cie ? 0 : 32768))};
        b.insert(b.end(), reinterpret_cast<const std::uint8_t*>(v), reinterpret_cast<const std::uint8_t*>(v + 3));
        lab.insert(lab.end(), {v[0] * 100.0 / escala, k.a, k.b});
      } else {
        const float v[3] = {float(k.L), float(k.a), float(k.b)};
        b.insert(b.end(), reinterpret_cast<const std::uint8_t*>(v), reinterpret_cast<const std::uint8_t*>(v + 3));
        lab.insert(lab.end(), {v[0], v[1], v[2]});
      }
    }
    if (c.d65) {
      cmsCIEXYZ branco;
      const cmsCIExyY xyy{d65[0], d65[1], 1};
      cmsxyY2XYZ(&branco, &xyy);
      for (std::size_t i = 0; i < N; ++i) {
        cmsCIELab k{lab[i * 3], lab[i * 3 + 1], lab[i * 3 + 2]};
        cmsCIEXYZ xyz, adaptado;
        cmsLab2XYZ(&branco, &xyz, &k);
        cmsAdaptToIlluminant(&adaptado, &branco, cmsD50_XYZ(), &xyz);
        cmsXYZ2Lab(cmsD50_XYZ(), &k, &adaptado);
        lab[i * 3] = k.L, lab[i * 3 + 1] = k.a, lab[i * 3 + 2] = k.b;
      }
    }
    const Bytes tiff = tiff_lab(W, H, c.bits, c.foto, b, c.d65 ? d65 : nullptr);
    const auto foto = abrir_foto({tiff.data(), tiff.size()});
    ASSERT_TRUE(foto) << foto.error();
    Perfil p(cmsCreateLab4Profile(nullptr));
    const std::vector<float> ref = srgb_de(bytes_do_perfil(p.get()), TYPE_Lab_DBL, lab.data(), N);
    std::vector<float> aberta = foto->imagem.dados;  // float samples keep their range: compared clamped
    for (float& v : aberta) v = std::clamp(v, 0.0f, 1.0f);
    const DiferencaCor d = delta_e(aberta.data(), ref.data(), N);
    EXPECT_LT(d.media, 0.1) << "95th percentile " << d.p95;
  }
  const Bytes itu = tiff_lab(W, H, 8, PHOTOMETRIC_ITULAB, Bytes(std::size_t(W) * H * 3, 100));
  const auto r = abrir_foto({itu.data(), itu.size()});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("ITU L*a*b* colour is not supported"), std::string::npos) << r.error();
}
