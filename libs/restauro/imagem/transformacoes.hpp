// The Little CMS transforms from a photo's profile to sRGB, shared by the
// whole-picture conversion and the one that follows a decoder's rows.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "restauro/imagem/interno.hpp"

namespace restauro::interno {

struct FecharPerfil {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using PerfilLcms = std::unique_ptr<void, FecharPerfil>;

using Transformacao = std::shared_ptr<void>;

// A transform without lcms's one-pixel cache, so that it may run on many
// threads at once; null when lcms cannot make it.
Transformacao transformacao(cmsHPROFILE de, cmsUInt32Number entrada, cmsHPROFILE para, cmsUInt32Number saida,
                            cmsUInt32Number opcoes);

// Whether the profile describes sRGB: such a file opens as one without a
// profile, untouched.
bool eh_srgb(cmsHPROFILE p, bool cinza);

// How a decoded picture's rows reach lcms: straight as they are, or (with
// alpha, or float inks) through floats flattened onto white first.
struct Disposicao {
  std::uint32_t cor = 3;  // colour samples: 1 grey, 3 RGB, 4 CMYK
  cmsColorSpaceSignature espaco = cmsSigRgbData;
  bool previa = false;
  cmsUInt32Number entrada = 0, saida = 0;
};

Disposicao disposicao(const Decodificada& d);

// The transform of `perfil` for `disp`, from the ones kept or made now; null
// when the samples are taken as sRGB (the profile is sRGB, damaged, or does
// not describe them).
Transformacao obter(std::span<const std::uint8_t> perfil, const Disposicao& disp);

}  // namespace restauro::interno
