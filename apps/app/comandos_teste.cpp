/*
 * Drives despachar_comando through the test helpers and checks both the answers and what each call
 * left behind. The tests cover exact name matching, the rejection text for every kind of
 * undecodable argument, and the engine commands against a test catalogue in a temporary folder.
 * For the long commands, arguments are decoded in their task, and rejections arrive as an error
 * object rather than a plain string. The Modelos fixture builds a catalogue with its models on
 * disk, so removals and failures can be checked against the folder itself.
 */
#include "comandos.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "teste/app_comandos.hpp"
#include "nucleo/idioma.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using teste::Chamador;
using teste::Pasta;
using teste::RespostaTeste;
using ::testing::ElementsAre;

TEST(Despacho, NomesSaoComparadosExatamente) {
  auto estado = criar_estado(restauro::Motor{});
  auto eventos = std::make_shared<teste::EventosTeste>();
  // Each name differs from a real command only by case, surrounding whitespace, a trailing
  // character, a missing letter ("limpa") or being empty. Every one must return false and leave
  // the reply unanswered.
  for (const char* nome : {"Sobre", "sobre ", " sobre", "SOBRE", "", "restaurar_", "previa\n", "limpa"}) {
    auto r = std::make_shared<RespostaTeste>();
    EXPECT_FALSE(despachar_comando(estado, Chamada{nome, "{}", r}, eventos)) << '"' << nome << '"';
    EXPECT_EQ(r->respostas(), 0) << nome;
  }
  // The cancel flag is still clear, so no command body ran for any near-miss name.
  EXPECT_FALSE(estado->parar->load());
}

TEST(Despacho, ArgumentosQueNaoSeLeem) {
  Pasta p;
  Chamador c{criar_estado(restauro::Motor{teste::catalogo_teste(p / "modelos", false), {}, true})};
  const std::string ajustes = R"("ajustes":{})";
  const struct {
    const char* comando;
    std::string args;
    const char* texto;
  } casos[] = {
      {"tirar_foto", R"({"indice":-1})",
       "invalid args `indice` for command `tirar_foto`: invalid value: integer `-1`, expected u64"},
      {"tirar_foto", R"({"indice":1.5})",
       "invalid args `indice` for command `tirar_foto`: invalid type: floating point `1.5`, expected u64"},
      {"tirar_foto", R"({"indice":2.0})",
       "invalid args `indice` for command `tirar_foto`: invalid type: floating point `2`, expected u64"},
      {"tirar_foto", R"({"indice":"2"})",
       "invalid args `indice` for command `tirar_foto`: invalid type: string \"2\", expected u64"},
      {"tirar_foto", R"({"indice":null})",
       "invalid args `indice` for command `tirar_foto`: invalid type: null, expected u64"},
      {"tirar_foto", R"({"Indice":0})",
       "invalid args `indice` for command `tirar_foto`: command tirar_foto missing required key indice"},
      {"tirar_foto", "[0]",
       "invalid args `indice` for command `tirar_foto`: command tirar_foto missing required key indice"},
      {"remover_modelos", R"({"ferramenta":"Colorir"})",
       "invalid args `ferramenta` for command `remover_modelos`: unknown variant `Colorir`, expected one of `riscos`, `rostos`, `colorir`, `ampliar`"},
      {"remover_modelos", R"({"ferramenta":7})",
       "invalid args `ferramenta` for command `remover_modelos`: invalid type: integer `7`, expected enum Ferramenta"},
      {"adicionar_fotos", R"({"origens":"a.jpg"})",
       "invalid args `origens` for command `adicionar_fotos`: invalid type: string \"a.jpg\", expected a sequence"},
      {"adicionar_fotos", R"({"origens":["a.jpg",1]})",
       "invalid args `origens` for command `adicionar_fotos`: invalid type: integer `1`, expected a string"},
      // No system path holds a NUL: the system would read the text only up to it.
      {"adicionar_fotos", R"({"origens":["a.jpg","/f/pasta\u0000x.jpg"]})",
       "invalid args `origens` for command `adicionar_fotos`: a path cannot hold a NUL character"},
      {"abrir", R"({"caminho":"/tmp/pasta\u0000/../../segredo"})",
       "invalid args `caminho` for command `abrir`: a path cannot hold a NUL character"},
      {"definir_idioma", R"({"codigo":null})",
       "invalid args `codigo` for command `definir_idioma`: invalid type: null, expected a string"},
      {"abrir", R"({"camino":"/"})",
       "invalid args `caminho` for command `abrir`: command abrir missing required key caminho"},
      {"abrir", R"({"caminho":["/"]})",
       "invalid args `caminho` for command `abrir`: invalid type: sequence, expected a string"},
      // The long commands decode in their task, with the same texts.
      {"miniatura", R"({"indice":true})",
       "invalid args `indice` for command `miniatura`: invalid type: boolean `true`, expected u64"},
      {"previa", R"({"indice":0})",
       "invalid args `ajustes` for command `previa`: command previa missing required key ajustes"},
      {"previa", R"({"indice":0,"ajustes":null})",
       "invalid args `ajustes` for command `previa`: invalid type: null, expected struct Ajustes"},
      {"previa", R"({"indice":-3,"ajustes":null})",
       "invalid args `indice` for command `previa`: invalid value: integer `-3`, expected u64"},
      {"previa", R"({"indice":0,"ajustes":{"ampliar":2.0}})",
       "invalid args `ajustes` for command `previa`: invalid type: floating point `2`, expected u32"},
      {"restaurar", R"({"ajustes":{},"porFoto":[],"png":1})",
       "invalid args `destino` for command `restaurar`: command restaurar missing required key destino"},
      {"restaurar", R"({"destino":"/x",)" + ajustes + R"(,"porFoto":[],"png":1})",
       "invalid args `png` for command `restaurar`: invalid type: integer `1`, expected a boolean"},
      {"restaurar", R"({"destino":"/x",)" + ajustes + R"(,"porFoto":[[1]],"png":true})",
       "invalid args `porFoto` for command `restaurar`: invalid length 1, expected a tuple of size 2"},
      {"restaurar", R"({"destino":"/x",)" + ajustes + R"(,"porFoto":[[-1,{}]],"png":true})",
       "invalid args `porFoto` for command `restaurar`: invalid value: integer `-1`, expected u64"},
      {"restaurar", R"({"destino":"/x",)" + ajustes + R"(,"porFoto":[[0,[1]]],"png":true})",
       "invalid args `porFoto` for command `restaurar`: invalid type: integer `1`, expected a boolean"},
      {"restaurar", R"({"destino":"/x",)" + ajustes + R"(,"porFoto":{},"png":true})",
       "invalid args `porFoto` for command `restaurar`: invalid type: map, expected a sequence"},
      {"baixar_modelos", R"({"ferramentas":["riscos","x"]})",
       "invalid args `ferramentas` for command `baixar_modelos`: unknown variant `x`, expected one of `riscos`, `rostos`, `colorir`, `ampliar`"},
      {"baixar_modelos", R"({"ferramentas":"riscos"})",
       "invalid args `ferramentas` for command `baixar_modelos`: invalid type: string \"riscos\", expected a sequence"},
  };
  // One photo is added and the cancel flag is set first. The checks after the loop can then show
  // that no failed call changed either of them.
  teste::gravar(p / "a.jpg", "x");
  c.responder("adicionar_fotos", nlohmann::json{{"origens", {(p / "a.jpg").native()}}}.dump());
  c.estado->parar->store(true);
  // The engine is held meanwhile: a call that failed to decode never waits for it.
  auto motor = c.estado->motor->travar();
  // Every case must be answered even while the engine lock is held. A rejection must come back,
  // and its value must be exactly the expected text.
  for (const auto& caso : casos) {
    auto r = c.chamar(caso.comando, caso.args);
    ASSERT_TRUE(r->esperar()) << caso.comando << ' ' << caso.args;
    EXPECT_FALSE(r->resolvida()) << caso.args;
    EXPECT_EQ(r->valor(), caso.texto) << caso.args;
  }
  motor.soltar();
  // Nothing changed: not the list, not the cancel flag, not the models folder.
  EXPECT_EQ(c.responder("adicionar_fotos", R"({"origens":[]})")->valor().size(), 1u);
  EXPECT_TRUE(c.estado->parar->load());
  // The models folder still does not exist, so no baixar_modelos case got as far as a download.
  EXPECT_FALSE(fs::exists(p / "modelos"));
}

TEST(Despacho, DestinoComNulERejeitadoComoErroDoComando) {
  Pasta p;
  Chamador c{criar_estado(restauro::Motor{teste::catalogo_teste(p / "modelos", false), {}, true})};
  teste::gravar(p / "a.jpg", "x");
  c.responder("adicionar_fotos", nlohmann::json{{"origens", {(p / "a.jpg").native()}}}.dump());
  // Three placements of the NUL: at the end of a real folder, alone, and in the middle before
  // "/x".
  for (const std::string& destino : {p.caminho().native() + std::string(1, '\0'), std::string("\0", 1),
                                     p.caminho().native() + std::string("\0/x", 3)}) {
    auto r = c.responder("restaurar", nlohmann::json{{"destino", destino},
                                                     {"ajustes", nlohmann::json::object()},
                                                     {"porFoto", nlohmann::json::array()},
                                                     {"png", false}}
                                          .dump());
    EXPECT_FALSE(r->resolvida());
    // The long command rejects with an error object whose codigo is "outro" and whose ferramenta
    // is null. Short commands reject with a bare JSON string instead.
    EXPECT_EQ(r->json(), R"({"codigo":"outro","ferramenta":null,"mensagem":"invalid args `destino` for command )"
                         R"(`restaurar`: a path cannot hold a NUL character"})");
  }
  // Nothing was written, and the engine answers at once.
  std::vector<std::string> nomes;
  // Only the source photo is in the folder, so none of the three destinations received any output.
  for (const auto& e : fs::directory_iterator(p.caminho())) nomes.push_back(e.path().filename());
  EXPECT_THAT(nomes, ::testing::ElementsAre("a.jpg"));
  EXPECT_TRUE(c.responder("modelos")->resolvida());
  EXPECT_EQ(c.responder("cancelar")->json(), "null");
}

TEST(Despacho, ChavesAMaisSaoIgnoradas) {
  Chamador c{criar_estado(restauro::Motor{})};
  // With no photos added, removing index 0 still resolves, with an empty list. The unknown keys,
  // one of them named like a field of the state, are not read at all.
  auto r = c.responder("tirar_foto", R"({"indice":0,"extra":[1,2],"estado":null})");
  EXPECT_TRUE(r->resolvida());
  EXPECT_EQ(r->json(), "[]");
  EXPECT_EQ(c.responder("cancelar", R"({"x":1})")->json(), "null");
}

TEST(Despacho, CancelarSoLigaOSinal) {
  Chamador c{criar_estado(restauro::Motor{})};
  // The cancel command resolves with null and sets the shared flag.
  auto r = c.responder("cancelar");
  EXPECT_TRUE(r->resolvida());
  EXPECT_EQ(r->json(), "null");
  EXPECT_TRUE(c.estado->parar->load());
  // A second cancel, with the flag already set, answers the same way.
  EXPECT_EQ(c.responder("cancelar")->json(), "null");
}

TEST(Despacho, DefinirIdioma) {
  Chamador c{criar_estado(restauro::Motor{})};
  const struct {
    const char* tag;
    const char* codigo;
  } casos[] = {{"ja-JP", "ja"}, {"", "pt-BR"}, {"PT_ao", "pt-PT"}, {"xx", "en"}, {"ar-EG", "ar"}};
  for (const auto& caso : casos) {
    auto r = c.responder("definir_idioma", nlohmann::json{{"codigo", caso.tag}}.dump());
    EXPECT_TRUE(r->resolvida());
    EXPECT_EQ(r->json(), fmt::format("\"{}\"", caso.codigo)) << caso.tag;
    EXPECT_EQ(nucleo::idioma_atual(), caso.codigo);
  }
  // Restores English so that later tests do not run under the last case's language.
  nucleo::escolher_idioma("en");
}

class Modelos : public ::testing::Test {
 protected:
  // Declared before c, because members are built in declaration order and c's catalogue lives
  // under p.
  Pasta p;
  Chamador c{criar_estado(restauro::Motor{teste::catalogo_teste(p / "modelos", true), {}, true})};
};

TEST_F(Modelos, SituacaoDasQuatroFerramentas) {
  auto r = c.responder("modelos");
  ASSERT_TRUE(r->resolvida());
  const auto v = r->valor();
  ASSERT_EQ(v.size(), 4u);
  std::vector<std::string> ferramentas;
  for (const auto& s : v) {
    ferramentas.push_back(s["ferramenta"]);
    EXPECT_TRUE(s["instalado"]);
    EXPECT_EQ(s["bytes_faltando"], 0);
    EXPECT_GT(s["bytes_total"], 0);
  }
  EXPECT_THAT(ferramentas, ElementsAre("riscos", "rostos", "colorir", "ampliar"));
  // Checks the raw text as well, because the keys must come out in this order.
  EXPECT_TRUE(r->json().starts_with(R"([{"ferramenta":"riscos","instalado":true,"bytes_faltando":0,"bytes_total":)"));
}

TEST_F(Modelos, RemoverRostos) {
  auto r = c.responder("remover_modelos", R"({"ferramenta":"rostos"})");
  ASSERT_TRUE(r->resolvida()) << r->json();
  const auto v = r->valor();
  EXPECT_TRUE(v[0]["instalado"]);
  EXPECT_FALSE(v[1]["instalado"]);
  EXPECT_EQ(v[1]["bytes_faltando"], v[1]["bytes_total"]);
  // Removing rostos deletes both of its model folders and leaves lama-big in place.
  EXPECT_FALSE(fs::exists(p / "modelos" / "gfpgan-1.4"));
  EXPECT_FALSE(fs::exists(p / "modelos" / "yunet-2023mar"));
  EXPECT_TRUE(fs::exists(p / "modelos" / "lama-big"));
  // The object form of a tool name is read too.
  EXPECT_TRUE(c.responder("remover_modelos", R"({"ferramenta":{"ampliar":null}})")->resolvida());
  EXPECT_FALSE(fs::exists(p / "modelos" / "realesrgan-x4plus"));
}

TEST_F(Modelos, RemocaoQueFalhaDaOTextoDoSistema) {
  // A file where the model's folder should be cannot be deleted as a folder.
  fs::remove_all(p / "modelos" / "ddcolor-tiny");
  teste::gravar(p / "modelos" / "ddcolor-tiny", "x");
  auto r = c.responder("remover_modelos", R"({"ferramenta":"colorir"})");
  EXPECT_FALSE(r->resolvida());
  // The rejection is the system's own text, ending in "(os error N)".
  EXPECT_THAT(r->valor().get<std::string>(), ::testing::MatchesRegex(".* \\(os error [0-9]+\\)"));
}

TEST_F(Modelos, MotorEnvenenado) {
  // Poisons the engine lock. Both engine commands must then reject with the poisoned-lock text
  // instead of running.
  teste::envenenar(*c.estado->motor);
  for (const auto& [comando, args] : std::vector<std::pair<std::string, std::string>>{
           {"modelos", "{}"}, {"remover_modelos", R"({"ferramenta":"riscos"})"}}) {
    auto r = c.responder(comando, args);
    EXPECT_FALSE(r->resolvida());
    EXPECT_EQ(r->json(), "\"poisoned lock: another task failed inside\"") << comando;
  }
  // The riscos model is still on disk, so the removal did not run.
  EXPECT_TRUE(fs::exists(p / "modelos" / "lama-big"));
  // The list's lock is a lock of its own.
  EXPECT_TRUE(c.responder("tirar_foto", R"({"indice":0})")->resolvida());
}

}  // namespace
}  // namespace app
