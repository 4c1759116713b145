#include "restauro/imagem/transformacoes.hpp"
#include "restauro/imagem/perfil.hpp"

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

Feita criar(std::span<const std::uint8_t> bytes, const Disposicao& disp) {
  PerfilLcms p(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!p) return {true, nullptr};
  const cmsProfileClassSignature classe = cmsGetDeviceClass(p.get());
  const cmsColorSpaceSignature pcs = cmsGetPCS(p.get());
  if (cmsGetColorSpace(p.get()) != disp.espaco || classe == cmsSigLinkClass || classe == cmsSigAbstractClass ||
      classe == cmsSigNamedColorClass || (pcs != cmsSigXYZData && pcs != cmsSigLabData))
    return {true, nullptr};
  if (disp.espaco != cmsSigCmykData && eh_srgb(p.get(), disp.cor == 1)) return {};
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
