#include "restauro/imagem/transformacoes.hpp"
#include "restauro/imagem/perfil.hpp"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>

namespace restauro::interno {

Transformacao transformacao(cmsHPROFILE de, cmsUInt32Number entrada, cmsHPROFILE para, cmsUInt32Number saida,
                            cmsUInt32Number opcoes) {
  cmsHTRANSFORM t = cmsCreateTransform(de, entrada, para, saida, INTENT_PERCEPTUAL, opcoes | cmsFLAGS_NOCACHE);
  if (!t) return nullptr;
  return Transformacao(t, [](void* p) { cmsDeleteTransform(p); });
}

Disposicao disposicao(const Decodificada& d) {
  Disposicao r;
  const bool tintas = d.cmyk || d.tintas;
  r.cor = d.cinza ? 1 : tintas ? 4 : 3;
  r.espaco = d.cinza ? cmsSigGrayData : tintas ? cmsSigCmykData : cmsSigRgbData;
  const cmsUInt32Number pt = d.cinza ? PT_GRAY : tintas ? PT_CMYK : PT_RGB;
  r.previa = d.alfa >= 0 || (tintas && d.tipo == Amostra::f32);
  if (r.previa) {
    r.entrada = COLORSPACE_SH(pt) | CHANNELS_SH(r.cor) | BYTES_SH(4) | FLOAT_SH(1);
    r.saida = TYPE_RGB_FLT;
    return r;
  }
  const cmsUInt32Number bytes = d.tipo == Amostra::u8 ? 1 : d.tipo == Amostra::u16 ? 2 : 4;
  // Flavour 1: 0 is white (grey stored that way, inverted CMYK as Adobe writes it).
  const bool invertido = (d.cinza && d.inverter) || d.cmyk;
  r.entrada = COLORSPACE_SH(pt) | CHANNELS_SH(r.cor) | EXTRA_SH(d.canais - r.cor) | BYTES_SH(bytes) |
              FLOAT_SH(d.tipo == Amostra::f32 ? 1 : 0) | FLAVOR_SH(invertido ? 1 : 0);
  r.saida = d.tipo == Amostra::f32 ? TYPE_RGB_FLT : TYPE_RGB_16;
  return r;
}

namespace {

// What lcms made of a profile: a transform, sRGB (null), or a refusal.
struct Feita {
  bool recusado = false;
  Transformacao t;
};

// --- CMYK profiles ------------------------------------------------------------
//
// Left to itself, lcms evaluates a CMYK profile (a table) through a grid it
// precalculates in 16 bits from the whole conversion, each node clipped to
// sRGB, and colours between a clipped node and the next come out wrong: dark
// inks lie far outside sRGB, and the shadows of a simple printer profile land
// several ΔE2000 off. A finer grid narrows that only at seconds of work. The
// grid made here holds linear light, unclipped (from LUZ_MIN over LUZ_FAIXA,
// in 16 bits), on the profile's own table points where that costs few more
// nodes (a coarse table bends at its points, and a grid between them smooths
// the bends over); sRGB's encoding follows as a curve, clipped. lcms runs
// that device link through its own grid on the same points, so that its
// nodes are these: a pixel costs a curve lookup more than before.

constexpr double LUZ_MIN = -2, LUZ_FAIXA = 5;
// Entries of the encoding curve: 0 and 1 of linear light fall on entries,
// where the curve bends, as they fall on 16-bit codes.
constexpr std::size_t ENTRADAS_CURVA = 16381;

// The points a side of the table of `p`'s perceptual transform, when every
// side has as many; 0 otherwise.
std::uint32_t pontos_da_tabela(cmsHPROFILE p) {
  const auto* tabela = static_cast<const cmsPipeline*>(cmsReadTag(p, cmsSigAToB0Tag));
  if (!tabela) return 0;
  for (const cmsStage* e = cmsPipelineGetPtrToFirstStage(tabela); e; e = cmsStageNext(e)) {
    if (cmsStageType(e) != cmsSigCLutElemType) continue;
    const auto* d = static_cast<const _cmsStageCLutData*>(cmsStageData(e));
    const std::uint32_t n = d->Params->nSamples[0];
    for (std::uint32_t i = 1; i < cmsStageInputChannels(e); ++i)
      if (d->Params->nSamples[i] != n) return 0;
    return n;
  }
  return 0;
}

// As fine as lcms's own grid for CMYK (17 a side), or a little finer to hold
// the profile's points.
std::uint32_t pontos_da_grade(cmsHPROFILE p) {
  constexpr std::uint32_t BASE = 17;
  const std::uint32_t g = pontos_da_tabela(p);
  if (g < 2) return BASE;
  const std::uint32_t n = (BASE - 1 + g - 2) / (g - 1) * (g - 1) + 1;
  return n <= BASE + BASE / 2 ? n : BASE;
}

using Tabela = std::unique_ptr<cmsPipeline, decltype(&cmsPipelineFree)>;
using Curva = std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)>;

// From the grid's 16-bit linear light to sRGB, clipped to 0..1.
Curva codificacao_srgb() {
  std::vector<cmsUInt16Number> t(ENTRADAS_CURVA);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double v = std::clamp(LUZ_MIN + LUZ_FAIXA * double(i) / double(t.size() - 1), 0.0, 1.0);
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    t[i] = static_cast<cmsUInt16Number>(std::lround(e * 65535));
  }
  return Curva(cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(t.size()), t.data()),
               &cmsFreeToneCurve);
}

// sRGB's primaries and white in linear light.
PerfilLcms srgb_linear() {
  const cmsCIExyY branco{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primarias{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  const Curva reta(cmsBuildGamma(nullptr, 1.0), &cmsFreeToneCurve);
  if (!reta) return nullptr;
  cmsToneCurve* curvas[3] = {reta.get(), reta.get(), reta.get()};
  return PerfilLcms(cmsCreateRGBProfile(&branco, &primarias, curvas));
}

// A node of the grid: the inks (lcms counts them in percent) through the
// profile itself to linear light.
cmsInt32Number amostrar(const cmsUInt16Number entrada[], cmsUInt16Number saida[], void* t) {
  float tintas[4], luz[3];
  for (int i = 0; i < 4; ++i) tintas[i] = entrada[i] * (100.0f / 65535.0f);
  cmsDoTransform(t, tintas, luz, 1);
  for (int i = 0; i < 3; ++i) {
    const double v = (luz[i] - LUZ_MIN) / LUZ_FAIXA;  // a damaged profile may give NaN: no light
    saida[i] = static_cast<cmsUInt16Number>(std::lround((v > 0 ? std::min(v, 1.0) : 0.0) * 65535));
  }
  return TRUE;
}

// The grid of `pontos` a side from `p`'s inks to linear light, then sRGB's
// encoding.
Tabela tabela_para_srgb(cmsHPROFILE p, std::uint32_t pontos) {
  Tabela nula(nullptr, &cmsPipelineFree);
  const PerfilLcms linear = srgb_linear();
  const Curva codificar = codificacao_srgb();
  if (!linear || !codificar) return nula;
  const Transformacao t = transformacao(p, TYPE_CMYK_FLT, linear.get(), TYPE_RGB_FLT, cmsFLAGS_NOOPTIMIZE);
  Tabela r(cmsPipelineAlloc(nullptr, 4, 3), &cmsPipelineFree);
  if (!t || !r) return nula;
  cmsStage* grade = cmsStageAllocCLut16bit(nullptr, pontos, 4, 3, nullptr);
  if (!grade) return nula;
  cmsPipelineInsertStage(r.get(), cmsAT_END, grade);
  if (!cmsStageSampleCLut16bit(grade, amostrar, t.get(), 0)) return nula;
  cmsToneCurve* curvas[3] = {codificar.get(), codificar.get(), codificar.get()};
  cmsStage* codificacao = cmsStageAllocToneCurves(nullptr, 3, curvas);
  if (!codificacao) return nula;
  cmsPipelineInsertStage(r.get(), cmsAT_END, codificacao);
  return r;
}

// The transform of a CMYK profile: the device link that holds
// tabela_para_srgb.
Transformacao transformacao_cmyk(cmsHPROFILE p, const Disposicao& disp) {
  const std::uint32_t pontos = pontos_da_grade(p);
  const Tabela tabela = tabela_para_srgb(p, pontos);
  if (!tabela) return nullptr;
  PerfilLcms enlace(cmsCreateProfilePlaceholder(nullptr));
  if (!enlace) return nullptr;
  cmsSetProfileVersion(enlace.get(), 4.3);
  cmsSetDeviceClass(enlace.get(), cmsSigLinkClass);
  cmsSetColorSpace(enlace.get(), cmsSigCmykData);
  cmsSetPCS(enlace.get(), cmsSigRgbData);
  if (!cmsWriteTag(enlace.get(), cmsSigAToB0Tag, tabela.get())) return nullptr;
  return transformacao(enlace.get(), disp.entrada, nullptr, disp.saida,
                       cmsFLAGS_GRIDPOINTS(pontos) | cmsFLAGS_CLUT_POST_LINEARIZATION);
}

Feita criar(std::span<const std::uint8_t> bytes, const Disposicao& disp) {
  PerfilLcms p(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!p) return {true, nullptr};
  const cmsProfileClassSignature classe = cmsGetDeviceClass(p.get());
  const cmsColorSpaceSignature pcs = cmsGetPCS(p.get());
  if (cmsGetColorSpace(p.get()) != disp.espaco || classe == cmsSigLinkClass || classe == cmsSigAbstractClass ||
      classe == cmsSigNamedColorClass || (pcs != cmsSigXYZData && pcs != cmsSigLabData))
    return {true, nullptr};
  if (disp.espaco != cmsSigCmykData && eh_srgb(p.get(), disp.cor == 1)) return {};
  if (disp.espaco == cmsSigCmykData) {
    Transformacao t = transformacao_cmyk(p.get(), disp);
    return {!t, t};
  }
  PerfilLcms s(cmsCreate_sRGBProfile());
  // 16-bit samples keep their precision: the finer grid of lcms's
  // precalculated transform.
  Transformacao t = transformacao(p.get(), disp.entrada, s.get(), disp.saida, cmsFLAGS_HIGHRESPRECALC);
  return {!t, t};
}

// The transforms made so far, the most recent first: a folder of scans
// shares one profile, and making a transform takes milliseconds. A null
// transform stands for a profile taken as sRGB. A profile lcms refuses is
// not kept: refusing it again costs little.
struct Guardada {
  std::size_t hash;
  std::vector<std::uint8_t> bytes;
  cmsUInt32Number entrada, saida;
  Transformacao t;
};

class Guarda {
 public:
  std::optional<Transformacao> achar(std::size_t hash, std::span<const std::uint8_t> bytes, cmsUInt32Number entrada,
                                     cmsUInt32Number saida) {
    std::lock_guard l(m_);
    for (auto it = lista_.begin(); it != lista_.end(); ++it)
      if (it->hash == hash && it->entrada == entrada && it->saida == saida && std::ranges::equal(it->bytes, bytes)) {
        lista_.splice(lista_.begin(), lista_, it);
        return it->t;
      }
    return std::nullopt;
  }
  void guardar(Guardada g) {
    std::lock_guard l(m_);
    bytes_ += g.bytes.size();
    lista_.push_front(std::move(g));
    while (lista_.size() > MAXIMO || (bytes_ > MAXIMO_BYTES && lista_.size() > 1)) {
      bytes_ -= lista_.back().bytes.size();
      lista_.pop_back();
    }
  }

 private:
  static constexpr std::size_t MAXIMO = 16;
  static constexpr std::size_t MAXIMO_BYTES = 2 * MAX_PERFIL;
  std::mutex m_;
  std::list<Guardada> lista_;
  std::size_t bytes_ = 0;
};

Guarda& guarda() {
  static Guarda g;
  return g;
}

}  // namespace

Transformacao obter(std::span<const std::uint8_t> perfil, const Disposicao& disp) {
  const std::size_t hash =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(perfil.data()), perfil.size()));
  if (std::optional<Transformacao> t = guarda().achar(hash, perfil, disp.entrada, disp.saida)) return *t;
  Feita f = criar(perfil, disp);
  if (!f.recusado) guarda().guardar({hash, {perfil.begin(), perfil.end()}, disp.entrada, disp.saida, f.t});
  return f.t;
}

}  // namespace restauro::interno
