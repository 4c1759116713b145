// Colorizing through ONNX Runtime with the stand-in network: a* = 40·x0 − 20
// (x0 the first input plane), b* = 10.
#include <gtest/gtest.h>

#include "restauro/classico.hpp"
#include "restauro/colorir.hpp"
#include "teste/redes_onnx.hpp"

namespace restauro {
namespace {

TEST(ColorirComRede, CorDaRedeComALuminosidadeDaFoto) {
  auto rede = teste::abrir_rede_teste(teste::rede_teste("ddcolor-tiny", "ddcolor.onnx"));
  ASSERT_TRUE(rede);
  Imagem foto(256, 256);
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 256; ++x) {
      float* p = foto.pixel(x, y);
      // (x + y) / 510 makes a grey ramp from 0 at one corner to 1 at the opposite corner.
      p[0] = p[1] = p[2] = static_cast<float>(x + y) / 510.0f;
    }
  auto r = colorir_foto(foto, *rede, 0.5f);
  ASSERT_TRUE(r.has_value()) << r.error();
  for (std::uint32_t y = 0; y < 256; y += 15)
    for (std::uint32_t x = 0; x < 256; x += 15) {
      const float* p = foto.pixel(x, y);
      const Lab lab = srgb_para_lab({p[0], p[1], p[2]});
      const Rgb cinza = lab_para_srgb({lab[0], 0, 0});
      // The network's first input plane is the red channel of the grey lightness, so a* = 40 *
      // cinza[0] - 20. Intensity 0.5 halves that, and it also turns b* = 10 into 5.
      const Rgb esperado = lab_para_srgb({lab[0], (40 * cinza[0] - 20) * 0.5f, 5});
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(r->pixel(x, y)[c], esperado[c], 2e-5f) << x << "," << y;
    }
}

}  // namespace
}  // namespace restauro
