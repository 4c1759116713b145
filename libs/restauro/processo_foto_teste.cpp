// One photo through the pipeline, with the generated networks installed in a
// models folder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "nucleo/frases.hpp"
#include "nucleo/idioma.hpp"
#include "restauro/classico.hpp"
#include "teste/processo.hpp"
#include "teste/redes_falsas.hpp"

namespace restauro {
namespace {

using teste::Ambiente;
using teste::colorida;
using teste::com_fio;
using teste::ids;
using teste::nada;
using teste::PastaModelos;
using teste::rampa;
using teste::Relatos;
namespace fs = std::filesystem;

class Pipeline : public ::testing::Test {
 protected:
  // Puts the phrase language to "en" before each test; the tear-down sets "pt-BR" back so tests
  // that run afterwards see that language again.
  void SetUp() override { nucleo::escolher_idioma("en"); }
  void TearDown() override { nucleo::escolher_idioma("pt-BR"); }

  // Raises or clears the cancel flag to match `parado` before the call, so a cancel case starts
  // with it already set. The photo is copied into restaurar_foto's by-value parameter, which
  // leaves the caller's image untouched. With no `nome`, a debug mask is named by the photo's
  // size.
  std::expected<ResultadoFoto, ErroRestauro> restaurar(const Imagem& foto, const Ajustes& a, bool parado = false) {
    parar.store(parado);
    return restaurar_foto(motor, foto, a, parar, relatos.funcao());
  }

  PastaModelos modelos;
  // Members start in declaration order, so `modelos` has its folder in place before `motor` is
  // built from it.
  Motor motor = modelos.motor();
  Parar parar{false};
  // Holds every (stage, fraction) pair reported through `relatos.funcao()` in this test. It is
  // never cleared unless a test clears it.
  Relatos relatos;
};

// ---- tool pre-check -----------------------------------------------------------

TEST_F(Pipeline, FerramentaAusenteFalhaAntesDeTudoNaOrdemDasFerramentas) {
  // `ausentes` lists the model ids removed from this case's folder. An empty `falta` means the
  // tools this case asks for are all present and the photo must be restored.
  struct Caso {
    const char* nome;
    std::vector<const char*> ausentes;
    Ajustes ajustes;
    std::optional<Ferramenta> falta;
  };
  // Border trim and faded colour are also requested here, though neither needs a model. The
  // missing-tool error must still come before them, with no progress call at all.
  Ajustes riscos_rostos = nada();
  riscos_rostos.riscos = riscos_rostos.rostos = true;
  riscos_rostos.recortar_borda = true;
  riscos_rostos.desbotado = 1;
  Ajustes riscos_ampliar = nada();
  riscos_ampliar.riscos = true;
  riscos_ampliar.ampliar = 2;
  Ajustes so_rostos = nada();
  so_rostos.rostos = true;
  Ajustes so_colorir = nada();
  so_colorir.colorir = true;
  Ajustes ampliar_1 = nada();
  ampliar_1.ampliar = 1;
  // When both scratches and upscaling are missing, the error names scratches, the tool checked
  // first. With a factor of 1, the missing upscaler is never needed.
  const Caso casos[] = {
      {"face restoration model missing", {"gfpgan-1.4"}, riscos_rostos, Ferramenta::rostos},
      {"scratches and upscaling both missing", {"realesrgan-x4plus", "lama-big"}, riscos_ampliar, Ferramenta::riscos},
      {"face detector alone missing", {"yunet-2023mar"}, so_rostos, Ferramenta::rostos},
      {"colorizing missing", {"ddcolor-tiny"}, so_colorir, Ferramenta::colorir},
      {"upscaling missing, factor 1", {"realesrgan-x4plus"}, ampliar_1, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case gets a folder and Motor of its own, so a model uninstalled in one case is still
    // present in the next.
    PastaModelos pasta;
    for (const char* id : c.ausentes) pasta.desinstalar(id);
    Motor m = pasta.motor();
    Relatos r;
    Parar p{false};
    auto res = restaurar_foto(m, rampa(80, 80), c.ajustes, p, r.funcao());
    if (!c.falta) {
      EXPECT_TRUE(res.has_value());
      continue;
    }
    ASSERT_FALSE(res.has_value());
    ASSERT_TRUE(res.error().eh<ErroRestauro::FaltaModelo>());
    EXPECT_EQ(std::get<ErroRestauro::FaltaModelo>(res.error().caso).ferramenta, *c.falta);
    // The pre-check comes before every stage: nothing is reported and no session is opened.
    EXPECT_TRUE(r.chamadas.empty());
    EXPECT_TRUE(m.sessoes.empty());
  }
}

TEST_F(Pipeline, SessaoJaAbertaContaComoPresenteSemArquivos) {
  // The model's files are removed, but a session already cached under its id counts as installed.
  // The RedeFalsa ignores its inputs and returns one 1x3x512x512 tensor.
  modelos.desinstalar("lama-big");
  motor.sessoes.emplace("lama-big", std::make_unique<teste::RedeFalsa>([](const std::vector<Tensor>&) {
                          return teste::uma(teste::tensor({1, 3, 512, 512}));
                        }));
  Ajustes a = nada();
  a.riscos = true;
  EXPECT_TRUE(restaurar(rampa(80, 80), a).has_value());
}

// ---- border, colourfulness, contrast, tint -----------------------------------------

TEST_F(Pipeline, BordaEmFotoEstreitaRelataSemRecortar) {
  // A 50x800 photo: the border stage runs and reports stage 1 at 0. It adds no step and leaves the
  // pixels unchanged, because no trim is found.
  Ajustes a = nada();
  a.recortar_borda = true;
  const Imagem foto = rampa(50, 800);
  auto r = restaurar(foto, a);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(relatos.chamadas, (std::vector<std::pair<std::uint8_t, float>>{{1, 0.0f}}));
  EXPECT_TRUE(r->passos.empty());
  EXPECT_EQ(r->imagem.dados, foto.dados);
  EXPECT_EQ(r->fator, 1u);
  // rampa gives a grey photo, so it is flagged monochrome even though only the border was asked
  // for.
  EXPECT_TRUE(r->monocromatica);
}

TEST_F(Pipeline, BordaRecortadaGuardaOTamanhoNovoNoPasso) {
  // A light photo inside a black frame 12 pixels wide.
  Imagem foto(200, 160);
  // A frame of 12 pixels on each side: x < 12 or x >= 188, y < 12 or y >= 148. Inside it, values
  // cycle through 0.45, 0.65 and 0.85; for example x=14, y=12 gives (2+2)%3 = 1, so 0.65.
  for (std::uint32_t y = 0; y < 160; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) {
      const bool moldura = x < 12 || y < 12 || x >= 188 || y >= 148;
      const float v = moldura ? 0.0f : 0.45f + 0.2f * float((x / 7 + y / 5) % 3);
      float* p = foto.pixel(x, y);
      p[0] = p[1] = p[2] = v;
    }
  // The expected rectangle comes from medir_borda itself. The test therefore checks that the
  // pipeline crops exactly what medir_borda measures, with no particular numbers.
  const auto corte = medir_borda(foto);
  ASSERT_TRUE(corte.has_value());
  Ajustes a = nada();
  a.recortar_borda = true;
  auto r = restaurar(foto, a);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(ids(r->passos), std::vector<std::string_view>{"borda"});
  EXPECT_EQ(r->imagem.largura, corte->largura);
  EXPECT_EQ(r->imagem.altura, corte->altura);
  EXPECT_EQ(r->passos[0].texto,
            nucleo::frase("passo-borda", {{"largura", corte->largura}, {"altura", corte->altura}}));
  EXPECT_FALSE(r->passos[0].ia);
  EXPECT_TRUE(r->passos[0].aplicado);
  // Exactly the photo's own pixels inside the rectangle.
  for (std::uint32_t y = 0; y < corte->altura; ++y)
    for (std::uint32_t x = 0; x < corte->largura; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(r->imagem.pixel(x, y)[c], foto.pixel(corte->esquerda + x, corte->topo + y)[c]) << x << "," << y;
}

TEST_F(Pipeline, DesbotadoDesligadoOuAcimaDeUm) {
  // A setting of zero, a negative value or NaN all turn off the faded-colour and contrast stage:
  // no step and no report.
  for (float d : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(d);
    Ajustes a = nada();
    a.desbotado = d;
    auto r = restaurar(rampa(80, 60), a);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->passos.empty());
  }
  // `relatos` is not cleared inside the loop above, so this covers all three runs.
  EXPECT_TRUE(relatos.chamadas.empty());
  struct Caso {
    Imagem foto;
    std::string_view mensagem;
  } casos[] = {{rampa(80, 60, 0.2f, 0.6f), "passo-contraste"}, {colorida(80, 60), "passo-cor"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mensagem);
    // Settings of 1 and 2.5 must give identical pixels, so anything above 1 acts as 1.
    Ajustes um = nada(), muito = nada();
    um.desbotado = 1.0f;
    muito.desbotado = 2.5f;
    auto r1 = restaurar(c.foto, um);
    auto r2 = restaurar(c.foto, muito);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->imagem.dados, r2->imagem.dados);
    ASSERT_EQ(ids(r2->passos), std::vector<std::string_view>{"cor"});
    EXPECT_EQ(r2->passos[0].texto, nucleo::frase(c.mensagem));
  }
}

// Tint removal runs only on a monochrome photo with colorizing off. When both are asked, only
// "colorir" is recorded and tint removal adds no step.
TEST_F(Pipeline, TomSoEmFotoMonocromaticaESemColorir) {
  struct Caso {
    const char* nome;
    Imagem foto;
    bool colorir;
    std::vector<std::string_view> passos;
    bool mono;
  } casos[] = {
      {"monochrome", rampa(64, 64), false, {"tom"}, true},
      {"monochrome, colorizing on", rampa(64, 64), true, {"colorir"}, true},
      {"colour photo", colorida(64, 64), false, {}, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Ajustes a = nada();
    a.tirar_tom = true;
    a.colorir = c.colorir;
    auto r = restaurar(c.foto, a);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(ids(r->passos), c.passos);
    EXPECT_EQ(r->monocromatica, c.mono);
    EXPECT_TRUE(r->avisos.empty());
  }
}

// Colorizing a photo that already has colour adds a warning but still runs. Only stage 5 is
// reported.
TEST_F(Pipeline, ColorirFotoJaColoridaAvisaEColoreAssimMesmo) {
  Ajustes a = nada();
  a.colorir = true;
  auto r = restaurar(colorida(64, 48), a);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->avisos, std::vector<std::string>{nucleo::frase("aviso-ja-tinha-cor")});
  ASSERT_EQ(ids(r->passos), std::vector<std::string_view>{"colorir"});
  EXPECT_TRUE(r->passos[0].ia);
  EXPECT_EQ(relatos.etapas(), std::vector<std::uint8_t>{5});
  EXPECT_FALSE(r->monocromatica);
}

// ---- scratches ----------------------------------------------------------------

TEST_F(Pipeline, FotoLimpaNaoAbreOModeloDeRiscos) {
  // A clean ramp: the scratch step is recorded as not applied and not AI, and the lama-big session
  // is never opened. Stage 2 (face search for the mask) is reported before stage 3.
  Ajustes a = nada();
  a.riscos = true;
  auto r = restaurar(rampa(120, 90), a);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(ids(r->passos), std::vector<std::string_view>{"riscos"});
  EXPECT_EQ(r->passos[0].texto, nucleo::frase("passo-sem-riscos"));
  EXPECT_FALSE(r->passos[0].ia);
  EXPECT_FALSE(r->passos[0].aplicado);
  EXPECT_FALSE(motor.sessoes.contains("lama-big"));
  // The face detector is installed, so faces were searched for the mask.
  EXPECT_EQ(relatos.etapas(), (std::vector<std::uint8_t>{2, 3}));
}

TEST_F(Pipeline, RiscosSemDetectorInstaladoNaoProcuraRostos) {
  // Without the detector, stage 2 is skipped, so the first report is stage 3 at 0 and the mask is
  // built with no faces.
  modelos.desinstalar("yunet-2023mar");
  Ajustes a = nada();
  a.riscos = true;
  const Imagem foto = com_fio(400, 300, 100, 300, 150);
  auto r = restaurar(foto, a);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(relatos.contem(Etapa::rostos));
  EXPECT_FALSE(motor.sessoes.contains("yunet-2023mar"));
  ASSERT_EQ(ids(r->passos), std::vector<std::string_view>{"riscos"});
  EXPECT_TRUE(r->passos[0].ia);
  EXPECT_TRUE(r->passos[0].aplicado);
  // The expected percentage is recomputed from mascara_riscos with an empty face list, matching
  // the run without a detector. It is the mask fraction times 100, formatted by texto_decimal.
  const auto mascara = mascara_riscos(foto, {});
  ASSERT_TRUE(mascara.has_value());
  EXPECT_EQ(
      r->passos[0].texto,
      nucleo::frase("passo-riscos", {{"porcento", nucleo::texto_decimal(double(fracao_mascara(*mascara)) * 100.0)}}));
  // The stand-in filler paints what the mask marks with 0.5.
  EXPECT_NEAR(r->imagem.pixel(200, 150)[0], 0.5f, 0.01f);  // was 0.1
  EXPECT_EQ(relatos.chamadas.front(), (std::pair<std::uint8_t, float>{3, 0.0f}));
}

// Each mask is named after its photo and never replaces a file: two photos
// of the same size keep a mask each, and a file already there stays.
TEST_F(Pipeline, MascaraDeDepuracao) {
  // Five masks are expected. "a" twice gives "mascara-a.png" and "mascara-a (2).png". "b" finds a
  // file already there and takes "mascara-b (2).png". The unnamed run gives "mascara-400x300.png".
  modelos.desinstalar("yunet-2023mar");
  Ajustes a = nada();
  a.riscos = true;
  const Imagem foto = com_fio(400, 300, 100, 300, 150);
  const Imagem outra = com_fio(400, 300, 200, 300, 150);
  const fs::path pasta = teste::pasta_temporaria("ormelle-mascara");
  // Plain text already sits under the first name photo "b" would take; the test checks afterwards
  // that it is left as it was.
  std::ofstream(pasta / "mascara-b.png") << "not a mask";
  {
    Ambiente env("KAVRIN_MASCARA", pasta.c_str());
    // An empty Progresso is passed here, and the photo is still restored.
    ASSERT_TRUE(restaurar_foto(motor, foto, a, parar, {}, "a").has_value());
    ASSERT_TRUE(restaurar_foto(motor, outra, a, parar, {}, "b").has_value());
    ASSERT_TRUE(restaurar_foto(motor, foto, a, parar, {}, "a").has_value());
    ASSERT_TRUE(restaurar(foto, a).has_value());  // a preview has no name
  }
  std::vector<std::string> nomes;
  // Directory order is not fixed, so the names are sorted before comparing.
  for (const auto& e : fs::directory_iterator(pasta)) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"mascara-400x300.png", "mascara-a (2).png", "mascara-a.png",
                                             "mascara-b (2).png", "mascara-b.png"}));
  std::ifstream velho(pasta / "mascara-b.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(velho), {}), "not a mask");
  // Each mask the runs wrote starts with the 8-byte PNG signature. "mascara-b.png" is left out
  // because it keeps its text.
  for (const char* nome : {"mascara-a.png", "mascara-b (2).png", "mascara-400x300.png"}) {
    std::ifstream f(pasta / nome, std::ios::binary);
    char assinatura[8] = {};
    f.read(assinatura, 8);
    EXPECT_EQ(std::string(assinatura, 8), "\x89PNG\r\n\x1a\n") << nome;
  }
  // A folder that does not exist is not made, and the photo is still restored.
  {
    // The variable points to a folder that does not exist. The mask is skipped, the folder is not
    // created, and the photo still succeeds.
    Ambiente env("KAVRIN_MASCARA", (pasta / "nao-existe").c_str());
    ASSERT_TRUE(restaurar(foto, a).has_value());
  }
  EXPECT_FALSE(fs::exists(pasta / "nao-existe"));
  fs::remove_all(pasta);
}

// ---- upscaling ----------------------------------------------------------------

TEST(FatorAmpliacao, OrcamentoDePixels) {
  // Traces: 2000x1500 asked 4 gives 48,000,000 pixels, over the budget, so it falls to 2
  // (12,000,000). 2001x2000 asked 3 gives 36,012,000, and a 3 drops straight to 1. For the largest
  // 32-bit sizes, the product does not fit in 32 bits and the answer must still be 1.
  struct Caso {
    std::uint32_t w, h, pedido, fator;
  } casos[] = {
      {4000, 3000, 4, 1},  // 16 x 12 M and 4 x 12 M both exceed
      {2000, 1500, 4, 2},  // 48 M exceeds, 12 M fits
      {2000, 2000, 3, 3},  // exactly 36 M
      {2001, 2000, 3, 1},  // a 3 that does not fit never drops to 2
      {2000, 1500, 8, 2},  // above 4 behaves as 4
      {100, 100, 9, 4},   {100, 100, 2, 2},
      {100, 100, 1, 1},   {100, 100, 0, 1},
      {3000, 3000, 4, 2},                                    // 4 x 9 M = 36 M
      {3001, 3000, 4, 1}, {4294967295u, 4294967295u, 4, 1},  // no overflow on absurd sizes
  };
  for (const Caso& c : casos)
    EXPECT_EQ(fator_ampliacao(c.w, c.h, c.pedido), c.fator) << c.w << "x" << c.h << " asked " << c.pedido;
}

TEST_F(Pipeline, AmpliarAvisosERelatos) {
  // clang-format off
  struct Caso {
    const char* nome;
    std::uint32_t w, h, pedido;
    std::uint32_t fator;
    std::vector<std::string> avisos;
  } casos[] = {
      {"asked 0", 64, 48, 0, 1, {}},
      {"asked 1", 64, 48, 1, 1, {}},
      {"asked 2", 64, 48, 2, 2, {}},
      {"asked 5 on a small photo", 64, 48, 5, 4,
       {nucleo::frase("aviso-ampliada-menos", {{"fator", 4}, {"pedido", 5}})}},
      {"asked 4 on 12 megapixels", 4000, 3000, 4, 1, {nucleo::frase("aviso-nao-ampliada")}},
  };
  // clang-format on
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The fixture's recorder persists across cases, so it is emptied for each one.
    relatos.chamadas.clear();
    Ajustes a = nada();
    a.ampliar = c.pedido;
    auto r = restaurar(rampa(c.w, c.h), a);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->fator, c.fator);
    EXPECT_EQ(r->avisos, c.avisos);
    EXPECT_EQ(r->imagem.largura, c.w * c.fator);
    EXPECT_EQ(r->imagem.altura, c.h * c.fator);
    // Stage 6 is reported only when the factor is above 1, and its first report is at fraction 0.
    EXPECT_EQ(relatos.contem(Etapa::ampliar), c.fator > 1);
    if (c.fator > 1) {
      ASSERT_EQ(ids(r->passos), std::vector<std::string_view>{"ampliar"});
      EXPECT_EQ(r->passos[0].texto,
                nucleo::frase("passo-ampliar",
                              {{"fator", c.fator}, {"largura", c.w * c.fator}, {"altura", c.h * c.fator}}));
      EXPECT_EQ(relatos.chamadas.front(), (std::pair<std::uint8_t, float>{6, 0.0f}));
    } else {
      EXPECT_TRUE(r->passos.empty());
    }
  }
}

// ---- faces ---------------------------------------------------------------------

// A detector that finds exactly the faces given, as (centre x, centre y,
// width) in a 640 x 480 photo (a scale of 1 to its input), each on its own
// 32-pixel cell.
std::unique_ptr<Rede> detector_com(std::vector<std::array<float, 3>> rostos) {
  // Builds 12 zero tensors, indexed q*3+t over the grids t of 80x80, 40x40 and 20x20 cells. Groups
  // q 0 and 1 hold 1 value per cell, group 2 holds 4 and group 3 holds 10. Only the 20x20 grid
  // (t=2) is written: tensors 2, 5, 8 and 11.
  return std::make_unique<teste::RedeFalsa>([rostos](const std::vector<Tensor>&) {
    std::vector<Tensor> saidas;
    const std::int64_t n[3] = {80 * 80, 40 * 40, 20 * 20};
    for (int q = 0; q < 4; ++q)
      for (int t = 0; t < 3; ++t) {
        const std::int64_t por = q < 2 ? 1 : q == 2 ? 4 : 10;
        saidas.push_back(teste::tensor({1, n[t], por}));
      }
    for (const auto& [cx, cy, w] : rostos) {
      // The cell comes from the centre in 32-pixel units. For (192, 224): column 6, row 7, so k =
      // 7*20 + 6 = 146.
      const auto col = static_cast<std::size_t>(cx / 32), lin = static_cast<std::size_t>(cy / 32);
      const std::size_t k = lin * 20 + col;
      saidas[2].dados[k] = saidas[5].dados[k] = 1.0f;
      float* b = saidas[8].dados.data() + 4 * k;
      // The box's last two values are log(w/32) cells. For w=100 that is log(3.125), which maps
      // back to 100 pixels in width and height.
      b[2] = b[3] = std::log(w / 32.0f);
      // Eyes, nose and mouth where a face has them, in cells of 32 pixels.
      const float pontos[10] = {-0.2f, -0.1f, 0.2f, -0.1f, 0.0f, 0.05f, -0.15f, 0.2f, 0.15f, 0.2f};
      float* m = saidas[11].dados.data() + 10 * k;
      // The landmark offsets are given in cells of 32 pixels, so they are scaled by w/32 to follow
      // the face's size.
      for (int j = 0; j < 10; ++j) m[j] = pontos[j] * w / 32.0f;
    }
    return teste::Saidas(std::move(saidas));
  });
}

TEST_F(Pipeline, RostosGrandesDemaisDepoisDeAmpliarFicamDeFora) {
  // A face 200 wide upscaled 4 times (800) is restored; one 300 wide (1200) is left out, yet 300
  // wide without upscaling is restored. Each face found reports stage 7 first (0, then 0.5 for the
  // second), even one that is then skipped.
  struct Caso {
    const char* nome;
    std::vector<std::array<float, 3>> rostos;
    std::uint32_t ampliar;
    std::uint32_t restaurados;
    std::vector<float> fracoes;
  } casos[] = {
      {"300 and 200 wide, times 4", {{192, 224, 300}, {480, 224, 200}}, 4, 1, {0.0f, 0.5f}},
      {"only 300 wide, times 4", {{192, 224, 300}}, 4, 0, {0.0f}},
      {"300 wide, no upscale", {{192, 224, 300}}, 1, 1, {0.0f}},
      {"none", {}, 1, 0, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Motor m = modelos.motor();
    // A session placed under the detector's id before the run is used instead of the installed
    // model file.
    m.sessoes.emplace("yunet-2023mar", detector_com(c.rostos));
    Ajustes a = nada();
    a.rostos = true;
    a.ampliar = c.ampliar;
    Relatos r;
    Parar p{false};
    auto res = restaurar_foto(m, rampa(640, 480), a, p, r.funcao());
    ASSERT_TRUE(res.has_value()) << res.error().texto();
    EXPECT_EQ(res->rostos, c.restaurados);
    std::vector<float> fracoes;
    for (const auto& [e, f] : r.chamadas)
      if (e == static_cast<std::uint8_t>(Etapa::restaurando_rostos)) fracoes.push_back(f);
    EXPECT_EQ(fracoes, c.fracoes);
    std::vector<std::string_view> esperados;
    if (c.ampliar > 1) esperados.push_back("ampliar");
    // "rostos" is recorded when a face was restored or none was found ("passo-sem-rostos"). When
    // every face found is too big, no face step is recorded.
    if (c.restaurados > 0 || c.rostos.empty()) esperados.push_back("rostos");
    ASSERT_EQ(ids(res->passos), esperados);
    const Passo& ultimo = res->passos.back();
    if (c.rostos.empty()) {
      EXPECT_EQ(ultimo.texto, nucleo::frase("passo-sem-rostos"));
      EXPECT_FALSE(ultimo.ia);
    } else if (c.restaurados > 0) {
      EXPECT_EQ(ultimo.texto,
                nucleo::frase("passo-rostos", {{"n", c.restaurados}, {"qtd", nucleo::texto_inteiro(c.restaurados)}}));
      EXPECT_TRUE(ultimo.ia);
    }
    // The restoration model is opened only for a face that is restored.
    EXPECT_EQ(m.sessoes.contains("gfpgan-1.4"), c.restaurados > 0);
  }
}

// ---- the files written stay the same ---------------------------------------------

std::string sha256(const std::vector<std::uint8_t>& bytes) {
  // Hex form of the SHA-256 digest: two lowercase hex digits per byte, 64 characters in all.
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), d);
  std::string r;
  for (unsigned char c : d) r += fmt::format("{:02x}", c);
  return r;
}

// A print with a dark border, faded and tinted, with some grain: what the
// corrections without a model (border, faded colour, tint) all act on.
Imagem foto_desbotada(bool cor) {
  Imagem img(400, 300);
  // A fixed seed makes the grain, and so the digests, repeat between runs.
  std::mt19937 g(7);
  std::uniform_real_distribution<float> grao(-0.03f, 0.03f);
  for (std::uint32_t y = 0; y < img.altura; ++y)
    for (std::uint32_t x = 0; x < img.largura; ++x) {
      float* p = img.pixel(x, y);
      // The grain is drawn before the frame test, so each pixel takes the same random value
      // whatever the frame's shape. Example: x=200, y=150 gives 0.35+0.15+0.05 = 0.55 plus grain.
      const float v = 0.35f + 0.3f * float(x) / 400.0f + 0.1f * float(y) / 300.0f + grao(g);
      // Frame widths are uneven: 20 on the left, 15 on the right, 16 on top and 10 at the bottom.
      if (x < 20 || y < 16 || x >= 385 || y >= 290) {
        p[0] = p[1] = p[2] = 0.0f;
        continue;
      }
      p[0] = v + 0.03f;
      // In the colour print, green falls with y and blue rises with x. In the monochrome one, red
      // is 0.03 above v and blue 0.03 below, a slight warm tint.
      p[1] = cor ? 0.5f - 0.2f * float(y) / 300.0f : v;
      p[2] = cor ? 0.3f + 0.3f * float(x) / 400.0f : v - 0.03f;
    }
  return img;
}

TEST_F(Pipeline, ArquivosGravadosIguaisAosDeAntes) {
  // Digests of the files this program wrote for these photos before the
  // encoders converted row by row and the corrections worked in place.
  struct Caso {
    const char* nome;
    bool cor;
    bool png;
    const char* sha256;
  };
  const Caso casos[] = {
      {"colour, JPEG", true, false, "d0847dfe6c4dcc75268a4f793539047b3224015c0c21c55ef545126a2fa0ade2"},
      {"colour, PNG", true, true, "9547f1cafb89908026643ab05ce686dd92d2ef3f7381b0ea19426d91f2f15b68"},
      {"monochrome, JPEG", false, false, "0b9cbf940860d954d8ca51342e44e06ca463da85e77314ed2846ff8c6d78d57c"},
      {"monochrome, PNG", false, true, "0978281edfa123e01de97eb4929b4174343a3a946a6c4a09b2eac18a67b0573b"},
  };
  // Only model-free corrections are on, so the digests depend on the pixels and encoders alone.
  // The fixed date and XMP packet keep the file bytes repeatable, and the JPEG quality is 95.
  Ajustes a = nada();
  a.recortar_borda = true;
  a.desbotado = 0.8f;
  a.tirar_tom = true;
  const DataHora data{1931, 3, 2, 14, 5, 9};
  const std::string_view xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    auto r = restaurar(foto_desbotada(c.cor), a);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->monocromatica, !c.cor);
    // The colour print gets no "tom" step: tint removal runs only on a monochrome photo.
    const std::vector<std::string_view> passos = c.cor ? std::vector<std::string_view>{"borda", "cor"}
                                                       : std::vector<std::string_view>{"borda", "cor", "tom"};
    EXPECT_EQ(ids(r->passos), passos);
    auto bytes = c.png ? gravar_png(r->imagem, xmp) : gravar_jpeg(r->imagem, 95, xmp, data);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(sha256(*bytes), c.sha256);
  }
}

// ---- a grey photo stays grey ---------------------------------------------------

// Networks that give back their input with a colour cast of their own, as
// published upscaling and face models do to a grey photo: red raised, blue
// lowered. The upscaler repeats each pixel 4 times.
std::unique_ptr<Rede> ampliador_que_tinge() {
  return std::make_unique<teste::RedeFalsa>([](const std::vector<Tensor>& e) {
    // Reads the input as three 128x128 planes, one after another. Each pixel is repeated into a
    // 4x4 block, and the channel shifts +0.1, 0 and -0.06 are added.
    constexpr std::size_t LADO = 128, PLANO = LADO * LADO, S = 4;
    Tensor t = teste::tensor({1, 3, LADO * S, LADO * S});
    const float desvio[3] = {0.1f, 0.0f, -0.06f};
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t y = 0; y < LADO * S; ++y)
        for (std::size_t x = 0; x < LADO * S; ++x)
          t.dados[c * PLANO * S * S + y * LADO * S + x] = e[0].dados[c * PLANO + y / S * LADO + x / S] + desvio[c];
    return teste::uma(std::move(t));
  });
}

std::unique_ptr<Rede> restaurador_que_tinge() {
  return std::make_unique<teste::RedeFalsa>([](const std::vector<Tensor>& e) {
    // Copies the input and raises only the first channel's plane, one third of the values.
    Tensor t = e[0];
    const std::size_t plano = t.dados.size() / 3;
    for (std::size_t i = 0; i < plano; ++i) t.dados[i] += 0.2f;  // on -1..1
    return teste::uma(std::move(t));
  });
}

float maior_diferenca_entre_canais(const Imagem& img) {
  // Takes the largest of |R-G| and |G-B| over all pixels. A result of 0 means every pixel has R =
  // G = B.
  float d = 0;
  for (std::size_t i = 0; i < img.dados.size(); i += 3)
    d = std::max({d, std::fabs(img.dados[i] - img.dados[i + 1]), std::fabs(img.dados[i + 1] - img.dados[i + 2])});
  return d;
}

TEST_F(Pipeline, FotoCinzaSaiCinzaDasRedes) {
  // A monochrome photo with a faint warm tone, which the user may keep.
  Imagem tonalizada = rampa(640, 480);
  // Red is raised and blue lowered by 0.02. The photo must still count as monochrome (checked
  // below).
  for (std::size_t i = 0; i < tonalizada.dados.size(); i += 3) {
    tonalizada.dados[i] += 0.02f;
    tonalizada.dados[i + 2] -= 0.02f;
  }
  struct Caso {
    const char* nome;
    Imagem foto;
    bool ampliar, rostos, tirar_tom;
    bool cinza;  // R = G = B in every pixel of the result
  };
  // On a toned photo keeping its tone, a difference above 0.1 shows the network's cast survives.
  // The tone alone differs by at most 0.02 between neighbouring channels.
  const Caso casos[] = {
      {"grey scan, upscaled", rampa(160, 120), true, false, false, true},
      {"grey scan, faces restored", rampa(640, 480), false, true, false, true},
      {"toned photo, tint removed, faces restored", tonalizada, false, true, true, true},
      {"toned photo keeping its tone, faces restored", tonalizada, false, true, false, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Motor m = modelos.motor();
    m.sessoes.emplace("realesrgan-x4plus", ampliador_que_tinge());
    m.sessoes.emplace("gfpgan-1.4", restaurador_que_tinge());
    // One face 100 wide centred at (192, 224), in the cell traced in detector_com.
    m.sessoes.emplace("yunet-2023mar", detector_com({{192, 224, 100}}));
    Ajustes a = nada();
    a.ampliar = c.ampliar ? 2 : 1;
    a.rostos = c.rostos;
    a.tirar_tom = c.tirar_tom;
    Relatos r;
    Parar p{false};
    auto res = restaurar_foto(m, c.foto, a, p, r.funcao());
    ASSERT_TRUE(res.has_value()) << res.error().texto();
    ASSERT_TRUE(res->monocromatica);
    EXPECT_EQ(res->fator, c.ampliar ? 2u : 1u);
    EXPECT_EQ(res->rostos, c.rostos ? 1u : 0u);
    if (c.cinza) {
      EXPECT_EQ(maior_diferenca_entre_canais(res->imagem), 0.0f);
    } else {
      EXPECT_GT(maior_diferenca_entre_canais(res->imagem), 0.1f);
    }
  }
  // The grey is the luma of what the network gave back: an upscaled pixel of
  // 0.3 that came back as (0.4, 0.3, 0.24) is 0.299 x 0.4 + 0.587 x 0.3 +
  // 0.114 x 0.24.
  Motor m = modelos.motor();
  m.sessoes.emplace("realesrgan-x4plus", ampliador_que_tinge());
  Ajustes a = nada();
  a.ampliar = 4;
  // A flat 128x128 photo upscaled 4 times gives 512x512, well inside the pixel budget. Every
  // output pixel comes back as (0.4, 0.3, 0.24).
  Imagem plana(128, 128);
  std::fill(plana.dados.begin(), plana.dados.end(), 0.3f);
  auto res = restaurar_foto(m, plana, a, parar, relatos.funcao());
  ASSERT_TRUE(res.has_value());
  // 0.1196 + 0.1761 + 0.02736 = 0.32306, and this one value must appear in every channel.
  const float esperado = luma(0.3f + 0.1f, 0.3f, 0.3f - 0.06f);
  EXPECT_NEAR(res->imagem.pixel(17, 300)[0], esperado, 1e-6f);
  EXPECT_EQ(maior_diferenca_entre_canais(res->imagem), 0.0f);
}

TEST_F(Pipeline, RostosFicamForaDaMascaraDeRiscos) {
  struct Caso {
    const char* nome;
    std::vector<std::array<float, 3>> rostos;
    bool preenche;
  } casos[] = {
      {"no face", {}, true},
      {"a face over the whole hair", {{320, 256, 400}}, false},
      {"a face over half of it", {{160, 256, 240}}, true},
  };
  // A face 400 wide centred at (320, 256) keeps the marked area out of the mask, so nothing is
  // filled. One 240 wide at (160, 256) covers only part, and filling still happens.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Motor m = modelos.motor();
    m.sessoes.emplace("yunet-2023mar", detector_com(c.rostos));
    Ajustes a = nada();
    a.riscos = true;
    Relatos r;
    Parar p{false};
    auto res = restaurar_foto(m, com_fio(640, 480, 200, 440, 250), a, p, r.funcao());
    ASSERT_TRUE(res.has_value());
    // Faces are searched for the mask alone: no face step, none restored.
    EXPECT_TRUE(r.contem(Etapa::rostos));
    ASSERT_EQ(ids(res->passos), std::vector<std::string_view>{"riscos"});
    EXPECT_EQ(res->passos[0].aplicado, c.preenche);
    // Face restoration is off, so the faces found shape the mask alone.
    EXPECT_EQ(res->rostos, 0u);
  }
}

// ---- the whole road ----------------------------------------------------------------

TEST_F(Pipeline, TodosOsPassosNaOrdem) {
  // Defaults turn on border trim, scratches, faces and faded colour at 0.8. No "borda" step
  // appears because no frame is trimmed. No "tom" step appears because colorizing is on.
  Ajustes a;  // every default on: border, scratches, faces, contrast
  a.colorir = true;
  a.tirar_tom = true;
  a.ampliar = 2;
  auto r = restaurar(com_fio(400, 300, 100, 300, 150), a);
  ASSERT_TRUE(r.has_value()) << r.error().texto();
  EXPECT_EQ(ids(r->passos), (std::vector<std::string_view>{"riscos", "cor", "colorir", "ampliar", "rostos"}));
  EXPECT_EQ(r->fator, 2u);
  EXPECT_TRUE(r->monocromatica);
  EXPECT_TRUE(r->avisos.empty());
  // Stages come in order, each starting at 0.
  std::vector<std::uint8_t> etapas = relatos.etapas();
  // Stages never go back. After duplicates are removed the list ends at 6: no face reached
  // restoration, so stage 7 never came.
  EXPECT_TRUE(std::is_sorted(etapas.begin(), etapas.end()));
  etapas.erase(std::unique(etapas.begin(), etapas.end()), etapas.end());
  EXPECT_EQ(etapas, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// ---- cancel -----------------------------------------------------------------------

TEST_F(Pipeline, CancelamentoJaPedido) {
  struct Caso {
    const char* nome;
    Ajustes ajustes;
    bool cancela;
    std::vector<std::uint8_t> relatados;
  };
  std::vector<Caso> casos;
  {
    Ajustes a = nada();
    a.recortar_borda = true;
    a.tirar_tom = true;
    // Border trim and tint removal run to the end even with the flag already raised. Only the
    // border stage reports, as stage 1.
    casos.push_back({"border and tint only", a, false, {1}});
    a.desbotado = 0.5f;
    // With faded colour on, stage 1 is still reported, and then the contrast stage sees the flag
    // and cancels.
    casos.push_back({"contrast", a, true, {1}});
  }
  {
    Ajustes a = nada();
    a.ampliar = 4;
    // Each of these stages reads the flag before reporting anything, so the photo cancels with no
    // report at all.
    casos.push_back({"upscaling", a, true, {}});
    a = nada();
    a.rostos = true;
    casos.push_back({"faces", a, true, {}});
    a = nada();
    a.riscos = true;
    casos.push_back({"scratches", a, true, {}});
    a = nada();
    a.colorir = true;
    casos.push_back({"colorizing", a, true, {}});
  }
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The fixture's recorder is shared, so it is cleared for each case.
    relatos.chamadas.clear();
    auto r = restaurar(rampa(80, 80), c.ajustes, true);
    EXPECT_EQ(!r.has_value(), c.cancela);
    if (!r) {
      EXPECT_TRUE(r.error().eh<ErroRestauro::Cancelado>());
    }
    EXPECT_EQ(relatos.etapas(), c.relatados);
  }
}

TEST_F(Pipeline, CancelarEntreRostos) {
  Motor m = modelos.motor();
  m.sessoes.emplace("yunet-2023mar", detector_com({{192, 224, 100}, {480, 224, 100}}));
  Ajustes a = nada();
  a.rostos = true;
  Parar p{false};
  int restaurando = 0;
  // The flag is raised during the first stage-7 report. The second face's report must never come,
  // and the result is a cancel.
  auto r = restaurar_foto(m, rampa(640, 480), a, p, [&](std::uint8_t e, float) {
    if (e == static_cast<std::uint8_t>(Etapa::restaurando_rostos) && ++restaurando == 1) p.store(true);
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().eh<ErroRestauro::Cancelado>());
  EXPECT_EQ(restaurando, 1);
}

}  // namespace
}  // namespace restauro
