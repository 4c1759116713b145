#include "restauro/imagem/perfil.hpp"
#include "restauro/imagem/transformacoes.hpp"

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

}  // namespace

std::shared_ptr<const ParaSrgb> para_srgb(const Decodificada& d) {
  if (d.perfil.empty() || d.em_srgb || d.largura == 0) return nullptr;
  const Disposicao disp = disposicao(d);
  Transformacao t = obter(d.perfil, disp);
  if (!t) return nullptr;
  return std::make_shared<Conversao>(d, disp, std::move(t));
}

}  // namespace restauro::interno
