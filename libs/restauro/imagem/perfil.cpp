#include "restauro/imagem/perfil.hpp"

#include <cmath>
#include <cstring>
#include <string_view>

#include "restauro/imagem/transformacoes.hpp"

namespace restauro::interno {

void reservar_perfil(std::uint64_t bytes) {
  // The decoder's copy, lcms's while it reads it, and the one the transforms
  // kept are keyed by.
  reservar_trabalho(3 * bytes);
}

namespace {

// The name the common sRGB profiles of version 2 carry (HP and Microsoft's,
// and the many copies of it in cameras and wallpapers).
bool nome_srgb(cmsHPROFILE p) {
  char nome[64] = {};
  if (!cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", nome, sizeof nome)) return false;
  return std::string_view(nome) == "sRGB IEC61966-2.1" || std::string_view(nome) == "sRGB IEC61966-2-1";
}

}  // namespace

bool eh_srgb(cmsHPROFILE p, bool cinza) {
  PerfilLcms s(cmsCreate_sRGBProfile());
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
  // Within half an 8-bit step of sRGB; a profile that calls itself sRGB,
  // within one step: the common version 2 profile, with its D65 white and
  // rounded colorants, misses the narrower test by a few 16-bit units.
  const int tolerancia = nome_srgb(p) ? 65535 / 255 : 65535 / 255 / 2;
  for (std::size_t i = 0; i < saida.size(); ++i) {
    const int esperado = entrada[cinza ? i / 3 : i];
    if (std::abs(static_cast<int>(saida[i]) - esperado) > tolerancia) return false;
  }
  return true;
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
