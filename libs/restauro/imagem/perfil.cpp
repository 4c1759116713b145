#include "restauro/imagem/perfil.hpp"

#include <lcms2.h>

#include <cmath>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <system_error>

#include "nucleo/paralelo.hpp"

namespace restauro::interno {
namespace {

struct FecharPerfil {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using PerfilLcms = std::unique_ptr<void, FecharPerfil>;

struct FecharTransformacao {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transformacao = std::shared_ptr<void>;

Transformacao transformacao(cmsHPROFILE de, cmsUInt32Number entrada, cmsHPROFILE para, cmsUInt32Number saida,
                            cmsUInt32Number opcoes) {
  // Without the one-pixel cache a transform may run on many threads at once.
  cmsHTRANSFORM t = cmsCreateTransform(de, entrada, para, saida, INTENT_PERCEPTUAL, opcoes | cmsFLAGS_NOCACHE);
  if (!t) return nullptr;
  return Transformacao(t, FecharTransformacao{});
}

PerfilLcms srgb() { return PerfilLcms(cmsCreate_sRGBProfile()); }

// Whether the profile maps a grid of colours onto sRGB within half an 8-bit
// step: such a file opens as one without a profile, untouched.
bool eh_srgb(cmsHPROFILE p, bool cinza) {
  PerfilLcms s = srgb();
  const Transformacao t =
      transformacao(p, cinza ? TYPE_GRAY_16 : TYPE_RGB_16, s.get(), TYPE_RGB_16, cmsFLAGS_HIGHRESPRECALC);
  if (!t) return false;
  constexpr int N = 9;
  std::vector<std::uint16_t> entrada, saida;
  for (int r = 0; r < N; ++r)
    for (int g = 0; g < (cinza ? 1 : N); ++g)
      for (int b = 0; b < (cinza ? 1 : N); ++b) {
        entrada.push_back(static_cast<std::uint16_t>(r * 65535 / (N - 1)));
        if (cinza) continue;
        entrada.push_back(static_cast<std::uint16_t>(g * 65535 / (N - 1)));
        entrada.push_back(static_cast<std::uint16_t>(b * 65535 / (N - 1)));
      }
  const std::size_t n = cinza ? entrada.size() : entrada.size() / 3;
  saida.resize(n * 3);
  cmsDoTransform(t.get(), entrada.data(), saida.data(), static_cast<cmsUInt32Number>(n));
  constexpr int TOLERANCIA = 65535 / 255 / 2;
  for (std::size_t i = 0; i < saida.size(); ++i) {
    const int esperado = entrada[cinza ? i / 3 : i];
    if (std::abs(static_cast<int>(saida[i]) - esperado) > TOLERANCIA) return false;
  }
  return true;
}

// How a decoded picture's rows reach lcms: straight as they are, or (with
// alpha, or float inks) through floats flattened onto white first.
struct Disposicao {
  std::uint32_t cor = 3;  // colour samples: 1 grey, 3 RGB, 4 CMYK
  cmsColorSpaceSignature espaco = cmsSigRgbData;
  bool previa = false;
  cmsUInt32Number entrada = 0, saida = 0;
};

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

// The transforms made so far, the most recent first: a folder of scans
// shares one profile, and making a transform takes milliseconds. A null
// transform stands for a profile taken as sRGB.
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
    lista_.push_front(std::move(g));
    if (lista_.size() > MAXIMO) lista_.pop_back();
  }

 private:
  static constexpr std::size_t MAXIMO = 16;
  std::mutex m_;
  std::list<Guardada> lista_;
};

Guarda& guarda() {
  static Guarda g;
  return g;
}

Transformacao criar(std::span<const std::uint8_t> bytes, const Disposicao& disp) {
  PerfilLcms p(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!p) return nullptr;
  const cmsProfileClassSignature classe = cmsGetDeviceClass(p.get());
  const cmsColorSpaceSignature pcs = cmsGetPCS(p.get());
  if (cmsGetColorSpace(p.get()) != disp.espaco || classe == cmsSigLinkClass || classe == cmsSigAbstractClass ||
      classe == cmsSigNamedColorClass || (pcs != cmsSigXYZData && pcs != cmsSigLabData))
    return nullptr;
  if (disp.espaco != cmsSigCmykData && eh_srgb(p.get(), disp.cor == 1)) return nullptr;
  PerfilLcms s = srgb();
  // 16-bit samples keep their precision: the finer grid of lcms's
  // precalculated transform.
  return transformacao(p.get(), disp.entrada, s.get(), disp.saida, cmsFLAGS_HIGHRESPRECALC);
}

class Conversao final : public ParaSrgb {
 public:
  Conversao(const Decodificada& d, Disposicao disp, Transformacao t)
      : largura_(d.largura),
        canais_(d.canais),
        tipo_(d.tipo),
        inverter_(d.inverter || d.cmyk),
        alfa_(d.alfa),
        associado_(d.alfa_associado),
        disp_(disp),
        t_(std::move(t)) {}

  std::size_t bytes_trabalho() const override {
    // The flattened floats, or the 16-bit RGB lcms writes.
    return static_cast<std::size_t>(largura_) * (disp_.previa ? disp_.cor * 4 : 3 * 2);
  }

  void linha(const std::uint8_t* linha, float* rgb, std::uint8_t* trabalho) const override {
    if (disp_.previa) {
      auto* f = reinterpret_cast<float*>(trabalho);
      switch (tipo_) {
        case Amostra::u8: achatar<Amostra::u8>(linha, f); break;
        case Amostra::u16: achatar<Amostra::u16>(linha, f); break;
        case Amostra::f32: achatar<Amostra::f32>(linha, f); break;
      }
      cmsDoTransform(t_.get(), f, rgb, largura_);
      // Colours out of sRGB's gamut are clipped, as the 16-bit output clips
      // them; float samples keep their range, as without a profile.
      if (tipo_ != Amostra::f32)
        for (std::size_t i = 0; i < static_cast<std::size_t>(largura_) * 3; ++i) rgb[i] = limitar01(rgb[i]);
      return;
    }
    if (disp_.saida == TYPE_RGB_FLT) {
      cmsDoTransform(t_.get(), linha, rgb, largura_);
      return;
    }
    auto* s = reinterpret_cast<std::uint16_t*>(trabalho);
    cmsDoTransform(t_.get(), linha, s, largura_);
    const std::size_t n = static_cast<std::size_t>(largura_) * 3;
    for (std::size_t i = 0; i < n; ++i) rgb[i] = s[i] * (1.0f / 65535.0f);
  }

 private:
  // The colour of a row onto white, in the profile's own space: white is
  // 1 for grey and RGB, no ink (0, and lcms counts inks in percent) for CMYK.
  template <Amostra T>
  void achatar(const std::uint8_t* linha, float* f) const {
    const bool tintas = disp_.cor == 4;
    const float escala = tintas ? 100.0f : 1.0f;
    for (std::uint32_t x = 0; x < largura_; ++x) {
      const std::size_t i = static_cast<std::size_t>(x) * canais_;
      const float a = alfa_ >= 0 ? ler_amostra<T>(linha, i + static_cast<std::size_t>(alfa_)) : 1.0f;
      for (std::uint32_t c = 0; c < disp_.cor; ++c) {
        float v = ler_amostra<T>(linha, i + c);
        if (inverter_) v = (associado_ ? a : 1.0f) - v;  // 0 was white: the colour times alpha stays under alpha
        // Inks are white at 0, grey and RGB at 1.
        if (tintas)
          v = associado_ ? v : v * a;
        else
          v = associado_ ? v + 1.0f - a : v * a + 1.0f - a;
        *f++ = v * escala;
      }
    }
  }

  std::uint32_t largura_, canais_;
  Amostra tipo_;
  bool inverter_;
  int alfa_;
  bool associado_;
  Disposicao disp_;
  Transformacao t_;
};

// The transform of `perfil` for `disp`, from the ones kept or made now; null
// when the samples are taken as sRGB.
Transformacao obter(const std::vector<std::uint8_t>& perfil, const Disposicao& disp) {
  const std::size_t hash =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(perfil.data()), perfil.size()));
  std::optional<Transformacao> t = guarda().achar(hash, perfil, disp.entrada, disp.saida);
  if (!t) {
    t = criar(perfil, disp);
    guarda().guardar({hash, perfil, disp.entrada, disp.saida, *t});
  }
  return *t;
}

}  // namespace

std::shared_ptr<const ParaSrgb> para_srgb(const Decodificada& d) {
  if (d.perfil.empty() || d.em_srgb || d.largura == 0) return nullptr;
  const Disposicao disp = disposicao(d);
  Transformacao t = obter(d.perfil, disp);
  if (!t) return nullptr;
  return std::make_shared<Conversao>(d, disp, std::move(t));
}

ConversaoPorLinhas::ConversaoPorLinhas(Decodificada& d) : d_(d) {
  // 8-bit RGB or CMYK, opaque: converted in place to 8-bit RGB.
  if (d.perfil.empty() || d.largura == 0 || d.tipo != Amostra::u8 || d.alfa >= 0 || d.cinza) return;
  Disposicao disp = disposicao(d);
  disp.saida = TYPE_RGB_8;
  // Made inside the decoder's protected region: an exception would skip the
  // decoder's cleanup.
  try {
    t_ = obter(d.perfil, disp);
    if (t_) trabalhador_ = std::thread([this] { trabalhar(); });
  } catch (const std::exception&) {
    t_.reset();  // no memory or no thread to be had: the rows are converted after decoding
  }
}

ConversaoPorLinhas::~ConversaoPorLinhas() { parar(); }

void ConversaoPorLinhas::parar() {
  if (!trabalhador_.joinable()) return;
  {
    std::lock_guard l(m_);
    fim_ = true;
  }
  cv_.notify_all();
  trabalhador_.join();
}

void ConversaoPorLinhas::prontas(std::uint32_t linhas) {
  if (!trabalhador_.joinable()) return;
  {
    std::lock_guard l(m_);
    prontas_ = linhas;
  }
  cv_.notify_all();
}

ConversaoPorLinhas::Fim ConversaoPorLinhas::terminar(bool decodificada) {
  if (!trabalhador_.joinable()) return Fim::nenhuma;
  prontas(decodificada ? d_.altura : 0);
  parar();
  if (falhou_) return Fim::falhou;
  if (!decodificada) return Fim::nenhuma;
  // The rows hold 8-bit sRGB now, packed at their start.
  d_.canais = 3;
  d_.cmyk = d_.tintas = false;
  d_.em_srgb = true;
  return Fim::feita;
}

void ConversaoPorLinhas::trabalhar() {
  for (;;) {
    std::uint32_t ate = 0;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [&] { return prontas_ > feitas_ || fim_; });
      ate = prontas_;
      if (ate <= feitas_) return;  // the end, and nothing new
    }
    try {
      const std::uint32_t de = feitas_;
      nucleo::paralelo(
          ate - de,
          [&](std::size_t ini, std::size_t fim) {
            for (std::size_t y = de + ini; y < de + fim; ++y) {
              std::uint8_t* linha = d_.dados.get() + y * d_.passo;
              cmsDoTransform(t_.get(), linha, linha, d_.largura);
            }
          },
          grao_linhas(static_cast<std::size_t>(d_.largura) * d_.canais));
    } catch (...) {
      falhou_ = true;  // out of memory: some rows may be converted, others not
      return;
    }
    feitas_ = ate;
  }
}

namespace {

// The bytes of a profile lcms makes from a white point and primaries (x, y
// each; grey takes the white point alone) and the exponent the samples were
// encoded with (decoded with its inverse).
std::vector<std::uint8_t> perfil_de_primarias(const std::array<double, 8>& c, double gama, bool cinza) {
  std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)> curva(cmsBuildGamma(nullptr, 1.0 / gama),
                                                                   &cmsFreeToneCurve);
  if (!curva) return {};
  const cmsCIExyY branco{c[0], c[1], 1.0};
  PerfilLcms p;
  if (cinza) {
    p.reset(cmsCreateGrayProfile(&branco, curva.get()));
  } else {
    const cmsCIExyYTRIPLE primarias{{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
    cmsToneCurve* curvas[3] = {curva.get(), curva.get(), curva.get()};
    p.reset(cmsCreateRGBProfile(&branco, &primarias, curvas));
  }
  cmsUInt32Number n = 0;
  if (!p || !cmsSaveProfileToMem(p.get(), nullptr, &n) || n == 0) return {};
  std::vector<std::uint8_t> r(n);
  if (!cmsSaveProfileToMem(p.get(), r.data(), &n)) return {};
  return r;
}

}  // namespace

const std::vector<std::uint8_t>& perfil_adobe_rgb() {
  // Adobe RGB (1998): D65 white, its primaries, gamma 563/256.
  static const std::vector<std::uint8_t> perfil =
      perfil_de_primarias({0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, 256.0 / 563.0, false);
  return perfil;
}

std::vector<std::uint8_t> perfil_gama(double gama, const std::optional<std::array<double, 8>>& cromaticidades,
                                      bool cinza) {
  if (!(gama > 0.0) || !std::isfinite(gama)) return {};
  // libpng's own rule: a gamma within 5% of sRGB's needs no correction. So is
  // a cHRM within 0.001 of sRGB's.
  constexpr std::array<double, 8> SRGB = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  bool primarias_srgb = true;
  if (cromaticidades && !cinza)
    for (std::size_t i = 0; i < 8; ++i)
      primarias_srgb = primarias_srgb && std::abs((*cromaticidades)[i] - SRGB[i]) < 1e-3;
  if (std::abs(gama * 2.2 - 1.0) < 0.05 && primarias_srgb) return {};
  return perfil_de_primarias(cromaticidades && !cinza ? *cromaticidades : SRGB, gama, cinza);
}

}  // namespace restauro::interno
