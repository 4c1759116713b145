/*
 * Tests for the JSON writers and readers of registros.hpp. Most cases compare the whole output
 * string, so the key order, the lack of spaces and the escaping are all pinned along with the
 * values. The readers are checked both ways: the forms of page input they accept, with the values
 * they yield, and the inputs they reject. The error mapping and the photo listing are checked
 * through their fields and their written JSON.
 */
#include "registros.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "teste/temporaria.hpp"

namespace {

using app::ler_ajustes;
using app::ler_ferramenta;
using nlohmann::json;
using restauro::Ferramenta;

// Integral values keep a ".0". The switch to exponent form falls between 1e-6 (plain) and 1e-7
// ("1e-7"), and between 1e12 (plain) and 1e13 ("1e+13"). Negative zero keeps its sign.
TEST(Fracao, TextoMaisCurtoQueReleOMesmoFloat) {
  const struct {
    float x;
    const char* esperado;
  } casos[] = {
      {0.0f, "0.0"},       {1.0f, "1.0"},         {0.5f, "0.5"},       {0.25f, "0.25"},  {1.0f / 3.0f, "0.33333334"},
      {1e-6f, "0.000001"}, {1e-7f, "1e-7"},       {2.5e-7f, "2.5e-7"}, {1e13f, "1e+13"}, {1e12f, "1000000000000.0"},
      {-0.5f, "-0.5"},     {123.456f, "123.456"}, {-0.0f, "-0.0"},
  };
  for (const auto& c : casos) EXPECT_EQ(app::texto_fracao(c.x), c.esperado) << c.x;
  // NaN and infinity have no JSON number, so both are written as null.
  EXPECT_EQ(app::texto_fracao(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(app::texto_fracao(std::numeric_limits<float>::infinity()), "null");
}

TEST(Fracao, TextosLidosDeVoltaDaoOMesmoFloat) {
  // The extremes include the smallest normal float and the largest finite float; each text must
  // parse back through strtof to the identical value.
  for (float x : {0.1f, 0.7f, 3.14159f, 1e-5f, 6.02e23f, 1.17549435e-38f, 3.40282347e38f}) {
    const std::string t = app::texto_fracao(x);
    EXPECT_EQ(std::strtof(t.c_str(), nullptr), x) << t;
  }
}

TEST(TextoJson, EscapaSoAspasBarraEControles) {
  std::string out;
  // 17 bytes in all: 15 single-byte characters plus the two UTF-8 bytes of é.
  app::escrever_texto(out, std::string("a\"b\\c/d\x7f\b\t\n\f\r\x01\x1f"
                                       "é",
                                       17));
  EXPECT_EQ(out, "\"a\\\"b\\\\c/d\x7f\\b\\t\\n\\f\\r\\u0001\\u001fé\"");
}

// Both an object keyed by field name and a positional array are read. Absent keys and a short
// array keep the defaults, and an unknown key such as "cor" is ignored. Integers and exponent
// forms such as 1 or 2e0 are taken for float fields.
TEST(LerAjustes, AceitaAsFormas) {
  const restauro::Ajustes padrao;
  struct Caso {
    const char* json;
    restauro::Ajustes esperado;
  };
  restauro::Ajustes so_borda = padrao;
  so_borda.recortar_borda = false;
  restauro::Ajustes desbotado1 = padrao;
  desbotado1.desbotado = 1.0f;
  restauro::Ajustes ampliar4 = padrao;
  ampliar4.ampliar = 4;
  // Aggregate order here must match the positional array order of the JSON case below it:
  // recortar_borda, desbotado, riscos, rostos, forca_rostos, colorir, intensidade_cor, tirar_tom,
  // ampliar.
  restauro::Ajustes completo{false, 0.25f, false, false, 0.5f, true, 2.0f, true, 2};
  const Caso casos[] = {
      {"{}", padrao},
      {"[]", padrao},
      {R"({"cor": 3})", padrao},
      {"[false]", so_borda},
      {R"({"desbotado": 1})", desbotado1},
      {R"({"ampliar": 4})", ampliar4},
      {R"([false, 0.25, false, false, 0.5, true, 2, true, 2])", completo},
      {R"({"recortar_borda":false,"desbotado":0.25,"riscos":false,"rostos":false,"forca_rostos":0.5,"colorir":true,"intensidade_cor":2e0,"tirar_tom":true,"ampliar":2})",
       completo},
  };
  // Fields are compared one by one, so each failure names both the field and the input JSON.
  for (const auto& c : casos) {
    const auto r = ler_ajustes(json::parse(c.json));
    ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error();
    const auto& a = *r;
    const auto& e = c.esperado;
    EXPECT_EQ(a.recortar_borda, e.recortar_borda) << c.json;
    EXPECT_EQ(a.desbotado, e.desbotado) << c.json;
    EXPECT_EQ(a.riscos, e.riscos) << c.json;
    EXPECT_EQ(a.rostos, e.rostos) << c.json;
    EXPECT_EQ(a.forca_rostos, e.forca_rostos) << c.json;
    EXPECT_EQ(a.colorir, e.colorir) << c.json;
    EXPECT_EQ(a.intensidade_cor, e.intensidade_cor) << c.json;
    EXPECT_EQ(a.tirar_tom, e.tirar_tom) << c.json;
    EXPECT_EQ(a.ampliar, e.ampliar) << c.json;
  }
}

// Defaults from an empty object; the floats compare exactly because they come from the same
// literals.
TEST(LerAjustes, PadroesSaoOsDaPagina) {
  const auto a = *ler_ajustes(json::object());
  EXPECT_TRUE(a.recortar_borda);
  EXPECT_EQ(a.desbotado, 0.8f);
  EXPECT_TRUE(a.riscos);
  EXPECT_TRUE(a.rostos);
  EXPECT_EQ(a.forca_rostos, 0.8f);
  EXPECT_FALSE(a.colorir);
  EXPECT_EQ(a.intensidade_cor, 1.0f);
  EXPECT_FALSE(a.tirar_tom);
  EXPECT_EQ(a.ampliar, 1u);
}

TEST(LerAjustes, RecusaTiposErrados) {
  // Each case is rejected for one reason. ampliar takes only unsigned integers below 2^32, so 2.0,
  // -1 and 2^32 all fail. A bool field refuses 1 and "true", and a float field refuses a string.
  // Ten array elements are one more than there are fields, and the scalars are neither object nor
  // array. "[0]" fails because 0 is not a bool.
  const char* casos[] = {
      R"({"ampliar": 2.0})",
      R"({"ampliar": -1})",
      R"({"ampliar": 4294967296})",
      R"({"riscos": 1})",
      R"({"riscos": "true"})",
      R"({"desbotado": "0.5"})",
      "[1,2,3,4,5,6,7,8,9,10]",
      "null",
      "true",
      "3",
      R"("ajustes")",
      "[0]",
  };
  for (const char* c : casos) EXPECT_FALSE(ler_ajustes(json::parse(c)).has_value()) << c;
  // The rejection text names the target type.
  EXPECT_NE(ler_ajustes(json(nullptr)).error().find("struct Ajustes"), std::string::npos);
  // 4294967295 (2^32 - 1) is the largest ampliar accepted.
  EXPECT_TRUE(ler_ajustes(json::parse(R"({"ampliar": 4294967295})")).has_value());
}

// A tool is read from its exact lowercase name, or from an object holding exactly one tool key
// whose value is null. Wrong case, zero or two keys, a non-null value, null, a number and an array
// are all refused.
TEST(LerFerramenta, FormasAceitasERecusadas) {
  EXPECT_EQ(*ler_ferramenta(json("colorir")), Ferramenta::colorir);
  EXPECT_EQ(*ler_ferramenta(json::parse(R"({"ampliar": null})")), Ferramenta::ampliar);
  for (const char* c : {R"("Colorir")", "{}", R"({"riscos": null, "rostos": null})", R"({"ampliar": 1})", "null", "0",
                        "[\"riscos\"]"})
    EXPECT_FALSE(ler_ferramenta(json::parse(c)).has_value()) << c;
  // The rejection quotes the received value and lists the four valid tool names.
  const std::string erro = ler_ferramenta(json("Colorir")).error();
  for (const char* nome : {"Colorir", "riscos", "rostos", "colorir", "ampliar"})
    EXPECT_NE(erro.find(nome), std::string::npos) << erro;
}

TEST(ErroComando, CodigosEOrdemDasChaves) {
  using E = restauro::ErroRestauro;
  // Only the prefix is pinned, through rfind at position 0, because the message text for a missing
  // model is not fixed here.
  const auto falta = app::erro_do_motor(E{E::FaltaModelo{Ferramenta::rostos}});
  const std::string t = app::escrever_erro_comando(falta);
  EXPECT_EQ(t.rfind(R"({"codigo":"falta_modelo","ferramenta":"rostos","mensagem":")", 0), 0u) << t;

  // An empty Cancelado falls back to the message "cancelado", with ferramenta written as null.
  EXPECT_EQ(app::escrever_erro_comando(app::erro_do_motor(E{E::Cancelado{}})),
            R"({"codigo":"cancelado","ferramenta":null,"mensagem":"cancelado"})");
  // A batch cancelled midway tells what it saved.
  const auto parcial = app::erro_do_motor(E{E::Cancelado{"1 photo was saved in /d."}});
  EXPECT_EQ(parcial.codigo, "cancelado");
  EXPECT_EQ(parcial.mensagem, "1 photo was saved in /d.");
  EXPECT_EQ(app::erro_do_motor(E{E::Ia{"x"}}).codigo, "ia");
  // Photo, write and model errors all map to "outro" with no tool, and their text passes through
  // as the message.
  for (const E& e : {E{E::Foto{"f"}}, E{E::Gravar{"g"}}, E{E::Modelo{"m"}}}) {
    const auto c = app::erro_do_motor(e);
    EXPECT_EQ(c.codigo, "outro");
    EXPECT_FALSE(c.ferramenta.has_value());
  }
  EXPECT_EQ(app::erro_do_motor(E{E::Gravar{"disco cheio"}}).mensagem, "disco cheio");
  EXPECT_EQ(app::escrever_erro_comando(app::erro_trava_envenenada()),
            R"({"codigo":"outro","ferramenta":null,"mensagem":"poisoned lock: another task failed inside"})");
}

TEST(ListarFotos, NomesTamanhosEArquivosQueSumiram) {
  namespace fs = std::filesystem;
  const nucleo::teste::Temporaria temporaria("ormelle-fotos");
  const fs::path& pasta = temporaria.caminho();
  { std::ofstream(pasta / "a.jpg") << "12345"; }
  std::string invalido = "b\xff.jpg";
  const std::vector<fs::path> lista = {pasta / "a.jpg", pasta / "sumiu.png", pasta / invalido, "/", pasta / ".."};
  // One Foto per input path, in input order, even for paths that do not exist.
  const auto fotos = app::listar_fotos(lista);
  ASSERT_EQ(fotos.size(), 5u);
  EXPECT_EQ(fotos[0].nome, "a.jpg");
  EXPECT_EQ(fotos[0].bytes, 5u);
  EXPECT_EQ(fotos[1].indice, 1u);
  // A vanished file still gets its position as indice, with 0 bytes.
  EXPECT_EQ(fotos[1].bytes, 0u);
  // The 0xFF byte, invalid in UTF-8, becomes U+FFFD (EF BF BD).
  EXPECT_EQ(fotos[2].nome, "b\xEF\xBF\xBD.jpg");
  // "/" and a path ending in ".." both yield an empty name.
  EXPECT_EQ(fotos[3].nome, "");
  EXPECT_EQ(fotos[4].nome, "");
  // Photo keys are written in the order indice, nome, caminho, bytes.
  EXPECT_EQ(app::escrever_fotos({fotos[0]}),
            R"([{"indice":0,"nome":"a.jpg","caminho":")" + (pasta / "a.jpg").string() + R"(","bytes":5}])");
}

}  // namespace

namespace {

TEST(UrlJpeg, PrefixoEPreenchimento) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* url;
  } casos[] = {
      {{}, "data:image/jpeg;base64,"},
      {{0xFF}, "data:image/jpeg;base64,/w=="},
      {{0xFF, 0xD8}, "data:image/jpeg;base64,/9g="},
      {{0xFF, 0xD8, 0xFB}, "data:image/jpeg;base64,/9j7"},
  };
  for (const auto& c : casos) EXPECT_EQ(app::url_jpeg(c.bytes), c.url);
}

TEST(Registros, SituacoesEmOrdemDeChaves) {
  restauro::SituacaoFerramenta s;
  s.ferramenta = restauro::Ferramenta::rostos;
  s.instalado = false;
  s.bytes_faltando = 10;
  s.bytes_total = 30;
  s.modelos = {"Detector", "Restaurador"};
  s.licencas = {"Detector (MIT)", "Restaurador (\"Apache\")"};
  // A default SituacaoFerramenta is written as tool "riscos", not installed, with zero sizes and
  // empty arrays. Quotes inside a licence text are escaped.
  EXPECT_EQ(
      app::escrever_situacoes({s, {}}),
      R"([{"ferramenta":"rostos","instalado":false,"bytes_faltando":10,"bytes_total":30,)"
      R"j("modelos":["Detector","Restaurador"],"licencas":["Detector (MIT)","Restaurador (\"Apache\")"]},)j"
      R"({"ferramenta":"riscos","instalado":false,"bytes_faltando":0,"bytes_total":0,"modelos":[],"licencas":[]}])");
}

TEST(Registros, ItensDoLoteComNulosNoLugar) {
  restauro::ResultadoLote lote;
  lote.pasta = "/d/Restored photos";
  lote.relatorio = "/d/Restored photos/report.html";
  lote.restauradas = 1;
  lote.com_erro = 1;
  restauro::ItemLote feito;
  feito.original = "/f/a.jpg";
  feito.sha256_original = std::string(64, 'a');
  feito.saida = "/d/Restored photos/a.jpg";
  feito.antes = {40, 30};
  feito.depois = restauro::Tamanho{80, 60};
  // For a step, the first constructor argument is written as "texto", the second as "id" and the
  // third as "ia"; the fourth is not written.
  feito.passos = {restauro::Passo{"Border trimmed", "borda", false, true},
                  restauro::Passo{"Upscaled", "ampliar", true, true}};
  feito.avisos = {"aviso"};
  feito.rostos = 2;
  restauro::ItemLote falhou;
  falhou.original = "/f/b.jpg";
  falhou.erro = "could not open";
  falhou.original_falhou = true;
  lote.itens = {feito, falhou};
  // A failed item keeps every key. saida and depois become null, the empty sha256 becomes "", and
  // antes becomes [0,0]. "mudaram" holds only /f/b.jpg, the item with original_falhou set.
  EXPECT_EQ(
      app::escrever_resultado_lote(lote),
      R"({"pasta":"/d/Restored photos","relatorio":"/d/Restored photos/report.html","restauradas":1,"com_erro":1,"itens":[)"
      R"({"original":"/f/a.jpg","sha256_original":")" +
          std::string(64, 'a') +
          R"(","saida":"/d/Restored photos/a.jpg","antes":[40,30],"depois":[80,60],)"
          R"("passos":[{"id":"borda","texto":"Border trimmed","ia":false},{"id":"ampliar","texto":"Upscaled","ia":true}],)"
          R"("avisos":["aviso"],"rostos":2,"erro":null},)"
          R"({"original":"/f/b.jpg","sha256_original":"","saida":null,"antes":[0,0],"depois":null,)"
          R"("passos":[],"avisos":[],"rostos":0,"erro":"could not open"}],"mudaram":["/f/b.jpg"]})");
}

TEST(Registros, PreviaEmOrdemDeChaves) {
  app::ResultadoPrevia p;
  p.antes = "data:image/jpeg;base64,AA==";
  p.depois = "data:image/jpeg;base64,AQ==";
  p.passos = {restauro::Passo{"Faces", "rostos", true, false}};
  p.monocromatica = true;
  p.rostos = 0;
  // Preview steps carry only texto and ia, with no id. An empty avisos is written as [].
  EXPECT_EQ(app::escrever_previa(p),
            R"({"antes":"data:image/jpeg;base64,AA==","depois":"data:image/jpeg;base64,AQ==",)"
            R"("passos":[{"texto":"Faces","ia":true}],"avisos":[],"monocromatica":true,"rostos":0})");
  // The OS message for code 2, followed by the code in parentheses.
  EXPECT_EQ(app::texto_erro_es(nucleo::ErroIo{2}), "No such file or directory (os error 2)");
}

}  // namespace
