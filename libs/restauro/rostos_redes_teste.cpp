// The face steps through ONNX Runtime with the stand-in detector (a cell's
// score is the mean blue of its block; its box is centred on the block's
// top-left corner with the stride as side) and the identity restorer.
#include <gtest/gtest.h>

#include "teste/redes_onnx.hpp"
#include "restauro/rostos.hpp"

namespace restauro {
namespace {

Imagem preta(std::uint32_t w, std::uint32_t h) { return Imagem(w, h); }

void azul(Imagem& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t lado) {
  for (std::uint32_t y = y0; y < y0 + lado; ++y)
    for (std::uint32_t x = x0; x < x0 + lado; ++x) img.pixel(x, y)[2] = 1;
}

Imagem recortar(const Imagem& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t l, std::uint32_t a) {
  Imagem r(l, a);
  for (std::uint32_t y = 0; y < a; ++y) std::copy_n(img.pixel(x0, y0 + y), 3 * l, r.linha(y));
  return r;
}

bool toca(const Rosto& r, float x0, float y0, float x1, float y1) {
  return r.caixa.x < x1 && r.caixa.x + r.caixa.largura > x0 && r.caixa.y < y1 && r.caixa.y + r.caixa.altura > y0;
}

TEST(RostosComRede, RostoNaFotoInteiraENumBlocoEhUmSo) {
  auto rede = teste::abrir_rede_teste(teste::rede_teste("yunet-2023mar", "face_detection_yunet_2023mar.onnx"));
  ASSERT_TRUE(rede);
  // 1281 x 961: searched whole (G = 640 / 1281) and in four 960 tiles
  // (G = 2 / 3). A blue square of 24 pixels at (48, 48) fills one 8-cell of
  // the whole photo's frame and one 16-cell of the tile at (0, 0).
  Imagem foto = preta(1281, 961);
  azul(foto, 48, 48, 24);

  auto inteira = detectar_rostos(*rede, foto, 0, 0);
  ASSERT_TRUE(inteira.has_value()) << inteira.error();
  auto bloco = detectar_rostos(*rede, recortar(foto, 0, 0, 960, 960), 0, 0);
  ASSERT_TRUE(bloco.has_value()) << bloco.error();
  auto grande = [](const std::vector<Rosto>& v) {
    return std::count_if(v.begin(), v.end(), [](const Rosto& r) {
      return r.caixa.largura >= 16 && r.caixa.altura >= 16 && toca(r, 48, 48, 72, 72);
    });
  };
  ASSERT_GE(grande(*inteira), 1);
  ASSERT_GE(grande(*bloco), 1);

  auto r = procurar_rostos(*rede, foto);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE(toca((*r)[0], 48, 48, 72, 72));
  EXPECT_GE((*r)[0].nota, 0.6f);
}

TEST(RostosComRede, DetectorComSaidasCurtas) {
  auto rede = teste::abrir_rede_teste(teste::variante_teste("yunet_curta.onnx"));
  ASSERT_TRUE(rede);
  auto r = procurar_rostos(*rede, preta(200, 100));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "saída inesperada do detector de rostos: a saída 4 tem 6399 valores, esperava 6400");
}

TEST(RostosComRede, RestauradorIdentidadeDevolveORecorte) {
  auto rede = teste::abrir_rede_teste(teste::rede_teste("gfpgan-1.4", "GFPGANv1.4.onnx"));
  ASSERT_TRUE(rede);
  Imagem foto(700, 600);
  for (std::size_t k = 0; k < foto.dados.size(); ++k) foto.dados[k] = static_cast<float>((k * 37) % 101) / 100.0f;
  Rosto rosto;
  for (int k = 0; k < 5; ++k)
    rosto.pontos[k] = {GABARITO_ROSTO.centro.x + GABARITO_ROSTO.desvios[k].x * 0.8f + 30,
                       GABARITO_ROSTO.centro.y + GABARITO_ROSTO.desvios[k].y * 0.8f + 20};
  const auto al = alinhar_rosto(rosto, foto);
  auto restaurado = restaurar_rosto(*rede, al.recorte);
  ASSERT_TRUE(restaurado.has_value()) << restaurado.error();
  for (std::size_t k = 0; k < al.recorte.dados.size(); ++k)
    ASSERT_NEAR(restaurado->dados[k], al.recorte.dados[k], 1e-6f) << k;
}

}  // namespace
}  // namespace restauro
