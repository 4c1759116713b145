// Scratch filling through ONNX Runtime with the stand-in inpainting network,
// which keeps the image where the mask is 0 and paints grey 0.5 where it is 1.
#include <gtest/gtest.h>

#include "restauro/preencher.hpp"
#include "teste/redes_onnx.hpp"

namespace restauro {
namespace {

TEST(PreencherComRede, MisturaPelaMascara) {
  auto rede = teste::abrir_rede_teste(teste::rede_teste("lama-big", "lama_fp32.onnx"));
  ASSERT_TRUE(rede);
  // 1024 x 512: tiles at 0, 448 and 512, all used without resampling; only
  // the first holds a mark of 128 or more.
  Imagem foto(1024, 512);
  for (std::size_t k = 0; k < foto.dados.size(); ++k) foto.dados[k] = static_cast<float>((k * 13) % 200) / 255.0f;
  Mascara m(1024, 512);
  for (std::uint32_t y = 100; y < 140; ++y)
    for (std::uint32_t x = 0; x < 500; ++x) m.em(x, y) = x < 200 ? 255 : x < 300 ? 51 : x < 400 ? 10 : 0;
  Parar parar{false};
  std::vector<float> fracoes;
  auto r = preencher_riscos(*rede, foto, m, parar, [&](std::uint8_t e, float f) {
    EXPECT_EQ(e, 3);
    fracoes.push_back(f);
  });
  ASSERT_TRUE(r.has_value()) << testing::PrintToString(r.error());
  EXPECT_EQ(fracoes, (std::vector<float>{1.0f}));
  for (std::uint32_t y : {0u, 99u, 100u, 139u, 140u, 511u})
    for (std::uint32_t x : {0u, 150u, 250u, 350u, 450u, 700u, 1023u}) {
      const float* o = foto.pixel(x, y);
      const float* p = r->pixel(x, y);
      const std::uint8_t v = m.em(x, y);
      for (int c = 0; c < 3; ++c) {
        if (v == 0) {
          EXPECT_EQ(p[c], o[c]) << x << "," << y;
        } else if (v == 255) {
          EXPECT_EQ(p[c], 0.5f) << x << "," << y;
        } else if (v == 51) {
          EXPECT_NEAR(p[c], 0.2f * 0.5f + 0.8f * o[c], 1e-6f) << x << "," << y;
        } else {
          // 10 is not painted by the network (20 or less), so the blend mixes
          // the pixel with itself.
          EXPECT_NEAR(p[c], o[c], 1e-6f) << x << "," << y;
        }
      }
    }
}

}  // namespace
}  // namespace restauro
