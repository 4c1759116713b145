// The batch: outputs, names, journal, progress, the ways it ends, and that the
// originals and their folders are left exactly as they were.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "nucleo/frases.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/idioma.hpp"
#include "teste/isolado.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/paralelo.hpp"
#include "teste/falta_memoria.hpp"
#include "restauro/lote.hpp"
#include "teste/redes_falsas.hpp"
#include "teste/processo.hpp"

namespace restauro {
namespace {

using teste::colorida;
using teste::ids;
using teste::nada;
using teste::PastaModelos;
using teste::rampa;
namespace fs = std::filesystem;

std::vector<std::uint8_t> ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void escrever(const fs::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void escrever(const fs::path& p, std::string_view texto) {
  escrever(p, std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
}

// Everything under a folder: each entry's kind, and a file's bytes.
using Retrato = std::map<std::string, std::vector<std::uint8_t>>;
Retrato retratar(const fs::path& pasta) {
  Retrato r;
  for (const auto& e : fs::recursive_directory_iterator(pasta)) {
    const std::string rel = fs::relative(e.path(), pasta).string();
    if (e.is_symlink())
      r[rel + " ->"] = {};
    else if (e.is_directory())
      r[rel + "/"] = {};
    else
      r[rel] = ler(e.path());
  }
  return r;
}

std::vector<std::string> nomes_em(const fs::path& pasta) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(pasta)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

std::string texto_de(const ProgressoLote& p) {
  return "{" + p.atual + ", " + std::to_string(p.feitos) + ", " + std::to_string(p.total) + ", " +
         std::to_string(p.fracao) + ", " + std::string(texto_etapa(p.etapa)) + "}";
}

class Lote : public ::testing::Test {
 protected:
  void SetUp() override {
    nucleo::escolher_idioma("en");
    fotos = teste::pasta_temporaria("ormelle-fotos");
    destino = teste::pasta_temporaria("ormelle-destino");
    pedido.destino = destino;
    pedido.ajustes = nada();
    pedido.ajustes.desbotado = 1.0f;
    pedido.versao = "0.1.1";
  }
  void TearDown() override {
    // The originals' folder is exactly as the test left it before the batch.
    if (antes_do_lote) {
      EXPECT_EQ(retratar(fotos), *antes_do_lote);
    }
    nucleo::escolher_idioma("pt-BR");
    std::error_code ec;
    fs::remove_all(fotos, ec);
    fs::remove_all(destino, ec);
  }

  fs::path foto(const std::string& nome, const Imagem& img = rampa(90, 60),
                const std::optional<DataHora>& data = std::nullopt) {
    const fs::path p = fotos / nome;
    fs::create_directories(p.parent_path());
    escrever(p, *gravar_jpeg(img, 90, std::nullopt, data));
    pedido.fotos.push_back(p);
    return p;
  }

  std::expected<ResultadoLote, ErroRestauro> rodar(bool parado = false) {
    antes_do_lote = retratar(fotos);
    parar.store(parado);
    return restaurar_lote(motor, pedido, diario, parar,
                          [this](ProgressoLote p) { progresso.push_back(std::move(p)); });
  }

  fs::path saida() const { return destino / "Restored photos"; }

  // A fresh batch of a.jpg then b.jpg in which another program does `mexer`
  // to a.jpg's original (its path) when photo `em` reaches `etapa`.
  std::expected<ResultadoLote, ErroRestauro> rodar_mexendo(const std::function<void(const fs::path&)>& mexer,
                                                           std::string_view em, Etapa etapa) {
    fs::remove_all(saida());
    pedido.fotos.clear();
    diario = {};
    const fs::path a = foto("a.jpg");
    foto("b.jpg");
    return restaurar_lote(motor, pedido, diario, parar, [&](ProgressoLote p) {
      if (p.atual == em && p.etapa == etapa) mexer(a);
    });
  }
  // Restores photos whose names FAT, exFAT or Windows would refuse, take for
  // one another, or find too long once the words are added, twice into the
  // same folder. Every photo must be restored under a name of its own, and
  // each item keep its original's real name. Returns what went wrong.
  std::string restaurar_nomes_dificeis();

  PastaModelos modelos;
  Motor motor = modelos.motor();
  fs::path fotos, destino;
  PedidoLote pedido;
  Diario diario;
  Parar parar{false};
  std::vector<ProgressoLote> progresso;
  std::optional<Retrato> antes_do_lote;
};

TEST_F(Lote, DuasFotosRestauradas) {
  const DataHora data{1931, 3, 2, 14, 5, 9};
  const fs::path a = foto("um.jpg", rampa(90, 60), data);
  const fs::path b = foto("dois.jpg", colorida(40, 70));
  auto r = rodar();
  ASSERT_TRUE(r.has_value()) << r.error().texto();

  std::vector<std::string> vistos;
  for (const auto& p : progresso) vistos.push_back(texto_de(p));
  const std::vector<std::string> esperados = {
      "{um.jpg, 0, 2, 0.000000, abrindo}",  "{um.jpg, 0, 2, 0.000000, cor}",
      "{um.jpg, 0, 2, 0.000000, gravando}", "{dois.jpg, 1, 2, 0.000000, abrindo}",
      "{dois.jpg, 1, 2, 0.000000, cor}",    "{dois.jpg, 1, 2, 0.000000, gravando}",
      "{, 2, 2, 1.000000, gravando}"};
  EXPECT_EQ(vistos, esperados);

  EXPECT_EQ(r->pasta, saida().string());
  EXPECT_EQ(r->relatorio, (saida() / "Report.html").string());
  EXPECT_EQ(r->restauradas, 2u);
  EXPECT_EQ(r->com_erro, 0u);
  ASSERT_EQ(r->itens.size(), 2u);
  const struct {
    fs::path original;
    const char* saida;
    Tamanho tamanho;
    const char* passo;
  } esperado[] = {{a, "um - restored.jpg", {90, 60}, "passo-contraste"},
                  {b, "dois - restored.jpg", {40, 70}, "passo-cor"}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const ItemLote& it = r->itens[k];
    EXPECT_EQ(it.original, esperado[k].original.string());
    EXPECT_EQ(it.sha256_original, *nucleo::sha256_arquivo(esperado[k].original));
    EXPECT_EQ(it.saida, (saida() / esperado[k].saida).string());
    EXPECT_EQ(it.erro, std::nullopt);
    EXPECT_EQ(it.antes, esperado[k].tamanho);
    EXPECT_EQ(it.depois, esperado[k].tamanho);
    ASSERT_EQ(it.passos.size(), 1u);
    EXPECT_EQ(it.passos[0].texto, nucleo::frase(esperado[k].passo));
    const auto aberta = abrir_foto(ler(*it.saida));
    ASSERT_TRUE(aberta.has_value());
    EXPECT_EQ(aberta->imagem.largura, esperado[k].tamanho.largura);
  }
  // The capture date goes along with the photo that had one.
  EXPECT_EQ(data_exif(ler(*r->itens[0].saida)), data);
  EXPECT_EQ(data_exif(ler(*r->itens[1].saida)), std::nullopt);

  ASSERT_EQ(diario.anotacoes.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const EntradaDiario& e = diario.anotacoes[k];
    EXPECT_EQ(e.tipo, 1);
    EXPECT_EQ(e.evento, "restaurada");
    EXPECT_EQ(e.texto, nucleo::frase("diario-restaurada", {{"foto", esperado[k].original.filename().string()},
                                                           {"arquivo", *r->itens[k].saida}}));
    EXPECT_EQ(e.detalhe, std::nullopt);
  }
  EXPECT_EQ(nomes_em(saida()),
            (std::vector<std::string>{"Report.html", "dois - restored.jpg", "relatorio.json", "um - restored.jpg"}));

  // The JSON report tells the same story as the result.
  const auto json = nlohmann::json::parse(ler(saida() / "relatorio.json"));
  EXPECT_EQ(json["pasta"], r->pasta);
  EXPECT_EQ(json["relatorio"], r->relatorio);
  EXPECT_EQ(json["restauradas"], 2);
  EXPECT_EQ(json["com_erro"], 0);
  ASSERT_EQ(json["itens"].size(), 2u);
  EXPECT_EQ(json["itens"][1]["saida"], *r->itens[1].saida);
  EXPECT_EQ(json["itens"][1]["passos"][0]["id"], "cor");
  // Both pictures of each photo are in the page.
  const std::vector<std::uint8_t> html = ler(saida() / "Report.html");
  const std::string pagina(html.begin(), html.end());
  std::size_t figuras = 0;
  for (std::size_t p = 0; (p = pagina.find("data:image/jpeg;base64,", p)) != std::string::npos; ++p) ++figuras;
  EXPECT_EQ(figuras, 4u);
}

// While a photo is worked on, the gate counts its path (its image, what the
// steps make beside it, its file) and gives it back after; with the PNG
// output the date is written too.
TEST_F(Lote, CaminhoDaFotoFicaReservadoNoPortao) {
  const DataHora data{1931, 3, 2, 14, 5, 9};
  foto("um.jpg", rampa(300, 200), data);
  pedido.png = true;
  pedido.ajustes.ampliar = 2;
  motor.sessoes.emplace("realesrgan-x4plus", std::make_unique<teste::RedeFalsa>([](const std::vector<Tensor>&) {
                          return teste::uma(teste::tensor({1, 3, 512, 512}, 0.5f));
                        }));
  const std::uint64_t esperado = memoria_do_caminho(300, 200, pedido.ajustes);
  EXPECT_GE(esperado, 300u * 200u * 12u * 5u);  // the photo and its upscaled image
  std::vector<std::uint64_t> reservas;
  antes_do_lote = retratar(fotos);
  auto r = restaurar_lote(motor, pedido, diario, parar, [&](ProgressoLote p) {
    if (p.etapa == Etapa::ampliar || p.etapa == Etapa::gravando) reservas.push_back(portao_aberturas().em_uso());
  });
  ASSERT_TRUE(r.has_value()) << r.error().texto();
  ASSERT_EQ(r->restauradas, 1u);
  ASSERT_FALSE(reservas.empty());
  reservas.pop_back();  // after the reports, once the photo is done
  for (std::uint64_t v : reservas) EXPECT_GE(v, esperado);
  EXPECT_EQ(portao_aberturas().em_uso(), 0u);
  EXPECT_EQ(data_exif(ler(*r->itens[0].saida)), data);
}

TEST_F(Lote, FigurasDoRelatorioTem360DeLadoMaior) {
  foto("grande.jpg", rampa(720, 400));
  foto("pequena.jpg", rampa(100, 50));
  auto r = rodar();
  ASSERT_TRUE(r.has_value());
  const std::string pagina = [&] {
    const auto b = ler(r->relatorio);
    return std::string(b.begin(), b.end());
  }();
  // Decode every embedded picture and check its size.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tamanhos;
  const std::string marca = "data:image/jpeg;base64,";
  for (std::size_t p = 0; (p = pagina.find(marca, p)) != std::string::npos;) {
    p += marca.size();
    const std::size_t fim = pagina.find('"', p);
    const std::string b64 = pagina.substr(p, fim - p);
    std::vector<std::uint8_t> bytes(b64.size());
    // OpenSSL-free decode: the alphabet is standard.
    auto valor = [](char c) -> int {
      if (c >= 'A' && c <= 'Z') return c - 'A';
      if (c >= 'a' && c <= 'z') return c - 'a' + 26;
      if (c >= '0' && c <= '9') return c - '0' + 52;
      return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    bytes.clear();
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : b64) {
      const int v = valor(c);
      if (v < 0) break;
      acc = (acc << 6) | static_cast<std::uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(static_cast<std::uint8_t>(acc >> bits));
      }
    }
    const auto aberta = abrir_foto(bytes);
    ASSERT_TRUE(aberta.has_value());
    tamanhos.emplace_back(aberta->imagem.largura, aberta->imagem.altura);
    p = fim;
  }
  EXPECT_EQ(tamanhos,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{360, 200}, {360, 200}, {100, 50}, {100, 50}}));
}

TEST_F(Lote, LoteVazio) {
  auto r = rodar();
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(progresso.size(), 1u);
  EXPECT_EQ(texto_de(progresso[0]), "{, 0, 0, 1.000000, gravando}");
  EXPECT_TRUE(r->itens.empty());
  EXPECT_EQ(r->restauradas, 0u);
  EXPECT_EQ(r->com_erro, 0u);
  EXPECT_EQ(nomes_em(saida()), (std::vector<std::string>{"Report.html", "relatorio.json"}));
  const auto html = ler(saida() / "Report.html");
  EXPECT_EQ(std::string(html.begin(), html.end()).find("<section>"), std::string::npos);
  const auto json = ler(saida() / "relatorio.json");
  EXPECT_NE(std::string(json.begin(), json.end()).find("\"itens\": []"), std::string::npos);
  EXPECT_TRUE(diario.anotacoes.empty());
}

TEST_F(Lote, FalhaDeUmaFotoNaoParaOLote) {
  const fs::path apagada = foto("apagada.jpg");
  fs::remove(apagada);
  const fs::path pasta = fotos / "pasta.jpg";
  fs::create_directory(pasta);
  pedido.fotos.push_back(pasta);
  const fs::path texto = fotos / "texto.jpg";
  escrever(texto, "isto não é uma foto");
  pedido.fotos.push_back(texto);
  const fs::path boa = foto("boa.jpg");

  auto r = rodar();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->restauradas, 1u);
  EXPECT_EQ(r->com_erro, 3u);
  ASSERT_EQ(r->itens.size(), 4u);

  const std::string erro_abrir = abrir_foto(ler(texto)).error();
  const struct {
    std::string sha;
    std::string erro;
  } esperado[] = {
      {"", "file not found: " + apagada.string()},
      {"", "not a file: " + pasta.string()},
      {*nucleo::sha256_arquivo(texto), erro_abrir},
  };
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const ItemLote& it = r->itens[k];
    EXPECT_EQ(it.sha256_original, esperado[k].sha);
    EXPECT_EQ(it.erro, esperado[k].erro);
    EXPECT_EQ(it.antes, (Tamanho{0, 0}));
    EXPECT_EQ(it.depois, std::nullopt);
    EXPECT_EQ(it.saida, std::nullopt);
    EXPECT_TRUE(it.passos.empty());
    const EntradaDiario& e = diario.anotacoes[k];
    EXPECT_EQ(e.tipo, 2);
    EXPECT_EQ(e.evento, "erro");
    EXPECT_EQ(e.texto, nucleo::frase("diario-erro",
                                     {{"foto", pedido.fotos[k].filename().string()}, {"erro", esperado[k].erro}}));
  }
  EXPECT_TRUE(r->itens[3].saida.has_value());
  ASSERT_EQ(diario.anotacoes.size(), 4u);
  EXPECT_EQ(diario.anotacoes[3].tipo, 1);
  // A photo that fails before its pipeline sends no "gravando" report.
  std::vector<std::string> vistos;
  for (const auto& p : progresso) vistos.push_back(texto_de(p));
  EXPECT_EQ(vistos,
            (std::vector<std::string>{"{apagada.jpg, 0, 4, 0.000000, abrindo}",
                                      "{pasta.jpg, 1, 4, 0.000000, abrindo}", "{texto.jpg, 2, 4, 0.000000, abrindo}",
                                      "{boa.jpg, 3, 4, 0.000000, abrindo}", "{boa.jpg, 3, 4, 0.000000, cor}",
                                      "{boa.jpg, 3, 4, 0.000000, gravando}", "{, 4, 4, 1.000000, gravando}"}));
  EXPECT_EQ(nomes_em(saida()), (std::vector<std::string>{"Report.html", "boa - restored.jpg", "relatorio.json"}));
}

// A file too large to be a photo is refused from its size, unread, not even
// hashed: it would otherwise take its whole size in memory before the
// decoder could say no, and its hash would read all of it first.
TEST_F(Lote, ArquivoGrandeDemaisNaoELidoEOLoteSegue) {
  foto("a.jpg");
  // Beside the photos' folder, whose files the fixture reads whole.
  const fs::path outra = teste::pasta_temporaria("ormelle-grande");
  const fs::path enorme = outra / "enorme.tif";
  teste::arquivo_esparso(enorme, MAIOR_ARQUIVO_DE_FOTO + 1);
  pedido.fotos.push_back(enorme);
  foto("b.jpg");
  auto r = rodar();
  fs::remove_all(outra);
  ASSERT_TRUE(r.has_value()) << r.error().texto();
  ASSERT_EQ(r->itens.size(), 3u);
  const ItemLote& it = r->itens[1];
  EXPECT_EQ(it.erro, nucleo::frase("erro-formato", {{"erro",
                                                     "the file is larger than the 1073741824 bytes allowed "
                                                     "for a photo"}}));
  EXPECT_TRUE(it.sha256_original.empty());
  EXPECT_EQ(it.antes, (Tamanho{0, 0}));
  EXPECT_EQ(r->restauradas, 2u);
  EXPECT_EQ(nomes_em(saida()),
            (std::vector<std::string>{"Report.html", "a - restored.jpg", "b - restored.jpg", "relatorio.json"}));
  // Never hashed, so never vouched for.
  EXPECT_TRUE(it.original_falhou);
  const auto html = ler(saida() / "Report.html");
  EXPECT_EQ(std::string(html.begin(), html.end()).find(escapar_html(nucleo::frase("rel-nota"))), std::string::npos);
}

// The batch vouches for the originals as they stand when it ends: one gone,
// changed or replaced while a later photo is worked on is named in the
// result, the page's note and the JSON report, though its own photo was
// restored.
TEST_F(Lote, OriginalMexidoDepoisDaSuaVezENomeadoNoFim) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> mexer;
    bool intacta;
  } casos[] = {
      {"intacta", [](const fs::path&) {}, true},
      {"apagada", [](const fs::path& a) { fs::remove(a); }, false},
      {"alterada", [](const fs::path& a) { std::ofstream(a, std::ios::binary | std::ios::app) << "x"; }, false},
      {"trocada por uma copia igual",
       [](const fs::path& a) {
         fs::copy_file(a, a.string() + ".copia");
         fs::rename(a.string() + ".copia", a);
       },
       false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path a = fotos / "a.jpg";
    auto r = rodar_mexendo(c.mexer, "b.jpg", Etapa::abrindo);
    ASSERT_TRUE(r.has_value()) << r.error().texto();
    EXPECT_TRUE(r->itens[0].saida.has_value());
    EXPECT_EQ(r->itens[0].original_falhou, !c.intacta);
    EXPECT_FALSE(r->itens[1].original_falhou);
    const auto html = ler(saida() / "Report.html");
    const std::string pagina(html.begin(), html.end());
    EXPECT_EQ(pagina.find(escapar_html(nucleo::frase("rel-nota"))) != std::string::npos, c.intacta);
    const auto json = nlohmann::json::parse(ler(saida() / "relatorio.json"));
    EXPECT_EQ(json["mudaram"], c.intacta ? nlohmann::json::array() : nlohmann::json::array({a.string()}));
  }
}

// Running out of memory while one photo opens: that photo's error, and the
// batch goes on to the next photo and its reports. Shown for real, under a
// cap on the address space of a process of its own.
TEST_F(Lote, FaltaDeMemoriaNumaFotoEErroDelaEOLoteSegue) {
  if (!nucleo::teste::LIMITE_DE_ESPACO_VALE)
    GTEST_SKIP() << "sem limite de espaço de endereços sob o AddressSanitizer";
  foto("a.jpg");
  // 100 MB decoded, within the budget; 1.2 GB as the float picture.
  const fs::path bomba = fotos / "bomba.png";
  escrever(bomba, teste::png_preto(10000, 10000));
  pedido.fotos.push_back(bomba);
  foto("b.jpg");
  nucleo::teste::em_processo_novo([&]() -> std::string {
    // One heap for every thread, as the program has it, and the threads of
    // the parallel loops, before the cap.
    nucleo::reter_memoria();
    nucleo::paralelo(1 << 16, [](std::size_t ini, std::size_t fim) {
      const std::vector<float> v(fim - ini, 1.0f);
      EXPECT_EQ(v.back(), 1.0f);
    });
    if (auto erro = nucleo::teste::limitar_espaco(384ull << 20); !erro.empty()) return erro;
    auto r = restaurar_lote(motor, pedido, diario, parar, {});
    nucleo::teste::soltar_espaco();
    std::string falhas;
    if (!r) return "o lote falhou: " + r.error().texto();
    if (r->itens.size() != 3) return "itens: " + std::to_string(r->itens.size());
    if (r->itens[1].erro != texto_sem_memoria())
      falhas += "erro da bomba: " + r->itens[1].erro.value_or("nenhum") + "\n";
    if (r->itens[1].sha256_original.empty()) falhas += "sem SHA-256\n";
    if (!r->itens[0].saida || !r->itens[2].saida) falhas += "as outras fotos não foram restauradas\n";
    if (diario.anotacoes.size() != 3 || diario.anotacoes[1].evento != "erro") falhas += "diário errado\n";
    const auto nomes = nomes_em(saida());
    if (nomes != std::vector<std::string>{"Report.html", "a - restored.jpg", "b - restored.jpg", "relatorio.json"})
      falhas += "saída: " + std::to_string(nomes.size()) + " arquivos\n";
    // This process ends without the fixture's cleanup.
    std::error_code ec;
    fs::remove_all(fotos, ec);
    fs::remove_all(destino, ec);
    fs::remove_all(modelos.pasta, ec);
    return falhas;
  });
}

TEST_F(Lote, ErroDaIaFicaNaFoto) {
  // A colorizing model that cannot be opened: an AI failure, not a missing model.
  escrever(modelos.pasta / "ddcolor-tiny" / "ddcolor.onnx", std::string(40, 'x'));
  for (const auto& m : modelos.catalogo.modelos)
    if (m.id == "ddcolor-tiny") {
      // Keep it "installed": right size, and a stamp that matches the catalogue.
      for (const auto& a : m.arquivos)
        if (a.nome == "ddcolor.onnx") fs::resize_file(modelos.pasta / m.id / a.nome, a.bytes);
    }
  foto("a.jpg");
  pedido.por_foto.push_back({pedido.fotos[0], [] {
                               Ajustes a = nada();
                               a.colorir = true;
                               return a;
                             }()});
  foto("b.jpg");
  auto r = rodar();
  ASSERT_TRUE(r.has_value()) << r.error().texto();
  ASSERT_TRUE(r->itens[0].erro.has_value());
  // "the AI feature failed: " and the session's own text, which names the model file.
  EXPECT_TRUE(r->itens[0].erro->starts_with(
      nucleo::frase("erro-ia", {{"erro", (modelos.pasta / "ddcolor-tiny" / "ddcolor.onnx").string() + ": "}})))
      << *r->itens[0].erro;
  EXPECT_TRUE(r->itens[0].passos.empty());
  EXPECT_EQ(r->itens[0].antes, (Tamanho{90, 60}));
  EXPECT_FALSE(r->itens[0].sha256_original.empty());
  EXPECT_TRUE(r->itens[1].saida.has_value());
}

TEST_F(Lote, NomesDosArquivos) {
  foto("um/IMG_1.jpg");
  foto("dois/IMG_1.jpg");
  foto(".hidden");
  foto("a.b.jpg");
  auto r = rodar();
  ASSERT_TRUE(r.has_value());
  std::vector<std::string> saidas;
  for (const auto& it : r->itens) saidas.push_back(fs::path(*it.saida).filename().string());
  EXPECT_EQ(saidas, (std::vector<std::string>{"IMG_1 - restored.jpg", "IMG_1 - restored (2).jpg",
                                              ".hidden - restored.jpg", "a.b - restored.jpg"}));
}

std::string Lote::restaurar_nomes_dificeis() {
  std::string e_123, e_116;
  for (int i = 0; i < 123; ++i) (i < 116 ? e_116 : e_123) += "\xC3\xA9";
  e_123 = e_116 + e_123;
  // The original, then its output's name in the first and the second batch.
  // The long name is 250 bytes; with " - restored (10000).jpg" it must fit
  // in 255, so the first and second outputs share one shortened base.
  const struct {
    std::string original, primeiro, segundo;
  } casos[] = {
      {R"(12:30 "Vó" <casa>?.jpg)", "12_30 _Vó_ _casa__ - restored.jpg", "12_30 _Vó_ _casa__ - restored (2).jpg"},
      {R"(a*b|c\d.jpg)", "a_b_c_d - restored.jpg", "a_b_c_d - restored (2).jpg"},
      {"IMG_1.jpg", "IMG_1 - restored.jpg", "IMG_1 - restored (3).jpg"},
      {"img_1.jpg", "img_1 - restored (2).jpg", "img_1 - restored (4).jpg"},
      {e_123 + ".jpg", e_116 + " - restored.jpg", e_116 + " - restored (2).jpg"},
  };
  pedido.fotos.clear();
  for (const auto& c : casos) foto(c.original);
  const Retrato originais = retratar(fotos);
  std::string falhas;
  std::vector<std::string> esperados = {"Report.html", "Report (2).html", "relatorio.json", "relatorio (2).json"};
  for (const bool segundo : {false, true}) {
    auto r = restaurar_lote(motor, pedido, diario, parar, {});
    if (!r) return r.error().texto();
    if (r->com_erro != 0) falhas += fmt::format("\n{} photos failed", r->com_erro);
    for (std::size_t i = 0; i < r->itens.size(); ++i) {
      const ItemLote& it = r->itens[i];
      const std::string& nome = segundo ? casos[i].segundo : casos[i].primeiro;
      esperados.push_back(nome);
      if (it.original != (fotos / casos[i].original).string()) falhas += "\noriginal: " + it.original;
      if (it.erro) falhas += "\n" + casos[i].original + ": " + *it.erro;
      if (it.saida && *it.saida != (saida() / nome).string()) falhas += "\nsaved as " + *it.saida;
    }
  }
  std::sort(esperados.begin(), esperados.end());
  if (nomes_em(saida()) != esperados)
    falhas += fmt::format("\nfolder holds {}\nexpected     {}", nomes_em(saida()), esperados);
  if (retratar(fotos) != originais) falhas += "\nthe originals changed";
  return falhas;
}

// Names that a Windows file system refuses or takes for one, and names too
// long with the words added, on this system's own file system.
TEST_F(Lote, NomesQueOutrosSistemasRecusam) { EXPECT_EQ(restaurar_nomes_dificeis(), ""); }

// The same on real FAT, exFAT and NTFS file systems, each in an image of its
// own mounted in a private mount namespace, in a process of its own. NTFS
// is mounted as Windows would see it (windows_names), so that it refuses
// what Windows refuses.
struct SistemaDeArquivos {
  const char* nome;
  const char* formatar;  // {img}: the image file
  const char* montar;    // {img}, {alvo}: the mount point
};

class LoteEmSistema : public Lote, public ::testing::WithParamInterface<SistemaDeArquivos> {};

TEST_P(LoteEmSistema, NomesDificeis) {
  const SistemaDeArquivos& s = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system image";
  const fs::path imagens = teste::pasta_temporaria("ormelle-imagem");
  const fs::path img = imagens / "disco.img";
  const auto comando = [&](const char* modelo) {
    return fmt::format(fmt::runtime(modelo), fmt::arg("img", img.string()), fmt::arg("alvo", destino.string()));
  };
  const std::string desmontar =
      comando("umount {alvo}; losetup -j {img} | cut -d: -f1 | xargs -r -n1 losetup -d 2>/dev/null");
  // Whether this system can mount it at all: a kernel driver or a FUSE one.
  const bool montavel =
      std::system((comando("truncate -s 64M {img} && (") + comando(s.formatar) + ") >/dev/null 2>&1").c_str()) == 0 &&
      std::system(fmt::format("unshare -m sh -c '({}) >/dev/null 2>&1 || exit 1; {}; exit 0' >/dev/null 2>&1",
                              comando(s.montar), desmontar)
                      .c_str()) == 0;
  if (!montavel) {
    fs::remove_all(imagens);
    GTEST_SKIP() << "this system can mount no " << s.nome << " file system (no kernel driver nor FUSE one)";
  }
  antes_do_lote = retratar(fotos);
  teste::em_processo_novo([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "no mount namespace";
    const bool montado = std::system(comando(s.montar).c_str()) == 0;
    const std::string falhas = montado ? restaurar_nomes_dificeis() : std::string("cannot mount ") + s.nome;
    if (montado) std::system(desmontar.c_str());
    std::error_code ec;
    fs::remove_all(imagens, ec);
    fs::remove_all(fotos, ec);
    fs::remove_all(destino, ec);
    fs::remove_all(modelos.pasta, ec);
    return falhas;
  });
  fs::remove_all(imagens);
}

INSTANTIATE_TEST_SUITE_P(
    Sistemas, LoteEmSistema,
    ::testing::Values(SistemaDeArquivos{"vfat", "mkfs.vfat {img}", "mount -t vfat -o loop,utf8 {img} {alvo}"},
                      SistemaDeArquivos{"exfat", "mkfs.exfat {img}",
                                        "mount -t exfat -o loop {img} {alvo} 2>/dev/null || "
                                        "mount.exfat-fuse $(losetup -f --show {img}) {alvo}"},
                      SistemaDeArquivos{"ntfs", "mkntfs -F -q -f {img}", "ntfs-3g -o windows_names {img} {alvo}"}),
    [](const ::testing::TestParamInfo<SistemaDeArquivos>& i) { return std::string(i.param.nome); });

// A name that cannot be written here fails its photo before any work on it,
// not after: a destination so deep that the output's path is longer than
// the system takes, while the folder and its temporary files still fit.
TEST_F(Lote, NomeQueNaoCabeFalhaAntesDoTrabalho) {
  fs::path fundo = destino;
  while ((fundo / "Restored photos").native().size() + 251 < 4000) fundo /= std::string(250, 'd');
  fundo /= std::string(4000 - (fundo / "Restored photos").native().size() - 1, 'd');
  fs::create_directories(fundo);
  pedido.destino = fundo;
  const std::string longa(200, 'x');
  foto(longa + ".jpg");
  foto("a.jpg");
  auto r = rodar();
  ASSERT_TRUE(r.has_value()) << r.error().texto();
  ASSERT_EQ(r->itens.size(), 2u);
  const fs::path pasta = fundo / "Restored photos";
  EXPECT_EQ(r->itens[0].erro,
            nucleo::frase("erro-gravar", {{"arquivo", (pasta / (longa + " - restored.jpg")).string()},
                                          {"erro", nucleo::ErroIo{ENAMETOOLONG}.texto()}}));
  std::vector<std::string> da_primeira;
  for (const ProgressoLote& p : progresso)
    if (p.atual == longa + ".jpg") da_primeira.push_back(texto_de(p));
  EXPECT_EQ(da_primeira, (std::vector<std::string>{"{" + longa + ".jpg, 0, 2, 0.000000, abrindo}"}));
  EXPECT_EQ(r->itens[1].saida, (pasta / "a - restored.jpg").string());
}

// The name chosen before the work is looked up again when the file is
// given it: one another program wrote meanwhile, even in another case,
// makes the photo take the next free name.
TEST_F(Lote, NomeTomadoDuranteOTrabalho) {
  foto("a.jpg");
  foto("b.jpg");
  antes_do_lote = retratar(fotos);
  auto r = restaurar_lote(motor, pedido, diario, parar, [&](const ProgressoLote& p) {
    if (p.etapa != Etapa::gravando || p.atual.empty()) return;
    escrever(saida() / (p.atual == "a.jpg" ? "a - restored.jpg" : "B - RESTORED.JPG"), "do outro");
  });
  ASSERT_TRUE(r.has_value()) << r.error().texto();
  EXPECT_EQ(r->itens[0].saida, (saida() / "a - restored (2).jpg").string());
  EXPECT_EQ(r->itens[1].saida, (saida() / "b - restored (2).jpg").string());
  EXPECT_EQ(ler(saida() / "a - restored.jpg"), ler(saida() / "B - RESTORED.JPG"));
}

TEST(NomeBase, ComoOArquivoDeSaidaSeChama) {
  struct Caso {
    const char* caminho;
    const char* nome;
  } casos[] = {
      {"/x/a.b.jpg", "a.b"}, {"/x/.hidden", ".hidden"},
      {"/x/sem", "sem"},     {"/x/foto.", "foto"},
      {"/x/..abc", "."},     {"/x/y.jpg/", "y"},
      {"/", "foto"},         {"/x/..", "foto"},
      {"", "foto"},          {"/x/\xff\xfe.png", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Caso& c : casos) EXPECT_EQ(nome_base(c.caminho), c.nome) << c.caminho;
}

TEST_F(Lote, CancelarAntesDaPrimeiraFoto) {
  foto("a.jpg");
  auto r = rodar(true);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().eh<ErroRestauro::Cancelado>());
  EXPECT_TRUE(fs::is_directory(saida()));
  EXPECT_TRUE(fs::is_empty(saida()));
  EXPECT_TRUE(progresso.empty());
  EXPECT_TRUE(diario.anotacoes.empty());
}

// A cancel keeps what was written and reports it: the reports list the
// photos done, and the error says how many were saved and where.
TEST_F(Lote, CancelarNoMeioDeUmaFotoTerminaOLote) {
  foto("a.jpg");
  foto("b.jpg");
  antes_do_lote = retratar(fotos);
  auto r = restaurar_lote(motor, pedido, diario, parar, [this](ProgressoLote p) {
    if (p.atual == "b.jpg" && p.etapa == Etapa::abrindo) parar.store(true);
  });
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().eh<ErroRestauro::Cancelado>());
  EXPECT_EQ(r.error().texto(), "cancelado");
  EXPECT_EQ(
      std::get<ErroRestauro::Cancelado>(r.error().caso).desfecho,
      "1 photo was saved in " + saida().string() + ". The report is at " + (saida() / "Report.html").string() + ".");
  EXPECT_EQ(nomes_em(saida()), (std::vector<std::string>{"Report.html", "a - restored.jpg", "relatorio.json"}));
  const auto json = nlohmann::json::parse(ler(saida() / "relatorio.json"));
  ASSERT_EQ(json["itens"].size(), 1u);
  EXPECT_EQ(json["itens"][0]["saida"], (saida() / "a - restored.jpg").string());
  EXPECT_EQ(diario.anotacoes.size(), 1u);
}

// A photo that waits at the memory gate (here, booked full by someone
// else) stops waiting when the batch is cancelled: the batch ends at once,
// without waiting for the gate.
TEST_F(Lote, CanceladoEnquantoAFotoEsperaNoPortao) {
  foto("a.jpg");
  antes_do_lote = retratar(fotos);
  PortaoMemoria& portao = portao_aberturas();
  ASSERT_TRUE(portao.entrar(LIMITE_ABERTURAS));
  std::atomic<bool> terminou{false};
  std::expected<ResultadoLote, ErroRestauro> r = std::unexpected(ErroRestauro{ErroRestauro::Cancelado{}});
  std::thread lote([&] {
    r = restaurar_lote(motor, pedido, diario, parar, [](ProgressoLote) {});
    terminou = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(terminou) << "the photo opened with the gate full";
  parar = true;
  bool a_tempo = false;
  for (int i = 0; i < 2000 && !(a_tempo = terminou.load()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(a_tempo) << "the cancelled batch kept waiting at the gate";
  portao.sair(LIMITE_ABERTURAS);
  lote.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().eh<ErroRestauro::Cancelado>());
  EXPECT_TRUE(diario.anotacoes.empty());
  EXPECT_EQ(portao.em_uso(), 0u);
}

TEST_F(Lote, ModeloAusenteNaTerceiraFoto) {
  modelos.desinstalar("lama-big");
  motor = modelos.motor();
  foto("a.jpg");
  foto("b.jpg");
  const fs::path c = foto("c.jpg");
  foto("d.jpg");
  Ajustes riscos = nada();
  riscos.riscos = true;
  pedido.por_foto.push_back({c, riscos});
  auto r = rodar();
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().eh<ErroRestauro::FaltaModelo>());
  EXPECT_EQ(std::get<ErroRestauro::FaltaModelo>(r.error().caso).ferramenta, Ferramenta::riscos);
  EXPECT_EQ(nomes_em(saida()), (std::vector<std::string>{"a - restored.jpg", "b - restored.jpg"}));
  ASSERT_EQ(diario.anotacoes.size(), 2u);
  EXPECT_EQ(diario.anotacoes[1].tipo, 1);
}

// An original changed or deleted while its output is written: the photo
// leaves no restored file, the folder and the reports agree, and the report's
// note names the photo instead of saying the originals were untouched.
TEST_F(Lote, OriginalMudaEnquantoASaidaEGravada) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> mexer;
  } casos[] = {
      {"alterada", [](const fs::path& a) { std::ofstream(a, std::ios::binary | std::ios::app) << "x"; }},
      {"apagada", [](const fs::path& a) { fs::remove(a); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path a = fotos / "a.jpg";
    std::string antes;
    // Another program touches the original while its output is written.
    auto r = rodar_mexendo(
        [&](const fs::path& f) {
          antes = *nucleo::sha256_arquivo(f);
          c.mexer(f);
        },
        "a.jpg", Etapa::gravando);
    ASSERT_TRUE(r.has_value());
    const ItemLote& it = r->itens[0];
    EXPECT_EQ(it.saida, std::nullopt);
    if (fs::exists(a)) {
      const std::string depois = *nucleo::sha256_arquivo(a);
      EXPECT_EQ(it.erro, "the original changed during the work (SHA-256 " + antes + " -> " + depois + ")");
    }
    EXPECT_TRUE(it.original_falhou);
    EXPECT_FALSE(r->itens[1].original_falhou);
    EXPECT_EQ(it.sha256_original, antes);
    EXPECT_EQ(it.antes, (Tamanho{90, 60}));
    EXPECT_TRUE(it.passos.empty());
    EXPECT_EQ(r->com_erro, 1u);
    EXPECT_EQ(r->restauradas, 1u);
    EXPECT_EQ(diario.anotacoes[0].tipo, 2);
    // No restored file of that photo, and nothing left half-way.
    EXPECT_EQ(nomes_em(saida()), (std::vector<std::string>{"Report.html", "b - restored.jpg", "relatorio.json"}));
    const auto html = ler(saida() / "Report.html");
    const std::string pagina(html.begin(), html.end());
    EXPECT_EQ(pagina.find(nucleo::frase("rel-nota")), std::string::npos);
    EXPECT_NE(pagina.find(escapar_html(nucleo::frase("rel-nota-mudaram", {{"nomes", "a.jpg"}}))), std::string::npos);
  }
}

// A photo that fails for its own reason after its digest was taken is still
// checked again: here the original changes while its output, too wide for a
// JPEG, fails to encode.
TEST_F(Lote, OriginalMudaNumaFotoQueFalha) {
  const fs::path faixa = fotos / "faixa.png";
  escrever(faixa, *gravar_png(rampa(70000, 1), ""));
  pedido.fotos = {faixa};
  foto("b.jpg");
  auto r = restaurar_lote(motor, pedido, diario, parar, [&](ProgressoLote p) {
    if (p.atual == "faixa.png" && p.etapa == Etapa::gravando)
      std::ofstream(faixa, std::ios::binary | std::ios::app) << "x";
  });
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->itens[0].erro.has_value());
  EXPECT_NE(r->itens[0].erro->find("faixa - restored.jpg"), std::string::npos) << *r->itens[0].erro;
  EXPECT_TRUE(r->itens[0].original_falhou);
  EXPECT_FALSE(r->itens[1].original_falhou);
}

// The report vouches for the originals only when every check passed.
TEST(NotaDoRelatorio, SoQuandoTodasAsConferenciasPassaram) {
  nucleo::escolher_idioma("en");
  ItemLote bom, ruim, outro_ruim;
  bom.original = "/f/a.jpg";
  ruim.original = "/f/b.jpg";
  ruim.original_falhou = true;
  outro_ruim.original = "/f/c.jpg";
  outro_ruim.original_falhou = true;
  const std::string todas = montar_relatorio_html({bom}, {}, 1, 0, "0.1.1");
  EXPECT_NE(todas.find(escapar_html(nucleo::frase("rel-nota"))), std::string::npos);
  const std::string falhas = montar_relatorio_html({bom, ruim, outro_ruim}, {}, 1, 2, "0.1.1");
  EXPECT_EQ(falhas.find(escapar_html(nucleo::frase("rel-nota"))), std::string::npos);
  EXPECT_NE(falhas.find(escapar_html(nucleo::frase("rel-nota-mudaram", {{"nomes", "b.jpg, c.jpg"}}))),
            std::string::npos);
  nucleo::escolher_idioma("pt-BR");
}

TEST_F(Lote, PrimeiroParDeAjustesDaMesmaFotoVale) {
  const fs::path a = foto("a.jpg");
  Ajustes tom = nada();
  tom.tirar_tom = true;
  Ajustes contraste = nada();
  contraste.desbotado = 0.5f;
  Ajustes colorir = nada();
  colorir.colorir = true;
  // The same path written differently still matches; a path outside the list never does.
  pedido.por_foto = {{fotos / "outra.jpg", colorir}, {fotos / "." / "a.jpg", tom}, {a, contraste}};
  pedido.ajustes = colorir;
  auto r = rodar();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(ids(r->itens[0].passos), std::vector<std::string_view>{"tom"});
}

TEST_F(Lote, PastaDeSaidaJaExiste) {
  fs::create_directories(saida());
  escrever(saida() / "a - restored.png", "de antes");
  foto("a.jpg");
  pedido.png = true;
  auto r = rodar();
  ASSERT_TRUE(r.has_value());
  const auto velho = ler(saida() / "a - restored.png");
  EXPECT_EQ(std::string(velho.begin(), velho.end()), "de antes");
  EXPECT_EQ(r->itens[0].saida, (saida() / "a - restored (2).png").string());
  const auto png = ler(saida() / "a - restored (2).png");
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(Lote, NomesDosRelatorios) {
  struct Caso {
    const char* idioma;
    std::vector<std::string> ocupados;
    const char* pasta;
    const char* html;
    const char* json;
  } casos[] = {
      {"en", {}, "Restored photos", "Report.html", "relatorio.json"},
      {"pt-BR", {}, "Fotos restauradas", "Relatório.html", "relatorio.json"},
      {"en",
       {"Report.html", "relatorio.json", "relatorio (2).json"},
       "Restored photos",
       "Report (2).html",
       "relatorio (3).json"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.idioma);
    nucleo::escolher_idioma(c.idioma);
    ASSERT_EQ(nucleo::frase("pasta-restauradas"), c.pasta);
    const fs::path pasta = destino / c.pasta;
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    for (const std::string& o : c.ocupados) escrever(pasta / o, "ocupado");
    diario = {};
    auto r = rodar();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->relatorio, (pasta / c.html).string());
    ASSERT_TRUE(fs::exists(pasta / c.json));
    const auto json = nlohmann::json::parse(ler(pasta / c.json));
    EXPECT_EQ(json["relatorio"], r->relatorio);
    for (const std::string& o : c.ocupados) {
      const auto b = ler(pasta / o);
      EXPECT_EQ(std::string(b.begin(), b.end()), "ocupado");
    }
  }
}

// Reports that do not fit in memory: a write failure of the batch, with no
// exception (nor an abort) on the way out.
TEST_F(Lote, RelatoriosSemMemoriaSaoFalhaDeGravacao) {
  if (!nucleo::teste::LIMITE_DE_ESPACO_VALE)
    GTEST_SKIP() << "sem limite de espaço de endereços sob o AddressSanitizer";
  nucleo::teste::em_processo_novo([&]() -> std::string {
    ItemLote item;
    item.original = "/fotos/a.jpg";
    item.erro = std::string(256u << 20, '<');  // each one escapes to four bytes
    std::vector<ItemLote> itens;
    itens.push_back(std::move(item));
    if (auto erro = nucleo::teste::limitar_espaco(64ull << 20); !erro.empty()) return erro;
    auto r = gravar_relatorios(destino, itens, {}, 0, 1, "0.1.1");
    nucleo::teste::soltar_espaco();
    std::error_code ec;
    fs::remove_all(fotos, ec);
    fs::remove_all(destino, ec);
    fs::remove_all(modelos.pasta, ec);
    if (r) return "relatórios gravados";
    if (!r.error().eh<ErroRestauro::Gravar>() || r.error().texto() != texto_sem_memoria())
      return "erro: " + r.error().texto();
    return "";
  });
}

TEST_F(Lote, PastaDeSaidaNaoPodeSerCriada) {
  escrever(destino / "arquivo", "x");
  pedido.destino = destino / "arquivo";
  foto("a.jpg");
  auto r = rodar();
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().eh<ErroRestauro::Gravar>());
  EXPECT_EQ(r.error().texto(),
            nucleo::frase("erro-criar-pasta", {{"pasta", (destino / "arquivo" / "Restored photos").string()},
                                               {"erro", nucleo::ErroIo{ENOTDIR}.texto()}}));
  EXPECT_TRUE(progresso.empty());
  EXPECT_TRUE(diario.anotacoes.empty());
}

TEST_F(Lote, SaidaQueNaoPodeSerGravada) {
  foto("a.jpg");
  foto("b.jpg");
  foto("c.jpg");
  // A strip wider than JPEG allows: the photo cannot be stored as JPEG.
  const fs::path faixa = fotos / "faixa.png";
  escrever(faixa, *gravar_png(rampa(70000, 1), ""));
  pedido.fotos.insert(pedido.fotos.begin(), faixa);
  antes_do_lote = retratar(fotos);
  // The output folder disappears while the first JPEG is being written.
  auto r = restaurar_lote(motor, pedido, diario, parar, [&](ProgressoLote p) {
    if (p.atual == "a.jpg" && p.etapa == Etapa::gravando) fs::remove_all(saida());
  });
  // The batch ends at the next photo with a text that names the folder, and
  // says what was saved; the reports cannot be written there either.
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().eh<ErroRestauro::Gravar>());
  const std::string sem = nucleo::ErroIo{ENOENT}.texto();
  EXPECT_EQ(
      r.error().texto(),
      nucleo::frase("lote-pasta-falhou", {{"pasta", saida().string()}, {"erro", sem}}) + " 0 photos were saved in " +
          saida().string() + ". " +
          nucleo::frase("lote-relatorio-falhou", {{"arquivo", (saida() / "Report.html").string()}, {"erro", sem}}) +
          " " +
          nucleo::frase("lote-relatorio-falhou",
                        {{"arquivo", (saida() / "relatorio.json").string()}, {"erro", sem}}));
  for (const ProgressoLote& p : progresso) EXPECT_NE(p.atual, "b.jpg") << "b.jpg was worked on";
  ASSERT_EQ(diario.anotacoes.size(), 2u);
  const std::string prefixo_faixa =
      nucleo::frase("erro-gravar", {{"arquivo", (saida() / "faixa - restored.jpg").string()}, {"erro", "\x01"}});
  const std::string& texto_faixa = diario.anotacoes[0].texto;
  EXPECT_NE(texto_faixa.find(prefixo_faixa.substr(0, prefixo_faixa.find("\x01"))), std::string::npos) << texto_faixa;
  const std::string erro_a =
      nucleo::frase("erro-gravar", {{"arquivo", (saida() / "a - restored.jpg").string()}, {"erro", sem}});
  EXPECT_EQ(diario.anotacoes[1].texto, nucleo::frase("diario-erro", {{"foto", "a.jpg"}, {"erro", erro_a}}));
  for (const auto& e : diario.anotacoes) EXPECT_EQ(e.tipo, 2);
}

// A destination on a small file system of its own (a tmpfs in a private
// mount namespace, in a process of its own). Made read-only while a photo is
// written, the batch ends at the next photo with a text that names the
// folder; too full for the HTML report, the JSON report is still written.
// Either way the error says how many photos were saved, and where.
TEST_F(Lote, DestinoQueFalhaNoMeio) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a tmpfs of its own";
  for (unsigned i = 0; i < 3; ++i) foto(std::string(1, char('a' + i)) + ".jpg", teste::ruido(400, 300, i));
  antes_do_lote = retratar(fotos);
  // A file system is not made read-only while a file on it is open for
  // writing, as the temporary file of a photo ahead in the list would be.
  pedido.fotos_juntas = 1;
  nucleo::teste::em_processo_novo([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "no mount namespace";
    const auto montar = [&](std::uint64_t bytes) {
      ::umount2(destino.c_str(), MNT_DETACH);
      return ::mount("tmpfs", destino.c_str(), "tmpfs", 0, fmt::format("size={}", bytes).c_str()) == 0;
    };
    const auto rodar_com = [&](const std::function<void(const ProgressoLote&)>& ver) {
      diario = {};
      progresso.clear();
      return restaurar_lote(motor, pedido, diario, parar, [&](ProgressoLote p) {
        ver(p);
        progresso.push_back(std::move(p));
      });
    };
    const std::string pasta = saida().string();
    std::string falhas;
    const auto esperar_igual = [&](const std::string& visto, const std::string& esperado) {
      if (visto != esperado) falhas += "\n  seen:     " + visto + "\n  expected: " + esperado;
    };

    // Read-only while b.jpg is written: c.jpg is never worked on.
    if (!montar(64u << 20)) return "tmpfs";
    auto r = rodar_com([&](const ProgressoLote& p) {
      if (p.atual == "b.jpg" && p.etapa == Etapa::gravando)
        ::mount(nullptr, destino.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    });
    const std::string ro = nucleo::ErroIo{EROFS}.texto();
    const auto nao_gravou = [&](const char* nome, const std::string& erro) {
      return nucleo::frase("lote-relatorio-falhou", {{"arquivo", pasta + "/" + nome}, {"erro", erro}});
    };
    esperar_igual(r ? "ok" : r.error().texto(),
                  nucleo::frase("lote-pasta-falhou", {{"pasta", pasta}, {"erro", ro}}) + " 1 photo was saved in " +
                      pasta + ". " + nao_gravou("Report.html", ro) + " " + nao_gravou("relatorio.json", ro));
    for (const ProgressoLote& p : progresso)
      if (p.atual == "c.jpg") falhas += "\nc.jpg was worked on";
    esperar_igual(fmt::format("{}", nomes_em(saida())), "[\"a - restored.jpg\"]");

    // The whole batch once, to know the size of each file, then on a file
    // system with room for the photos and the JSON report only.
    if (!montar(64u << 20)) return "tmpfs";
    if (!rodar_com([](const ProgressoLote&) {})) return "the batch failed with room enough";
    const auto paginas = [&](const char* nome) { return (fs::file_size(saida() / nome) + 4095) / 4096; };
    const std::uint64_t fotos_e_json = paginas("a - restored.jpg") + paginas("b - restored.jpg") +
                                       paginas("c - restored.jpg") + paginas("relatorio.json");
    if (paginas("Report.html") < 2) return "the HTML report is too small to tell";
    if (!montar((fotos_e_json + 1) * 4096)) return "tmpfs";
    r = rodar_com([](const ProgressoLote&) {});
    esperar_igual(r ? "ok" : r.error().texto(),
                  nao_gravou("Report.html", nucleo::ErroIo{ENOSPC}.texto()) + " " +
                      nucleo::frase("lote-relatorio", {{"arquivo", pasta + "/relatorio.json"}}) +
                      " 3 photos were saved in " + pasta + ".");
    esperar_igual(fmt::format("{}", nomes_em(saida())),
                  "[\"a - restored.jpg\", \"b - restored.jpg\", \"c - restored.jpg\", \"relatorio.json\"]");
    const auto json = nlohmann::json::parse(ler(saida() / "relatorio.json"), nullptr, false);
    if (json.is_discarded() || json["itens"].size() != 3 || json["relatorio"] != "") falhas += "\nbad JSON report";

    ::umount2(destino.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(fotos, ec);
    fs::remove_all(destino, ec);
    fs::remove_all(modelos.pasta, ec);
    return falhas;
  });
}

// ---- writing new files ----------------------------------------------------------

TEST(GravarArquivoNovo, NomeOcupadoDepoisDeEscolhidoNaoESubstituido) {
  const fs::path pasta = teste::pasta_temporaria("ormelle-novo");
  const std::uint8_t bytes[] = {1, 2, 3};
  int chamadas = 0;
  auto r = gravar_arquivo_novo(pasta, "foto", "jpg", bytes, [&](const fs::path& p) {
    // Another program takes the name between the choice and the write.
    if (chamadas++ == 0) escrever(p, "do outro");
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, pasta / "foto (2).jpg");
  EXPECT_EQ(ler(pasta / "foto (2).jpg"), (std::vector<std::uint8_t>{1, 2, 3}));
  const auto outro = ler(pasta / "foto.jpg");
  EXPECT_EQ(std::string(outro.begin(), outro.end()), "do outro");
  // A dangling link is never followed.
  fs::create_symlink(pasta / "alvo", pasta / "x.jpg");
  auto l = gravar_arquivo_novo(pasta, "x", "jpg", bytes);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l, pasta / "x (2).jpg");
  EXPECT_FALSE(fs::exists(pasta / "alvo"));
  // A folder that does not exist: the path tried and the system's error.
  auto e = gravar_arquivo_novo(pasta / "nao", "x", "jpg", bytes);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().caminho, pasta / "nao" / "x.jpg");
  EXPECT_EQ(e.error().erro.codigo, ENOENT);
  fs::remove_all(pasta);
}

TEST(GravarArquivoNovo, BuscaDeNomeQueDesisteNaoGrava) {
  const fs::path pasta = teste::pasta_temporaria("ormelle-novo");
  const std::uint8_t bytes[] = {1, 2, 3};
  escrever(pasta / "foto.jpg", "x");
  Parar parar{true};
  // A cancel during the search, and a folder no system path can name.
  auto cancelado = gravar_arquivo_novo(pasta, "foto", "jpg", bytes, {}, &parar);
  ASSERT_FALSE(cancelado.has_value());
  EXPECT_EQ(cancelado.error().erro.codigo, ECANCELED);
  auto nul = gravar_arquivo_novo(fs::path(pasta.native() + std::string(1, '\0')), "foto", "jpg", bytes);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().erro.codigo, EINVAL);
  // The name taken after the choice sends the search on, and it is cancelled there too.
  parar = false;
  auto depois = gravar_arquivo_novo(
      pasta, "outra", "jpg", bytes,
      [&](const fs::path& p) {
        escrever(p, "do outro");
        parar = true;
      },
      &parar);
  ASSERT_FALSE(depois.has_value());
  EXPECT_EQ(depois.error().erro.codigo, ECANCELED);
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta)) nomes.push_back(e.path().filename());
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"foto.jpg", "outra.jpg"}));
  fs::remove_all(pasta);
}

// ---- journal --------------------------------------------------------------------

TEST(Diario, OuvinteVeAEntradaAntesDeElaEntrar) {
  Diario d;
  std::vector<std::pair<std::string, std::size_t>> vistos;
  d.ouvinte = [&](const EntradaDiario& e) { vistos.emplace_back(e.texto, d.anotacoes.size()); };
  anotar_diario(d, 1, "restaurada", "um");
  anotar_diario(d, 2, "erro", "dois", "mais");
  EXPECT_EQ(vistos, (std::vector<std::pair<std::string, std::size_t>>{{"um", 0}, {"dois", 1}}));
  ASSERT_EQ(d.anotacoes.size(), 2u);
  EXPECT_EQ(d.anotacoes[1].tipo, 2);
  EXPECT_EQ(d.anotacoes[1].evento, "erro");
  EXPECT_EQ(d.anotacoes[1].detalhe, "mais");
  // Local time, to the second.
  const std::string& q = d.anotacoes[0].quando;
  ASSERT_EQ(q.size(), 19u);
  for (std::size_t i : {4u, 7u}) EXPECT_EQ(q[i], '-');
  EXPECT_EQ(q[10], ' ');
  for (std::size_t i : {13u, 16u}) EXPECT_EQ(q[i], ':');

  Diario sem_ouvinte;
  anotar_diario(sem_ouvinte, 1, "restaurada", "x");
  EXPECT_EQ(sem_ouvinte.anotacoes.size(), 1u);
}

TEST(Diario, FormaDaHora) {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 1;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(texto_hora_local(t), "2025-02-01 09:05:03");
}

TEST_F(Lote, DiarioDeTresFotosComASegundaFalhando) {
  foto("a.jpg");
  pedido.fotos.push_back(fotos / "nenhuma.jpg");
  foto("c.jpg");
  auto r = rodar();
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(diario.anotacoes.size(), 3u);
  std::vector<std::pair<int, std::string>> v;
  for (const auto& e : diario.anotacoes) v.emplace_back(e.tipo, e.evento);
  EXPECT_EQ(v, (std::vector<std::pair<int, std::string>>{{1, "restaurada"}, {2, "erro"}, {1, "restaurada"}}));
  EXPECT_EQ(r->restauradas + r->com_erro, r->itens.size());
}

}  // namespace
}  // namespace restauro
