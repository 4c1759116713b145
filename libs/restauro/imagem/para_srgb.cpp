#include "restauro/imagem/perfil.hpp"
#include "restauro/imagem/transformacoes.hpp"

#include <cmath>
#include <cstring>
#include <new>

namespace restauro::interno {
namespace {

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
          v = sobre_branco(v, a, associado_);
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

// L*a*b* samples to sRGB: each row to lcms's float L*a*b* relative to D50
// (the file's white point adapted to it, Bradford), then by lcms's own
// L*a*b* profile. Any alpha goes onto white in sRGB.
class ConversaoLab final : public ParaSrgb {
 public:
  ConversaoLab(const Decodificada& d, Transformacao t)
      : largura_(d.largura),
        canais_(d.canais),
        cor_(d.canais >= 3 ? 3 : 1),
        tipo_(d.tipo),
        cie_(d.lab == Decodificada::Lab::cie),
        alfa_(d.alfa),
        associado_(d.alfa_associado),
        t_(std::move(t)) {
    const cmsCIExyY xyy{d.branco[0], d.branco[1], 1.0};
    cmsxyY2XYZ(&branco_, &xyy);
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    adaptar_ = std::abs(branco_.X - d50->X) > 1e-3 || std::abs(branco_.Z - d50->Z) > 1e-3;
    // Bradford is linear: its matrix is where it takes each axis.
    const cmsCIEXYZ eixos[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int c = 0; c < 3; ++c) {
      cmsCIEXYZ r;
      cmsAdaptToIlluminant(&r, &branco_, d50, &eixos[c]);
      matriz_[0][c] = r.X;
      matriz_[1][c] = r.Y;
      matriz_[2][c] = r.Z;
    }
  }

  std::size_t bytes_trabalho() const override { return static_cast<std::size_t>(largura_) * 3 * sizeof(float); }

  void linha(const std::uint8_t* linha, float* rgb, std::uint8_t* trabalho) const override {
    auto* lab = reinterpret_cast<float*>(trabalho);
    switch (tipo_) {
      case Amostra::u8: ler<Amostra::u8>(linha, lab); break;
      case Amostra::u16: ler<Amostra::u16>(linha, lab); break;
      case Amostra::f32: ler<Amostra::f32>(linha, lab); break;
    }
    cmsDoTransform(t_.get(), lab, rgb, largura_);
    for (std::uint32_t x = 0; x < largura_; ++x) {
      float* p = rgb + static_cast<std::size_t>(x) * 3;
      for (int c = 0; c < 3; ++c) {
        if (tipo_ != Amostra::f32) p[c] = limitar01(p[c]);
        if (alfa_ >= 0) p[c] = sobre_branco(p[c], alfa(linha, x), false);
      }
    }
  }

 private:
  float alfa(const std::uint8_t* linha, std::uint32_t x) const {
    const std::size_t i = static_cast<std::size_t>(x) * canais_ + static_cast<std::size_t>(alfa_);
    switch (tipo_) {
      case Amostra::u8: return ler_amostra<Amostra::u8>(linha, i);
      case Amostra::u16: return ler_amostra<Amostra::u16>(linha, i);
      case Amostra::f32: break;
    }
    return ler_amostra<Amostra::f32>(linha, i);
  }

  // L* from 0 to 100; a* and b* from -128: CIE's signed (16 bits: 1/256
  // steps), ICC's offset by 128 (16 bits: L* over 65280, as its version 2
  // encoding). Floats are L*a*b* as they stand.
  template <Amostra T>
  void ler(const std::uint8_t* linha, float* lab) const {
    for (std::uint32_t x = 0; x < largura_; ++x, lab += 3) {
      const std::size_t i = static_cast<std::size_t>(x) * canais_;
      float l = 0, a = 0, b = 0;
      if constexpr (T == Amostra::f32) {
        l = ler_amostra<T>(linha, i);
        if (cor_ == 3) a = ler_amostra<T>(linha, i + 1), b = ler_amostra<T>(linha, i + 2);
      } else if constexpr (T == Amostra::u8) {
        l = linha[i] * (100.0f / 255.0f);
        if (cor_ == 3) {
          a = cie_ ? static_cast<std::int8_t>(linha[i + 1]) : linha[i + 1] - 128.0f;
          b = cie_ ? static_cast<std::int8_t>(linha[i + 2]) : linha[i + 2] - 128.0f;
        }
      } else {
        std::uint16_t v[3] = {};
        std::memcpy(v, linha + i * 2, cor_ * 2);
        l = v[0] * (100.0f / (cie_ ? 65535.0f : 65280.0f));
        if (cor_ == 3) {
          a = cie_ ? static_cast<std::int16_t>(v[1]) / 256.0f : v[1] / 256.0f - 128.0f;
          b = cie_ ? static_cast<std::int16_t>(v[2]) / 256.0f : v[2] / 256.0f - 128.0f;
        }
      }
      if (alfa_ >= 0 && associado_) {
        const float k = alfa(linha, x);  // L*a*b* times alpha: back to the colour
        if (k > 0) l /= k, a /= k, b /= k;
      }
      lab[0] = l;
      lab[1] = a;
      lab[2] = b;
      if (adaptar_) adaptado(lab);
    }
  }

  void adaptado(float* lab) const {
    const cmsCIELab de{lab[0], lab[1], lab[2]};
    cmsCIEXYZ xyz, d50;
    cmsLab2XYZ(&branco_, &xyz, &de);
    d50.X = matriz_[0][0] * xyz.X + matriz_[0][1] * xyz.Y + matriz_[0][2] * xyz.Z;
    d50.Y = matriz_[1][0] * xyz.X + matriz_[1][1] * xyz.Y + matriz_[1][2] * xyz.Z;
    d50.Z = matriz_[2][0] * xyz.X + matriz_[2][1] * xyz.Y + matriz_[2][2] * xyz.Z;
    cmsCIELab para;
    cmsXYZ2Lab(cmsD50_XYZ(), &para, &d50);
    lab[0] = static_cast<float>(para.L);
    lab[1] = static_cast<float>(para.a);
    lab[2] = static_cast<float>(para.b);
  }

  std::uint32_t largura_, canais_, cor_;
  Amostra tipo_;
  bool cie_;
  int alfa_;
  bool associado_;
  Transformacao t_;
  cmsCIEXYZ branco_{};
  bool adaptar_ = false;
  double matriz_[3][3] = {};
};

Transformacao transformacao_lab() {
  PerfilLcms lab(cmsCreateLab4Profile(nullptr)), s(cmsCreate_sRGBProfile());
  return transformacao(lab.get(), TYPE_Lab_FLT, s.get(), TYPE_RGB_FLT, 0);
}

}  // namespace

std::shared_ptr<const ParaSrgb> para_srgb(const Decodificada& d) {
  if (d.lab != Decodificada::Lab::nao && d.largura > 0) {
    static const Transformacao t = transformacao_lab();
    if (!t) throw std::bad_alloc();
    return std::make_shared<ConversaoLab>(d, t);
  }
  if (d.perfil.empty() || d.em_srgb || d.largura == 0) return nullptr;
  const Disposicao disp = disposicao(d);
  Transformacao t = obter(d.perfil, disp);
  if (!t) return nullptr;
  return std::make_shared<Conversao>(d, disp, std::move(t));
}

}  // namespace restauro::interno
