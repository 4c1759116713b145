// Loading ONNX Runtime. The load state lives for the whole process, so every
// case that loads (or fails to) runs in a process of its own.
#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "nucleo/frases.hpp"
#include "teste/isolado.hpp"
#include "restauro/rede.hpp"
#include "teste/redes.hpp"
#include "teste/temporaria.hpp"

namespace restauro {
namespace {
namespace fs = std::filesystem;
using teste::em_processo_novo;


// "" when equal, else both texts.
std::string igual(const std::string& obtido, const std::string& esperado) {
  // Returning an empty string on a match lets several checks be joined with +. The lambdas below
  // return an empty string on success and text on failure, so any mismatch makes the isolated case
  // report something.
  return obtido == esperado ? "" : fmt::format("obtido:   {}\nesperado: {}\n", obtido, esperado);
}

// A successful load becomes the marker "(carregou)". That marker never equals an expected error
// message, so a load that should have failed shows up as a mismatch in igual.
std::string erro_de(const std::expected<Onnx, std::string>& r) { return r ? "(carregou)" : r.error(); }

// Reads the /proc/self/exe link, so the folder is that of the running test binary, where the cases
// below expect libonnxruntime.so to lie.
fs::path pasta_executavel() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path falso(const char* nome) { return teste::pasta_redes_teste() / "falsos" / nome; }

std::string ausente(const fs::path& p) { return nucleo::frase("erro-onnx-ausente", {{"caminho", p.string()}}); }

// The expected messages come from nucleo::frase with the same keys and placeholders, so the
// comparison follows the phrase text wherever it is defined.
std::string nao_carregou(const fs::path& p, const std::string& erro) {
  return nucleo::frase("erro-onnx-carregar", {{"caminho", p.string()}, {"erro", erro}});
}

std::string versao_recusada(const fs::path& p, std::string_view versao) {
  // {:?} writes the version quoted and escaped, so the text of every refused version, even an
  // empty one, appears delimited inside the message.
  return nao_carregou(p, fmt::format("the ONNX Runtime library at {} is version {:?}, but 1.22 or later is required",
                                     p.string(), versao));
}

// The variable decides the path whenever it is set, even to "" or a relative path, which come back
// untouched. Only an unset variable falls back to libonnxruntime.so beside the executable.
TEST(CaminhoOnnx, VariavelMandaMesmoVaziaSenaoAPastaDoExecutavel) {
  const char* antes = std::getenv("ORT_DYLIB_PATH");
  // setenv and unsetenv change the environment of the whole test process, so the prior value is
  // kept here and put back after the loop for the tests that follow.
  const std::optional<std::string> guardado = antes ? std::optional<std::string>(antes) : std::nullopt;
  struct Caso {
    const char* valor;  // nullptr: unset
    fs::path esperado;
  } casos[] = {
      {nullptr, pasta_executavel() / "libonnxruntime.so"},
      {"", fs::path("")},
      {"rel/outra.so", fs::path("rel/outra.so")},
      {"/opt/ort/libonnxruntime.so.1", fs::path("/opt/ort/libonnxruntime.so.1")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    if (c.valor)
      ::setenv("ORT_DYLIB_PATH", c.valor, 1);
    else
      ::unsetenv("ORT_DYLIB_PATH");
    EXPECT_EQ(caminho_onnx(), c.esperado);
  }
  if (guardado)
    ::setenv("ORT_DYLIB_PATH", guardado->c_str(), 1);
  else
    ::unsetenv("ORT_DYLIB_PATH");
}

// Matching is exact and case- and space-sensitive: only the four lowercase names change the level.
// A null pointer, "", "Verbose", "verbose " and even "error" all yield LOG_ERROR.
TEST(NivelLogOnnx, SoOsQuatroNomesExatosMudamONivel) {
  struct Caso {
    const char* valor;
    ort::LoggingLevel nivel;
  } casos[] = {
      {nullptr, ort::LOG_ERROR},     {"verbose", ort::LOG_VERBOSE}, {"info", ort::LOG_INFO},
      {"warning", ort::LOG_WARNING}, {"fatal", ort::LOG_FATAL},     {"Verbose", ort::LOG_ERROR},
      {"error", ort::LOG_ERROR},     {"", ort::LOG_ERROR},          {"verbose ", ort::LOG_ERROR},
      {"\xff", ort::LOG_ERROR},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    EXPECT_EQ(nivel_log_onnx(c.valor), c.nivel);
  }
}

TEST(GarantirOnnx, CarregaABibliotecaAoLadoUmaVezSo) {
  // With the variable unset, the load uses the library beside the executable. Two calls must both
  // succeed and return the same environment and API pointers, showing that the first load is kept.
  em_processo_novo([] {
    ::unsetenv("ORT_DYLIB_PATH");
    auto a = garantir_onnx();
    auto b = garantir_onnx();
    if (!a || !b) return "falhou: " + erro_de(a);
    if (a->ambiente != b->ambiente || a->api != b->api) return std::string("dois ambientes");
    return std::string();
  });
}

TEST(GarantirOnnx, VariavelComArquivoInexistenteDaAusenteMesmoComBibliotecaAoLado) {
  // Runs in the parent before the isolated case. With a library known to lie beside the
  // executable, an "absent" result proves that the variable took precedence over it.
  ASSERT_TRUE(fs::exists(pasta_executavel() / "libonnxruntime.so"));
  em_processo_novo([] {
    const std::string p = "/nao/existe/libonnxruntime.so";
    ::setenv("ORT_DYLIB_PATH", p.c_str(), 1);
    return igual(erro_de(garantir_onnx()), ausente(p));
  });
}

TEST(GarantirOnnx, FalhaEDefinitivaAteOProgramaReiniciar) {
  const nucleo::teste::Temporaria t("ormelle-carga");
  const fs::path p = t.caminho() / "libonnxruntime.so";
  em_processo_novo([&] {
    ::setenv("ORT_DYLIB_PATH", p.c_str(), 1);
    const std::string primeira = erro_de(garantir_onnx());
    fs::copy_file(pasta_executavel() / "libonnxruntime.so", p);
    const std::string segunda = erro_de(garantir_onnx());
    // The first call fails because the file is missing. The real library is then copied to that
    // very path, yet the second call must give back the identical error, because the failure is
    // kept for the life of the process.
    return igual(primeira, ausente(p)) + igual(segunda, primeira);
  });
}

TEST(CarregarOnnx, ArquivoQueNaoEBibliotecaDizQueNaoCarregou) {
  const nucleo::teste::Temporaria t("ormelle-carga");
  const fs::path p = t.caminho() / "libonnxruntime.so";
  std::ofstream(p) << "não é uma biblioteca";
  em_processo_novo([&] {
    ::dlerror();
    // dlerror is cleared just before, so the text read next belongs to this dlopen. That system
    // text is then expected, word for word, inside the loader's message.
    if (::dlopen(p.c_str(), RTLD_NOW)) return std::string("o arquivo carregou");
    const std::string sistema = ::dlerror();
    return igual(erro_de(carregar_onnx(p)),
                 nao_carregou(p, fmt::format("failed to load from `{}`: {}", p.string(), sistema)));
  });
}

TEST(CarregarOnnx, BibliotecaSemOrtGetApiBase) {
  em_processo_novo([] {
    const fs::path p = falso("libort_sem_base.so");
    return igual(erro_de(carregar_onnx(p)),
                 nao_carregou(p, fmt::format("{} does not export `OrtGetApiBase`", p.string())));
  });
}

TEST(CarregarOnnx, VersoesRecusadas) {
  // Each refused library is released again, so one process tries them all.
  em_processo_novo([] {
    const fs::path p = falso("libort_versao.so");
    // Mismatches for every version pile up in one string, so a single isolated run reports them
    // all.
    std::string falhas;
    for (const char* v : {"1.21.0", "1.21.4", "1.0.0", "1", "1.", "1..0", "1.x.0", "1.-22.0", "1.22x.0", "1.++22.0",
                          "1.4294967296.0", "", "22", "v1.21"}) {
      ::setenv("ORMELLE_TESTE_VERSAO_ORT", v, 1);
      falhas += igual(erro_de(carregar_onnx(p)), versao_recusada(p, v));
    }
    ::setenv("ORMELLE_TESTE_VERSAO_ORT", "1.\xff.0", 1);
    // With byte \xff in the minor part, the version is not quoted back; the loader reports a
    // malformed string instead.
    falhas += igual(erro_de(carregar_onnx(p)),
                    nao_carregou(p, "`OrtGetApiBase.GetVersionString` returned a malformed string"));
    return falhas;
  });
}

TEST(CarregarOnnx, VersoesAceitasSeguemAtePedirAApi22) {
  // The stand-in offers no API table: reaching that step shows the version passed.
  for (const char* v : {"1.22.0", "1.23.1", "1.+22.0", "0.22", "9.100.3"}) {
    SCOPED_TRACE(v);
    em_processo_novo([v] {
      const fs::path p = falso("libort_versao.so");
      ::setenv("ORMELLE_TESTE_VERSAO_ORT", v, 1);
      return igual(erro_de(carregar_onnx(p)), nao_carregou(p, "`OrtApiBase.GetApi(22)` returned no table"));
    });
  }
}

TEST(CarregarOnnx, CaminhoRelativoPrimeiroNaPastaDoExecutavel) {
  const nucleo::teste::Temporaria t("ormelle-carga");
  em_processo_novo([&] {
    // Moving into the temporary folder makes both relative names below resolve inside it.
    if (::chdir(t.caminho().c_str()) != 0) return std::string("chdir");
    // Not beside the executable: used as it stands, against the current folder.
    fs::create_directories("sub");
    std::ofstream("sub/lixo.so") << "lixo";
    ::dlerror();
    if (::dlopen("sub/lixo.so", RTLD_NOW)) return std::string("sub/lixo.so carregou");
    const std::string sistema = ::dlerror();
    const std::string falhas = igual(erro_de(carregar_onnx("sub/lixo.so")),
                                     nao_carregou("sub/lixo.so", "failed to load from `sub/lixo.so`: " + sistema));
    // Beside the executable: that file wins over the one in the current folder.
    std::ofstream("libonnxruntime.so") << "lixo";
    auto r = carregar_onnx("libonnxruntime.so");
    if (!r) return falhas + "não carregou a da pasta do executável: " + r.error();
    // A junk libonnxruntime.so sits in the current folder, yet the load must succeed. That can
    // only happen if the relative name was first resolved to the real library beside the
    // executable.
    return falhas;
  });
}

}  // namespace
}  // namespace restauro
