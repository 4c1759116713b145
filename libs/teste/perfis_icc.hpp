// ICC profiles made with Little CMS for the tests and benchmarks, the files
// that carry them, and lcms's own conversion of samples to sRGB with the
// ΔE2000 between two pictures.
#pragma once

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <lcms2.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "teste/imagem_amostras.hpp"

namespace amostras {

struct FecharPerfil {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Perfil = std::unique_ptr<void, FecharPerfil>;

inline Bytes bytes_do_perfil(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  Bytes r(n);
  cmsSaveProfileToMem(p, r.data(), &n);
  return r;
}

inline Perfil perfil_de(const Bytes& b) { return Perfil(cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()))); }

// An RGB space from its white point, primaries (x, y each) and one gamma.
inline Bytes perfil_rgb(std::array<double, 8> c, double gama) {
  cmsToneCurve* curva = cmsBuildGamma(nullptr, gama);
  const cmsCIExyY branco{c[0], c[1], 1};
  const cmsCIExyYTRIPLE primarias{{c[2], c[3], 1}, {c[4], c[5], 1}, {c[6], c[7], 1}};
  cmsToneCurve* curvas[3] = {curva, curva, curva};
  Perfil p(cmsCreateRGBProfile(&branco, &primarias, curvas));
  cmsFreeToneCurve(curva);
  return bytes_do_perfil(p.get());
}

// Adobe RGB (1998): D65, gamma 563/256.
inline Bytes perfil_adobe_rgb() {
  return perfil_rgb({0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, 563.0 / 256);
}

// ProPhoto RGB (ROMM): D50, gamma 1.8.
inline Bytes perfil_prophoto() {
  return perfil_rgb({0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001}, 1.8);
}

// Linear light on sRGB's primaries: what a PNG with gAMA 1.0 holds.
inline Bytes perfil_srgb_linear() { return perfil_rgb({0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, 1.0); }

inline Bytes perfil_srgb() {
  Perfil p(cmsCreate_sRGBProfile());
  return bytes_do_perfil(p.get());
}

inline Bytes perfil_cinza(double gama) {
  cmsToneCurve* curva = cmsBuildGamma(nullptr, gama);
  Perfil p(cmsCreateGrayProfile(cmsD50_xyY(), curva));
  cmsFreeToneCurve(curva);
  return bytes_do_perfil(p.get());
}

// A CMYK profile of version 4 whose perceptual transform is a table of
// `pontos`^4 entries to `pcs`, filled by `amostrar` (lcms's sampler, called
// with `dados`).
inline Bytes perfil_cmyk_de_tabela(int pontos, cmsColorSpaceSignature pcs, cmsSAMPLER16 amostrar, void* dados) {
  cmsPipeline* tabela = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(pontos), 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, amostrar, dados, 0);
  // The A curves, table and B curves of an lutAtoBType, the curves straight.
  cmsPipelineInsertStage(tabela, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(tabela, cmsAT_END, clut);
  cmsPipelineInsertStage(tabela, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  Perfil p(cmsCreateProfilePlaceholder(nullptr));
  cmsSetProfileVersion(p.get(), 4.3);
  cmsSetDeviceClass(p.get(), cmsSigOutputClass);
  cmsSetColorSpace(p.get(), cmsSigCmykData);
  cmsSetPCS(p.get(), pcs);
  cmsWriteTag(p.get(), cmsSigAToB0Tag, tabela);
  cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(tabela);
  return bytes_do_perfil(p.get());
}

// A printing press of sorts: inks that spread (dot gain), cyan that dirties
// blue, magenta red and yellow green, described by a CMYK to Lab table of
// `pontos`^4 entries (17 makes a profile of about 500 KB, which a JPEG
// carries in several APP2 chunks).
inline Bytes perfil_cmyk(int pontos = 17) {
  Perfil lab(cmsCreateLab4Profile(nullptr)), srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM para_lab =
      cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
  auto amostrar = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> cmsInt32Number {
    double tinta[4];
    for (int i = 0; i < 4; ++i) tinta[i] = std::pow(in[i] / 65535.0, 0.75);
    const double k = 1 - tinta[3];
    const double rgb[3] = {(1 - tinta[0]) * (1 - 0.15 * tinta[1]) * k, (1 - tinta[1]) * (1 - 0.1 * tinta[2]) * k,
                           (1 - tinta[2]) * (1 - 0.2 * tinta[0]) * k};
    cmsCIELab cor;
    cmsDoTransform(t, rgb, &cor, 1);
    cmsFloat2LabEncoded(out, &cor);
    return TRUE;
  };
  Bytes r = perfil_cmyk_de_tabela(pontos, cmsSigLabData, amostrar, para_lab);
  cmsDeleteTransform(para_lab);
  return r;
}

// A CMYK profile with a table of 5 points a side to XYZ, as simple printer
// profiles are made: each ink and black take their share of light off the
// paper in a wide RGB (ProPhoto's primaries), so that dark inks lie far
// outside sRGB.
inline Bytes perfil_cmyk_xyz() {
  auto amostrar = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
    double luz[3];
    for (int i = 0; i < 3; ++i) luz[i] = std::max(0.0, 1 - (in[i] + in[3]) / 65535.0);
    const double m[3][3] = {{0.7977, 0.1352, 0.0313}, {0.2880, 0.7119, 0.0001}, {0.0, 0.0, 0.8249}};
    cmsCIEXYZ xyz;
    xyz.X = m[0][0] * luz[0] + m[0][1] * luz[1] + m[0][2] * luz[2];
    xyz.Y = m[1][0] * luz[0] + m[1][1] * luz[1] + m[1][2] * luz[2];
    xyz.Z = m[2][0] * luz[0] + m[2][1] * luz[1] + m[2][2] * luz[2];
    cmsFloat2XYZEncoded(out, &xyz);
    return TRUE;
  };
  return perfil_cmyk_de_tabela(5, cmsSigXYZData, amostrar, nullptr);
}

// --- Files that carry a profile ------------------------------------------------

// libjpeg's reader over `jpeg`, its header read (the files here are sound).
inline void ler_cabecalho_jpeg(jpeg_decompress_struct& c, jpeg_error_mgr& e, const Bytes& jpeg) {
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&c, TRUE);
}

// The JPEG `jpeg` (from jpeg_por_linhas) decoded by libjpeg as its samples
// stand (RGB, grey, or CMYK as stored), for the reference conversion.
inline Bytes amostras_jpeg(const Bytes& jpeg) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr e{};
  ler_cabecalho_jpeg(c, e, jpeg);
  jpeg_start_decompress(&c);
  Bytes r(std::size_t(c.output_width) * c.output_height * c.output_components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW l = r.data() + std::size_t(c.output_scanline) * c.output_width * c.output_components;
    jpeg_read_scanlines(&c, &l, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return r;
}

// The JPEG with the profile in APP2 chunks right after its first segment.
inline Bytes jpeg_com_perfil(const Bytes& jpeg, const Bytes& icc) {
  // Rewritten without decoding: the coefficients are copied as they are.
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  ler_cabecalho_jpeg(d, e, jpeg);
  jvirt_barray_ptr* coef = jpeg_read_coefficients(&d);
  jpeg_compress_struct c{};
  jpeg_error_mgr e2{};
  c.err = jpeg_std_error(&e2);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long tam = 0;
  jpeg_mem_dest(&c, &buf, &tam);
  jpeg_copy_critical_parameters(&d, &c);
  jpeg_write_coefficients(&c, coef);
  jpeg_write_icc_profile(&c, icc.data(), unsigned(icc.size()));
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  Bytes r(buf, buf + tam);
  std::free(buf);
  return r;
}

// The PNG with `pedacos` (whole chunks, pedaco_png) right after IHDR.
inline Bytes png_com_pedacos(Bytes png, const std::vector<Bytes>& pedacos) {
  for (auto it = pedacos.rbegin(); it != pedacos.rend(); ++it) png.insert(png.begin() + 33, it->begin(), it->end());
  return png;
}

inline Bytes pedaco_iccp(const Bytes& icc) {
  uLongf n = compressBound(uLong(icc.size()));
  Bytes z(n);
  compress(z.data(), &n, icc.data(), uLong(icc.size()));
  Bytes dados = {'p', 'e', 'r', 'f', 'i', 'l', 0, 0};
  dados.insert(dados.end(), z.begin(), z.begin() + long(n));
  return pedaco_png("iCCP", dados);
}

inline Bytes pedaco_gama(double gama) {
  Bytes dados;
  be32(dados, std::uint32_t(std::lround(gama * 100000)));
  return pedaco_png("gAMA", dados);
}

inline Bytes webp_com_perfil(const Bytes& webp, const Bytes& icc) {
  WebPMux* mux = WebPMuxNew();
  const WebPData imagem{webp.data(), webp.size()}, perfil{icc.data(), icc.size()};
  WebPMuxSetImage(mux, &imagem, 1);
  WebPMuxSetChunk(mux, "ICCP", &perfil, 1);
  WebPData saida;
  WebPDataInit(&saida);
  WebPMuxAssemble(mux, &saida);
  Bytes r(saida.bytes, saida.bytes + saida.size);
  WebPDataClear(&saida);
  WebPMuxDelete(mux);
  return r;
}

// A BMP with a version 5 header (OpcoesBmp::cab 124) with the profile
// embedded after its pixels.
inline Bytes bmp_com_perfil(Bytes bmp, const Bytes& icc) {
  auto por32 = [&](std::size_t em, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[em + i] = std::uint8_t(v >> (8 * i));
  };
  por32(14 + 56, 0x4D424544);  // 'MBED'
  por32(14 + 112, std::uint32_t(bmp.size() - 14));
  por32(14 + 116, std::uint32_t(icc.size()));
  bmp.insert(bmp.end(), icc.begin(), icc.end());
  por32(2, std::uint32_t(bmp.size()));
  return bmp;
}

// --- Reference and distance ----------------------------------------------------

// lcms's conversion of n pixels of `formato` to sRGB floats, evaluated
// without its precalculated tables, clamped to 0..1 as a picture is.
inline std::vector<float> srgb_de(const Bytes& icc, cmsUInt32Number formato, const void* px, std::size_t n) {
  Perfil de = perfil_de(icc), para(cmsCreate_sRGBProfile());
  cmsHTRANSFORM t =
      cmsCreateTransform(de.get(), formato, para.get(), TYPE_RGB_FLT, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::vector<float> r(n * 3);
  cmsDoTransform(t, px, r.data(), cmsUInt32Number(n));
  cmsDeleteTransform(t);
  for (float& v : r) v = std::clamp(v, 0.0f, 1.0f);
  return r;
}

struct DiferencaCor {
  double media = 0, p95 = 0;
};

// ΔE2000 between two sRGB pictures of n pixels; only over the pixels of `b`
// darker than L* `ate` when it is given.
inline DiferencaCor delta_e(const float* a, const float* b, std::size_t n, double ate = 101) {
  Perfil srgb(cmsCreate_sRGBProfile()), lab(cmsCreateLab4Profile(nullptr));
  cmsHTRANSFORM t = cmsCreateTransform(srgb.get(), TYPE_RGB_FLT, lab.get(), TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  std::vector<cmsCIELab> la(n), lb(n);
  cmsDoTransform(t, a, la.data(), cmsUInt32Number(n));
  cmsDoTransform(t, b, lb.data(), cmsUInt32Number(n));
  cmsDeleteTransform(t);
  std::vector<double> d;
  DiferencaCor r;
  for (std::size_t i = 0; i < n; ++i)
    if (lb[i].L < ate) r.media += d.emplace_back(cmsCIE2000DeltaE(&la[i], &lb[i], 1, 1, 1));
  r.media /= double(std::max<std::size_t>(d.size(), 1));
  if (!d.empty()) {
    std::sort(d.begin(), d.end());
    r.p95 = d[std::min(d.size() - 1, d.size() * 95 / 100)];
  }
  return r;
}

}  // namespace amostras
