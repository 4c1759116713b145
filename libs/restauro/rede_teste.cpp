// Sessions on the generated networks: opening, the checks of rodar and the
// outputs of each network.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "restauro/rede.hpp"
#include "teste/redes.hpp"
#include "teste/temporaria.hpp"

namespace restauro {
namespace {
namespace fs = std::filesystem;
using teste::rede_teste;
using teste::variante_teste;

Onnx onnx() {
  auto o = garantir_onnx();
  if (!o) ADD_FAILURE() << o.error();
  // A failed load records a non-fatal failure and still returns a default Onnx, so each test goes
  // on to its own assertions.
  return o.value_or(Onnx{});
}

std::unique_ptr<Sessao> abrir(const fs::path& caminho) {
  auto s = criar_sessao(onnx(), caminho, false);
  if (!s) {
    ADD_FAILURE() << s.error();
    // Returning nullptr after recording the error lets the caller's ASSERT_TRUE stop the test.
    return nullptr;
  }
  return std::move(*s);
}

// Values that are not all alike, so that a misplaced value shows.
std::vector<float> rampa(std::size_t n, float escala = 1.0f) {
  std::vector<float> v(n);
  // The values are scattered over 0..0.999 in steps of 0.001, then scaled. For example, i=1 gives
  // 7919 % 1000 = 919, so 0.919; i=2 gives 15838 % 1000 = 838, so 0.838.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f * escala;
  return v;
}

TEST(Sessao, SemDirectMLFalhaComOTextoDaPartePrecedidoDoCaminho) {
  const fs::path modelo = rede_teste("gfpgan-1.4", "GFPGANv1.4.onnx");
  // The third argument asks for DirectML. This build lacks it, so the error is the model path, ":
  // ", then the runtime's own sentence.
  auto s = criar_sessao(onnx(), modelo, true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), modelo.string() + ": DirectML is not supported in this build of ONNX Runtime");
  // A failed search is not kept: the next attempt asks again and fails alike.
  auto de_novo = criar_sessao(onnx(), modelo, true);
  ASSERT_FALSE(de_novo);
  EXPECT_EQ(de_novo.error(), s.error());
}

TEST(Sessao, ArquivoAusenteDaOTextoFileAtComOCaminhoDuasVezes) {
  const nucleo::teste::Temporaria t("ormelle-rede");
  const fs::path modelo = t.caminho() / "sumiu.onnx";
  auto s = criar_sessao(onnx(), modelo, false);
  ASSERT_FALSE(s);
  // The path appears twice: once as the prefix added by criar_sessao, and once inside the
  // runtime's own missing-file text.
  EXPECT_EQ(s.error(), fmt::format("{0}: File at `{0}` does not exist", modelo.string()));
}

TEST(Sessao, ArquivoQueNaoEModeloDaAMensagemDoOnnxRuntimeAposOCaminho) {
  const nucleo::teste::Temporaria t("ormelle-rede");
  const fs::path modelo = t.caminho() / "lixo.onnx";
  std::ofstream(modelo) << "isto não é um modelo";
  auto s = criar_sessao(onnx(), modelo, false);
  ASSERT_FALSE(s);
  const std::string prefixo = modelo.string() + ": ";
  // Only the path prefix is fixed. Something must follow it, and it must not be the missing-file
  // text, since the file does exist.
  ASSERT_GT(s.error().size(), prefixo.size());
  EXPECT_EQ(s.error().substr(0, prefixo.size()), prefixo);
  EXPECT_EQ(s.error().find("File at"), std::string::npos);
}

TEST(Sessao, DescreveEntradasESaidasNaOrdemDoModelo) {
  auto lama = abrir(rede_teste("lama-big", "lama_fp32.onnx"));
  ASSERT_TRUE(lama);
  // The names and their order follow the model's declaration: image before mask.
  ASSERT_EQ(lama->entradas().size(), 2u);
  EXPECT_EQ(lama->entradas()[0].nome, "image");
  EXPECT_EQ(lama->entradas()[1].nome, "mask");
  ASSERT_EQ(lama->saidas().size(), 1u);
  EXPECT_EQ(lama->saidas()[0].nome, "output");
}

TEST(Rodar, ContagemDeEntradasErradaNaoRodaNada) {
  auto gfpgan = abrir(rede_teste("gfpgan-1.4", "GFPGANv1.4.onnx"));
  ASSERT_TRUE(gfpgan);
  // 786432 = 3 × 512 × 512, so each tensor is consistent on its own. Only the count, 2 against 1,
  // is wrong, and the error comes before any run; zero inputs are refused the same way.
  std::vector<Tensor> duas(2, Tensor{{1, 3, 512, 512}, std::vector<float>(786432)});
  auto r = gfpgan->rodar(std::move(duas));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "o modelo espera 1 entradas, recebeu 2");
  auto nenhuma = gfpgan->rodar({});
  ASSERT_FALSE(nenhuma);
  EXPECT_EQ(nenhuma.error(), "o modelo espera 1 entradas, recebeu 0");
}

TEST(Rodar, FormaQueNaoBateComOsValoresFalhaAntesDeRodar) {
  auto ddcolor = abrir(rede_teste("ddcolor-tiny", "ddcolor.onnx"));
  ASSERT_TRUE(ddcolor);
  // clang-format off
  struct Caso {
    // The product of the dimensions is checked against the number of values. 3 × 256 × 256 =
    // 196608, so one value short or one value too many is refused.
    std::vector<std::int64_t> forma;
    std::size_t valores;
    std::string erro;  // empty: runs
  } casos[] = {
      {{1, 3, 256, 256}, 196607,
       "Cannot create a tensor from raw data; shape [1, 3, 256, 256] (196608 elements) is different from the "
       "length of the data provided (196607 elements)"},
      {{1, 3, 256, 256}, 196609,
       "Cannot create a tensor from raw data; shape [1, 3, 256, 256] (196608 elements) is different from the "
       "length of the data provided (196609 elements)"},
      // A negative dimension counts as a product of 0, even with no values.
      {{1, -3, 256, 256}, 0,
       "Cannot create a tensor from raw data; shape [1, -3, 256, 256] (0 elements) is different from the "
       "length of the data provided (0 elements)"},
      {{1, 3, 256, 256}, 196608, ""},
  };
  // clang-format on
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valores);
    auto r = ddcolor->rodar({Tensor{c.forma, std::vector<float>(c.valores, 0.5f)}});
    // Only the matching case may reach the network, and ddcolor then gives its single output.
    if (c.erro.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->size(), 1u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.erro);
    }
  }
}

TEST(Rodar, FalhaDoOnnxRuntimeChegaComoTexto) {
  // Consistent tensor, wrong shape for the model: ONNX Runtime refuses it.
  auto gfpgan = abrir(rede_teste("gfpgan-1.4", "GFPGANv1.4.onnx"));
  ASSERT_TRUE(gfpgan);
  // 196608 values fit 1 × 3 × 256 × 256, so the consistency check passes. The refusal must come
  // from ONNX Runtime, which the missing "Cannot create a tensor" text confirms.
  auto r = gfpgan->rodar({Tensor{{1, 3, 256, 256}, std::vector<float>(196608)}});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(r.error().find("Cannot create a tensor"), std::string::npos);
}

// The types are checked on the outputs after the run. An integer tensor and a sequence get
// different messages, each naming the output involved.
TEST(Rodar, SaidaQueNaoETensorDeFloatsFalhaDizendoPorque) {
  struct Caso {
    const char* arquivo;
    const char* erro;
  } casos[] = {
      {"saida_inteira.onnx", "a saída `forma` do modelo não é um tensor de floats de 32 bits"},
      {"saida_sequencia.onnx", "a saída `lista` do modelo não é um tensor"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    auto rede = abrir(variante_teste(c.arquivo));
    ASSERT_TRUE(rede);
    auto r = rede->rodar({Tensor{{1, 3}, {1.0f, 2.0f, 3.0f}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.erro);
  }
}

TEST(Rodar, UmaSessaoRodaVariasVezes) {
  auto gfpgan = abrir(rede_teste("gfpgan-1.4", "GFPGANv1.4.onnx"));
  ASSERT_TRUE(gfpgan);
  // The same session runs three times on different scales. Each output must equal its input, so
  // nothing from an earlier run leaks into a later one.
  for (int i = 0; i < 3; ++i) {
    const auto valores = rampa(786432, static_cast<float>(i + 1));
    auto r = gfpgan->rodar({Tensor{{1, 3, 512, 512}, valores}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].dados, valores);
  }
}

// --- each generated network once ---------------------------------------

TEST(RedesTeste, LamaPreencheOMarcadoComMeioEmEscala255) {
  // The expected value is 255 × (image × (1 − m) + 0.5 × m). Where the mask is 1 this gives 127.5;
  // where it is 0 and the image value is 0.919 it gives 234.345.
  auto lama = abrir(rede_teste("lama-big", "lama_fp32.onnx"));
  ASSERT_TRUE(lama);
  const std::size_t n = 512 * 512;
  const auto imagem = rampa(3 * n);
  std::vector<float> mascara(n);
  // Rows are 512 wide, so i % 512 is the column: the first 100 columns of every row are masked.
  for (std::size_t i = 0; i < n; ++i) mascara[i] = (i % 512) < 100 ? 1.0f : 0.0f;
  auto r = lama->rodar({Tensor{{1, 3, 512, 512}, imagem}, Tensor{{1, 1, 512, 512}, mascara}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  const Tensor& s = (*r)[0];
  EXPECT_EQ(s.forma, (std::vector<std::int64_t>{1, 3, 512, 512}));
  ASSERT_EQ(s.dados.size(), 3 * n);
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t i = 0; i < n; ++i) {
      const float m = mascara[i];
      const float esperado = 255.0f * (imagem[c * n + i] * (1.0f - m) + m * 0.5f);
      ASSERT_EQ(s.dados[c * n + i], esperado) << c << " " << i;
    }
}

TEST(RedesTeste, YunetDaDozeSaidasNaOrdemComNotaDaMediaDoPlanoZero) {
  auto yunet = abrir(rede_teste("yunet-2023mar", "face_detection_yunet_2023mar.onnx"));
  ASSERT_TRUE(yunet);
  // A block of 64 x 64 at (x 64, y 32) with plane 0 at 255; everything else 0.
  std::vector<float> entrada(3 * 640 * 640, 0.0f);
  for (int y = 32; y < 96; ++y)
    for (int x = 64; x < 128; ++x) entrada[static_cast<std::size_t>(y) * 640 + x] = 255.0f;
  auto r = yunet->rodar({Tensor{{1, 3, 640, 640}, entrada}});
  ASSERT_TRUE(r) << r.error();
  // The outputs come in groups of three: class scores at 0–2, objectness at 3–5, boxes at 6–8 and
  // landmarks at 9–11, each group for strides 8, 16 and 32.
  ASSERT_EQ(r->size(), 12u);
  const int passos[] = {8, 16, 32};
  for (int j = 0; j < 3; ++j) {
    const int s = passos[j];
    // The cells per side are 640/8 = 80, 640/16 = 40 and 640/32 = 20.
    const std::int64_t n = 640 / s;
    const Tensor& cls = (*r)[j];
    const Tensor& obj = (*r)[3 + j];
    const Tensor& bbox = (*r)[6 + j];
    const Tensor& kps = (*r)[9 + j];
    EXPECT_EQ(cls.forma, (std::vector<std::int64_t>{1, n * n, 1}));
    EXPECT_EQ(obj.forma, (std::vector<std::int64_t>{1, n * n, 1}));
    EXPECT_EQ(bbox.forma, (std::vector<std::int64_t>{1, n * n, 4}));
    EXPECT_EQ(kps.forma, (std::vector<std::int64_t>{1, n * n, 10}));
    for (std::int64_t k = 0; k < n * n; ++k) {
      const std::int64_t linha = k / n, coluna = k % n;
      // Fraction of the cell covered by the block.
      const auto cobre = [&](std::int64_t ini, std::int64_t a, std::int64_t b) {
        // This is the overlap length on one axis. At stride 16, column 3 spans 48..64 and the
        // block spans 64..128, so max(0, 64 − 64) = 0.
        return std::max<std::int64_t>(0, std::min(ini + s, b) - std::max(ini, a));
      };
      // At stride 32, row 1 (y 32..64) and column 2 (x 64..96) are both fully covered: 32 × 32 /
      // 1024 = 1.
      const float esperado = static_cast<float>(cobre(coluna * s, 64, 128) * cobre(linha * s, 32, 96)) /
                             static_cast<float>(s * s);
      ASSERT_FLOAT_EQ(cls.dados[k], esperado) << s << " " << k;
      // Objectness must repeat the class score exactly, while boxes and landmarks stay all zero.
      ASSERT_EQ(obj.dados[k], cls.dados[k]);
    }
    EXPECT_TRUE(std::all_of(bbox.dados.begin(), bbox.dados.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(kps.dados.begin(), kps.dados.end(), [](float v) { return v == 0.0f; }));
  }
  // The block covers exactly the stride-32 cells (row 1, columns 2 and 3) and (row 2, columns 2 and 3).
  EXPECT_EQ((*r)[2].dados[1 * 20 + 2], 1.0f);
  // Row 3 spans y 96..128, just below the block, which ends at 96.
  EXPECT_EQ((*r)[2].dados[2 * 20 + 3], 1.0f);
  EXPECT_EQ((*r)[2].dados[3 * 20 + 2], 0.0f);
}

TEST(RedesTeste, YunetCurtaDaSaidasMenoresQueODetectorExige) {
  // The run succeeds because the session does not check output sizes. Objectness is one value
  // short and landmarks give 5n instead of 10n, which rodar_quadro in rostos.cpp refuses.
  auto curta = abrir(variante_teste("yunet_curta.onnx"));
  ASSERT_TRUE(curta);
  auto r = curta->rodar({Tensor{{1, 3, 640, 640}, std::vector<float>(3 * 640 * 640, 255.0f)}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 12u);
  // 6400 = 80², 1600 = 40² and 400 = 20² cells.
  const std::size_t celulas[] = {6400, 1600, 400};
  for (int j = 0; j < 3; ++j) {
    const std::size_t n = celulas[j];
    EXPECT_EQ((*r)[j].dados.size(), n);
    EXPECT_EQ((*r)[3 + j].dados.size(), n - 1);
    EXPECT_EQ((*r)[6 + j].dados.size(), n);
    EXPECT_EQ((*r)[9 + j].dados.size(), 5 * n);
    EXPECT_EQ((*r)[j].dados[0], 1.0f);
  }
}

TEST(RedesTeste, GfpganDevolveAEntrada) {
  auto gfpgan = abrir(rede_teste("gfpgan-1.4", "GFPGANv1.4.onnx"));
  ASSERT_TRUE(gfpgan);
  const auto valores = rampa(786432, 2.0f);
  auto r = gfpgan->rodar({Tensor{{1, 3, 512, 512}, valores}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].forma, (std::vector<std::int64_t>{1, 3, 512, 512}));
  // The network gives back its input exactly, in shape and in values.
  EXPECT_EQ((*r)[0].dados, valores);
}

TEST(RedesTeste, DdcolorDaPlanoAfimDoPrimeiroEPlanoConstante) {
  auto ddcolor = abrir(rede_teste("ddcolor-tiny", "ddcolor.onnx"));
  ASSERT_TRUE(ddcolor);
  const std::size_t n = 256 * 256;
  const auto valores = rampa(3 * n);
  auto r = ddcolor->rodar({Tensor{{1, 3, 256, 256}, valores}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  const Tensor& s = (*r)[0];
  EXPECT_EQ(s.forma, (std::vector<std::int64_t>{1, 2, 256, 256}));
  ASSERT_EQ(s.dados.size(), 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // Plane 0 must be 40v − 20, so v = 0.919 gives 16.76; plane 1 holds 10 everywhere.
    const float produto = 40.0f * valores[i];
    ASSERT_EQ(s.dados[i], produto + -20.0f) << i;
    ASSERT_EQ(s.dados[n + i], 10.0f) << i;
  }
}

TEST(RedesTeste, AmpliadoresRepetemCadaPixelPeloFator) {
  struct Caso {
    fs::path arquivo;
    std::int64_t fator;
  } casos[] = {
      {rede_teste("realesrgan-x4plus", "real_esrgan_x4plus.onnx"), 4},
      {variante_teste("ampliar_x2.onnx"), 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo.string());
    auto rede = abrir(c.arquivo);
    ASSERT_TRUE(rede);
    const auto valores = rampa(3 * 128 * 128);
    auto r = rede->rodar({Tensor{{1, 3, 128, 128}, valores}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    const Tensor& s = (*r)[0];
    // The side is 512 for the factor-4 network and 256 for the factor-2 one.
    const std::int64_t lado = 128 * c.fator;
    ASSERT_EQ(s.forma, (std::vector<std::int64_t>{1, 3, lado, lado}));
    for (std::int64_t canal = 0; canal < 3; ++canal)
      for (std::int64_t y = 0; y < lado; ++y)
        for (std::int64_t x = 0; x < lado; ++x) {
          // Integer division picks the source pixel. With factor 4, output (y 5, x 9) reads input
          // row 1, column 2, so each input pixel fills a block of factor × factor.
          const float esperado = valores[(canal * 128 + y / c.fator) * 128 + x / c.fator];
          ASSERT_EQ(s.dados[(canal * lado + y) * lado + x], esperado) << canal << " " << y << " " << x;
        }
  }
}

}  // namespace
}  // namespace restauro
