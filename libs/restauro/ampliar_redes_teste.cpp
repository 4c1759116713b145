// Upscaling through ONNX Runtime with the nearest-neighbour test networks:
// the result must be exactly the nearest-neighbour enlargement, seams and all.
#include <gtest/gtest.h>

#include "restauro/ampliar.hpp"
#include "teste/redes_falsas.hpp"
#include "teste/redes_onnx.hpp"

namespace restauro {
namespace {
using teste::ampliada_por_vizinho;

// Each channel varies with x and y in its own way, in steps of 1/255, so a misplaced or repeated
// tile changes some pixel.
Imagem padrao(std::uint32_t w, std::uint32_t h) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      p[0] = static_cast<float>((x * 31 + y * 17) % 256) / 255.0f;
      p[1] = static_cast<float>((x * 7 + y * 57) % 256) / 255.0f;
      p[2] = static_cast<float>((x ^ y) % 256) / 255.0f;
    }
  return img;
}

TEST(AmpliarComRede, VizinhoX4SemEmendaNenhuma) {
  auto rede = teste::abrir_rede_teste(teste::rede_teste("realesrgan-x4plus", "real_esrgan_x4plus.onnx"));
  ASSERT_TRUE(rede);
  // 300 x 200: six tiles with overlaps of 24 and 68; 100 x 60: padded.
  for (const auto& [w, h] : {std::pair{300u, 200u}, std::pair{100u, 60u}, std::pair{128u, 128u}}) {
    const Imagem foto = padrao(w, h);
    Parar parar{false};
    // Factor 4 equals the network's scale, so nothing is resampled and the result must equal the
    // nearest-neighbour enlargement bit for bit; 100 x 60 goes through padding and cropping, 128 x
    // 128 is a single tile.
    auto r = ampliar_foto(foto, 4, *rede, parar, nullptr);
    ASSERT_TRUE(r.has_value()) << testing::PrintToString(r.error());
    const Imagem esperado = ampliada_por_vizinho(foto, 4);
    ASSERT_EQ(r->largura, esperado.largura);
    ASSERT_EQ(r->altura, esperado.altura);
    EXPECT_EQ(r->dados, esperado.dados) << w << "x" << h;
  }
}

TEST(AmpliarComRede, RedeDeEscala2ComFator4) {
  auto rede = teste::abrir_rede_teste(teste::variante_teste("ampliar_x2.onnx"));
  ASSERT_TRUE(rede);
  const Imagem foto = padrao(300, 200);
  Parar parar{false};
  // Scale 2 is below the asked 4, so the whole 2x image is kept and enlarged to 1200 x 800 with
  // Lanczos3 at the end, which the expectation repeats.
  auto r = ampliar_foto(foto, 4, *rede, parar, nullptr);
  ASSERT_TRUE(r.has_value()) << testing::PrintToString(r.error());
  EXPECT_EQ(r->dados, redimensionar(ampliada_por_vizinho(foto, 2), 1200, 800, Filtro::lanczos3).dados);
}

}  // namespace
}  // namespace restauro
