// The engine's records (stage names, error texts) and its model sessions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "nucleo/frases.hpp"
#include "nucleo/idioma.hpp"
#include "teste/isolado.hpp"
#include "restauro/processo.hpp"
#include "teste/processo.hpp"
#include "teste/redes.hpp"

namespace restauro {
namespace {
namespace fs = std::filesystem;
using teste::em_processo_novo;
using teste::PastaModelos;

// ---- records -------------------------------------------------------------

TEST(Etapa, NomesNaOrdemDosNumeros) {
  // Each position in this array is that Etapa's numeric value, so nomes[n] must be the text
  // texto_etapa returns for Etapa n; a new stage needs both a new name here and a new loop bound
  // of 9.
  const char* nomes[] = {"abrindo", "borda", "rostos", "riscos", "cor", "colorir", "ampliar", "restaurando_rostos",
                         "gravando"};
  // n is a uint8_t, so it is streamed as int(n); streamed as it is, a failure would show the
  // number as a character.
  for (std::uint8_t n = 0; n < 9; ++n) EXPECT_EQ(texto_etapa(static_cast<Etapa>(n)), nomes[n]) << int(n);
}

// TearDown puts pt-BR back after each test, so a test that ends in another language does not
// change the texts that later tests compare.
class TextoErro : public ::testing::Test {
 protected:
  void TearDown() override { nucleo::escolher_idioma("pt-BR"); }
};

TEST_F(TextoErro, CanceladoEOMesmoEmTodaLingua) {
  // Every language in nucleo::IDIOMAS is tried, so no translation can change the cancel text.
  for (std::string_view idioma : nucleo::IDIOMAS) {
    nucleo::escolher_idioma(idioma);
    EXPECT_EQ(ErroRestauro{ErroRestauro::Cancelado{}}.texto(), "cancelado") << idioma;
  }
}

TEST_F(TextoErro, FaltaModeloNomeiaAFerramentaNaLinguaDoMomentoDoPedido) {
  struct Caso {
    Ferramenta ferramenta;
    const char* mensagem;
  } casos[] = {{Ferramenta::riscos, "ferramenta-riscos"},
               {Ferramenta::rostos, "ferramenta-rostos"},
               {Ferramenta::colorir, "ferramenta-colorir"},
               {Ferramenta::ampliar, "ferramenta-ampliar"}};
  // The error is built while pt-BR is active and read after switching to en, and the expected text
  // is the en phrase. So texto() looks the phrase up when it is called, not when the error is
  // made. Each tool's phrase goes in as the "recurso" parameter.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.mensagem);
    nucleo::escolher_idioma("pt-BR");
    const ErroRestauro erro{ErroRestauro::FaltaModelo{c.ferramenta}};
    nucleo::escolher_idioma("en");
    EXPECT_EQ(erro.texto(),
              nucleo::frase_em("en", "erro-falta-modelo", {{"recurso", nucleo::frase_em("en", c.mensagem)}}));
  }
}

TEST_F(TextoErro, IaVaiDentroDeErroIaOsDemaisPassamComoVieram) {
  // Only Ia is wrapped, in the erro-ia phrase with its text as "erro". Foto, Gravar and Modelo
  // texts come back word for word, here under de.
  nucleo::escolher_idioma("de");
  EXPECT_EQ((ErroRestauro{ErroRestauro::Ia{"rede quebrou"}}.texto()),
            nucleo::frase_em("de", "erro-ia", {{"erro", "rede quebrou"}}));
  EXPECT_EQ((ErroRestauro{ErroRestauro::Foto{"foto: sem permissão"}}.texto()), "foto: sem permissão");
  EXPECT_EQ((ErroRestauro{ErroRestauro::Gravar{"disco cheio (os error 28)"}}.texto()), "disco cheio (os error 28)");
  EXPECT_EQ((ErroRestauro{ErroRestauro::Modelo{"já formatado"}}.texto()), "já formatado");
}

// Only the cancel itself is a cancellation: a text, even one that reads
// "cancelado", is an AI failure and keeps its words.
TEST(ErroDaRede, SoOCancelamentoTipadoCancela) {
  struct Caso {
    ErroRede erro;
    bool cancelado;
  };
  // Besides the typed Cancelado, the cases are a different letter case, a trailing blank, an empty
  // text and a text that only ends in the word. Each of these must stay an Ia error.
  const Caso casos[] = {{Cancelado{}, true},   {"cancelado", false}, {"Cancelado", false},
                        {"cancelado ", false}, {"", false},          {"falhou: cancelado", false}};
  for (const auto& c : casos) {
    // The variant is printed to label each case, because several cases read alike in the failure
    // output.
    SCOPED_TRACE(testing::PrintToString(c.erro));
    const ErroRestauro e = erro_da_rede(c.erro);
    if (c.cancelado) {
      EXPECT_TRUE(e.eh<ErroRestauro::Cancelado>());
    } else {
      ASSERT_TRUE(e.eh<ErroRestauro::Ia>());
      // The Ia text must equal the network's string exactly, so erro_da_rede neither trims nor
      // translates it.
      EXPECT_EQ(std::get<ErroRestauro::Ia>(e.caso).texto, std::get<std::string>(c.erro));
    }
  }
}

// ---- model sessions ----------------------------------------------------------


fs::path biblioteca_ao_lado() { return fs::read_symlink("/proc/self/exe").parent_path() / "libonnxruntime.so"; }

TEST(CaminhoModelo, SoModeloDoCatalogoComTodosOsArquivosInstalados) {
  PastaModelos p;
  // The path is the catalog folder, then the model id, then its main file. Ids match exactly, so
  // an unknown id and a different letter case both give nullopt.
  EXPECT_EQ(caminho_modelo(p.catalogo, "lama-big"), p.pasta / "lama-big" / "lama_fp32.onnx");
  EXPECT_EQ(caminho_modelo(p.catalogo, "nenhum"), std::nullopt);
  EXPECT_EQ(caminho_modelo(p.catalogo, "LAMA-BIG"), std::nullopt);
  // The companion file's stamp is missing: the main file alone is not enough.
  fs::remove(p.pasta / "realesrgan-x4plus" / "real_esrgan_x4plus.data.sha256");
  EXPECT_EQ(caminho_modelo(p.catalogo, "realesrgan-x4plus"), std::nullopt);
  // A model with no files counts as installed.
  Catalogo vazio = p.catalogo;
  // The list of files is empty, so there is no stamp to check, and the path is still built from
  // the id and the main file name.
  vazio.modelos.push_back(Modelo{"sem-arquivos", Ferramenta::ampliar, "x", "MIT", "x", "nada.onnx", {}});
  EXPECT_EQ(caminho_modelo(vazio, "sem-arquivos"), p.pasta / "sem-arquivos" / "nada.onnx");
}

TEST(AbrirSessao, IdForaDoCatalogoEModeloDesconhecido) {
  PastaModelos p;
  // The final true sets usar_gpu, as the next test asserts, so every open here first asks for the
  // GPU.
  Motor motor = Motor{p.catalogo, {}, true};
  // "lama-grande" resembles a catalog id but is not one.
  auto r = abrir_sessao(motor, "lama-grande");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().eh<ErroRestauro::Modelo>());
  EXPECT_EQ(r.error().texto(), nucleo::frase("erro-modelo-desconhecido", {{"id", "lama-grande"}}));
  // A failed open adds nothing to motor.sessoes.
  EXPECT_TRUE(motor.sessoes.empty());
}

// The motor asks for the GPU, and every catalog model must still open without an error. That
// leaves the processor-only path that rede.cpp describes as the pipeline's fallback. Each model
// adds one entry, so the session count matches the catalog size.
TEST(AbrirSessao, SemDirectMLTodoModeloAbreNoProcessadorSemErro) {
  PastaModelos p;
  Motor motor = Motor{p.catalogo, {}, true};
  ASSERT_TRUE(motor.usar_gpu);
  for (const Modelo& m : p.catalogo.modelos) {
    SCOPED_TRACE(m.id);
    auto r = abrir_sessao(motor, m.id);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_NE(*r, nullptr);
  }
  EXPECT_EQ(motor.sessoes.size(), p.catalogo.modelos.size());
  // And the network runs.
  auto gfpgan = abrir_sessao(motor, "gfpgan-1.4");
  ASSERT_TRUE(gfpgan);
  // The shape 1x3x512x512 holds 786432 values, matching the data length as Sessao::rodar requires.
  // The expected first output equals the 0.5 fill.
  auto saida = (*gfpgan)->rodar({Tensor{{1, 3, 512, 512}, std::vector<float>(786432, 0.5f)}});
  ASSERT_TRUE(saida) << saida.error();
  EXPECT_EQ((*saida)[0].dados[0], 0.5f);
}

TEST(AbrirSessao, SegundaVezEAMesmaRedeMesmoSemOsArquivos) {
  PastaModelos p;
  Motor motor = Motor{p.catalogo, {}, true};
  auto primeira = abrir_sessao(motor, "ddcolor-tiny");
  ASSERT_TRUE(primeira) << primeira.error().texto();
  // The model folder is deleted after the first open. The second open must still succeed and give
  // the same pointer, so sessions are kept per id and files are read only on the first open.
  fs::remove_all(p.pasta / "ddcolor-tiny");
  auto segunda = abrir_sessao(motor, "ddcolor-tiny");
  ASSERT_TRUE(segunda) << segunda.error().texto();
  EXPECT_EQ(*segunda, *primeira);
  // The cached session still runs. 1x3x256x256 is 196608 values, and for an all-ones input this
  // network's first output is expected to be 20.0.
  auto saida = (*segunda)->rodar({Tensor{{1, 3, 256, 256}, std::vector<float>(196608, 1.0f)}});
  ASSERT_TRUE(saida) << saida.error();
  EXPECT_EQ((*saida)[0].dados[0], 20.0f);
}

TEST(AbrirSessao, FalhaNaoFicaGuardada) {
  PastaModelos p;
  Motor motor = Motor{p.catalogo, {}, true};
  const fs::path selo = p.pasta / "lama-big" / "lama_fp32.onnx.sha256";
  const fs::path guardado = p.pasta / "selo";
  // Moving the main file's stamp away makes the model count as missing. The error names the riscos
  // tool and nothing is cached, so after the stamp is restored the same motor opens it on retry.
  fs::rename(selo, guardado);
  auto sem_selo = abrir_sessao(motor, "lama-big");
  ASSERT_FALSE(sem_selo);
  ASSERT_TRUE(sem_selo.error().eh<ErroRestauro::FaltaModelo>());
  EXPECT_EQ(std::get<ErroRestauro::FaltaModelo>(sem_selo.error().caso).ferramenta, Ferramenta::riscos);
  EXPECT_TRUE(motor.sessoes.empty());
  fs::rename(guardado, selo);
  auto depois = abrir_sessao(motor, "lama-big");
  ASSERT_TRUE(depois) << depois.error().texto();
  EXPECT_EQ(motor.sessoes.size(), 1u);
}

TEST(AbrirSessao, FalhaNoProcessadorDaIaComOTextoDessaTentativa) {
  // Right size and stamp, damaged content: it counts as installed, and ONNX
  // Runtime refuses it on both attempts. Only the processor's text remains.
  PastaModelos p;
  Motor motor = Motor{p.catalogo, {}, true};
  const fs::path modelo = p.pasta / "gfpgan-1.4" / "GFPGANv1.4.onnx";
  const auto tamanho = fs::file_size(modelo);
  // The file keeps its original length, filled with one repeated byte. It still counts as
  // installed, but ONNX Runtime cannot parse it.
  std::ofstream(modelo, std::ios::binary | std::ios::trunc) << std::string(tamanho, '\x07');
  auto r = abrir_sessao(motor, "gfpgan-1.4");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().eh<ErroRestauro::Ia>());
  const std::string& texto = std::get<ErroRestauro::Ia>(r.error().caso).texto;
  // rfind at position 0 checks that the text starts with the model path and ": ", the erro_sessao
  // format.
  EXPECT_EQ(texto.rfind(modelo.string() + ": ", 0), 0u) << texto;
  // A DirectML attempt would fail with a text naming DirectML, so its absence shows the kept text
  // is the processor attempt's.
  EXPECT_EQ(texto.find("DirectML"), std::string::npos) << texto;
  EXPECT_TRUE(motor.sessoes.empty());
}

TEST(AbrirSessao, SeloFaltandoDaFaltaModeloSemCarregarOOnnxRuntime) {
  PastaModelos p;
  fs::remove(p.pasta / "gfpgan-1.4" / "GFPGANv1.4.onnx.sha256");
  // em_processo_novo runs the lambda in a fresh process, so garantir_onnx's static result starts
  // empty there. A non-empty returned string is the failure.
  em_processo_novo([&] {
    const std::string ausente = (p.pasta / "sem-biblioteca.so").string();
    ::setenv("ORT_DYLIB_PATH", ausente.c_str(), 1);
    Motor motor = Motor{p.catalogo, {}, true};
    auto r = abrir_sessao(motor, "gfpgan-1.4");
    // ORT_DYLIB_PATH points at a file that does not exist, so the open must stop at the missing
    // stamp before it touches the library.
    if (r || !r.error().eh<ErroRestauro::FaltaModelo>()) return std::string("esperava FaltaModelo");
    if (std::get<ErroRestauro::FaltaModelo>(r.error().caso).ferramenta != Ferramenta::rostos)
      return std::string("ferramenta errada");
    // No load was tried: the first one, now, finds the library.
    ::setenv("ORT_DYLIB_PATH", biblioteca_ao_lado().c_str(), 1);
    // garantir_onnx keeps its first result for the whole process. Had the missing stamp come after
    // a load attempt, this call would repeat that cached failure.
    auto onnx = garantir_onnx();
    return onnx ? std::string() : "a carga já tinha sido tentada: " + onnx.error();
  });
}

TEST(AbrirSessao, SemBibliotecaDaIaComOTextoDaCargaSemTentarDeNovo) {
  PastaModelos p;
  em_processo_novo([&] {
    const fs::path ausente = p.pasta / "libonnxruntime.so";
    ::setenv("ORT_DYLIB_PATH", ausente.c_str(), 1);
    // The expected text is the erro-onnx-ausente phrase naming the missing path, which
    // carregar_onnx returns when the file is absent.
    const std::string esperado = nucleo::frase("erro-onnx-ausente", {{"caminho", ausente.string()}});
    Motor motor = Motor{p.catalogo, {}, true};
    std::string falhas;
    // The second pass runs after the library has been copied into place. It must still give the
    // same text, because garantir_onnx returns its first result again.
    for (int vez = 0; vez < 2; ++vez) {
      auto r = abrir_sessao(motor, "yunet-2023mar");
      if (r || !r.error().eh<ErroRestauro::Ia>()) return std::string("esperava Ia");
      if (std::get<ErroRestauro::Ia>(r.error().caso).texto != esperado)
        falhas += std::get<ErroRestauro::Ia>(r.error().caso).texto + "\n";
      // The library arriving now changes nothing until the program restarts.
      if (vez == 0) fs::copy_file(biblioteca_ao_lado(), ausente);
    }
    // Both failures must leave motor.sessoes empty. Any mismatched texts are joined by newlines.
    return falhas + (motor.sessoes.empty() ? "" : "ficou sessão guardada");
  });
}

}  // namespace
}  // namespace restauro
