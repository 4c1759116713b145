// The long commands through the handler, with the generated test networks,
// a loopback HTTP server for downloads, and gates in the event sink that hold
// a worker exactly where a test needs it.
#include "tarefas.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "teste/app_comandos.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/idioma.hpp"
#include "teste/isolado.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/paralelo.hpp"
#include "teste/falta_memoria.hpp"
#include "teste/imagem_amostras.hpp"
#include "teste/modelos.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using restauro::teste::bytes_quaisquer;
using restauro::teste::sha256;
using teste::Chamador;
using teste::Pasta;
using teste::Portao;
using teste::RespostaTeste;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string TEXTO_VENENO = "poisoned lock: another task failed inside";
const std::string SEM_IA = R"({"riscos":false,"rostos":false})";

std::string erro_comando(std::string_view codigo, std::optional<std::string_view> ferramenta, std::string_view msg) {
  nlohmann::json j = {{"codigo", codigo}, {"ferramenta", nullptr}, {"mensagem", msg}};
  if (ferramenta) j["ferramenta"] = *ferramenta;
  return j.dump();
}

// The picture inside a data URL.
restauro::Imagem da_url(const std::string& url) {
  const std::string prefixo = "data:image/jpeg;base64,";
  EXPECT_THAT(url, StartsWith(prefixo));
  const std::string b64 = url.substr(prefixo.size());
  std::vector<std::uint8_t> bytes(b64.size());
  const int n =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  EXPECT_GT(n, 0);
  bytes.resize(static_cast<std::size_t>(std::max(n, 0)));
  auto aberta = restauro::abrir_foto(bytes);
  EXPECT_TRUE(aberta.has_value());
  return aberta ? std::move(aberta->imagem) : restauro::Imagem{};
}

class Tarefas : public ::testing::Test {
 protected:
  void SetUp() override {
    nucleo::escolher_idioma("en");
    c.estado = criar_estado(restauro::Motor{teste::catalogo_teste(p / "modelos", true), {}, true});
  }

  // Adds the files (written here when `conteudo` is given) and returns the reply.
  void adicionar(const std::vector<fs::path>& caminhos) {
    nlohmann::json a = {{"origens", nlohmann::json::array()}};
    for (const auto& o : caminhos) a["origens"].push_back(o.native());
    ASSERT_TRUE(c.responder("adicionar_fotos", a.dump())->resolvida());
  }
  fs::path foto(const std::string& nome, std::uint32_t largura = 96, std::uint32_t altura = 64) {
    teste::gravar(p / "fotos" / nome, teste::jpeg(largura, altura));
    return p / "fotos" / nome;
  }
  std::string restaurar_args(std::string_view ajustes, std::string_view por_foto = "[]", bool png = false) {
    return fmt::format(R"({{"destino":{},"ajustes":{},"porFoto":{},"png":{}}})",
                       nlohmann::json((p / "saida").native()).dump(), ajustes, por_foto, png);
  }

  Pasta p;
  Chamador c;
};

// ---- miniatura ---------------------------------------------------------------------

TEST_F(Tarefas, MiniaturaTemOTamanhoDaFotoDePe) {
  // Stored 400 x 300, turned upright by EXIF orientation 6.
  const auto jpeg = amostras::com_exif(amostras::em_jpeg(amostras::quadro_aleatorio(400, 300, 3, 1)),
                                       {{"Exif.Image.Orientation", "6"}});
  teste::gravar(p / "virada.jpg", std::string(jpeg.begin(), jpeg.end()));
  adicionar({p / "virada.jpg"});
  auto r = c.responder("miniatura", R"({"indice":0})");
  ASSERT_TRUE(r->resolvida()) << r->json();
  const auto v = r->valor();
  EXPECT_THAT(r->json(), StartsWith(R"({"src":"data:image/jpeg;base64,)"));
  EXPECT_EQ(v["largura"], 300);
  EXPECT_EQ(v["altura"], 400);
  const auto mini = da_url(v["src"]);
  EXPECT_EQ(mini.largura, 240u);
  EXPECT_EQ(mini.altura, 320u);
}

TEST_F(Tarefas, MiniaturaQueFalhaRejeitaComTexto) {
  teste::gravar(p / "lixo.jpg", "nada de foto aqui");
  adicionar({foto("a.jpg"), p / "sumiu.jpg", p / "lixo.jpg"});
  const struct {
    const char* args;
    std::string texto;
  } casos[] = {
      {R"({"indice":3})", "Photo not found."},
      {R"({"indice":1})", "No such file or directory (os error 2)"},
      {R"({"indice":2})", restauro::abrir_foto(std::vector<std::uint8_t>{'n', 'a', 'd', 'a'}).error()},
  };
  for (const auto& caso : casos) {
    auto r = c.responder("miniatura", caso.args);
    EXPECT_FALSE(r->resolvida());
    EXPECT_EQ(r->valor(), caso.texto) << caso.args;
  }
  // The cancel flag is none of its business.
  c.estado->parar->store(true);
  EXPECT_TRUE(c.responder("miniatura", R"({"indice":0})")->resolvida());
  EXPECT_TRUE(c.estado->parar->load());
  teste::envenenar(*c.estado->fotos);
  EXPECT_EQ(c.responder("miniatura", R"({"indice":0})")->valor(), TEXTO_VENENO);
}

// ---- previa ------------------------------------------------------------------------

// A photo that is not a regular file (a FIFO that nobody writes) is listed,
// and every task that opens it answers at once with the file check's text:
// none of them is held, so the long commands after them still run.
TEST_F(Tarefas, FotoQueNaoEArquivoNaoPrendeTarefas) {
  ASSERT_EQ(::mkfifo((p / "fila.jpg").c_str(), 0644), 0);
  adicionar({p / "fila.jpg"});
  const std::string texto = nucleo::ErroArquivo{nucleo::ErroArquivo::NaoEArquivo{p / "fila.jpg"}}.texto();
  auto m = c.responder("miniatura", R"({"indice":0})");
  ASSERT_TRUE(m->respondida());
  EXPECT_EQ(m->valor(), texto);
  for (int i = 0; i < 2 * int(std::thread::hardware_concurrency()) + 2; ++i) {
    auto r = c.responder("previa", R"({"indice":0,"ajustes":{}})");
    ASSERT_TRUE(r->respondida());
    EXPECT_EQ(r->json(), erro_comando("outro", std::nullopt, texto));
  }
  auto baixar = c.responder("baixar_modelos", R"({"ferramentas":[]})");
  ASSERT_TRUE(baixar->respondida());
  EXPECT_TRUE(baixar->resolvida()) << baixar->json();
}

// A preview whose photo waits at the memory gate (booked full here) ends
// with "cancelado" as soon as it is cancelled, without waiting for the gate.
TEST_F(Tarefas, PreviaCanceladaEnquantoEsperaNoPortao) {
  adicionar({foto("a.jpg")});
  restauro::PortaoMemoria& portao = restauro::portao_aberturas();
  ASSERT_TRUE(portao.entrar(restauro::LIMITE_ABERTURAS));
  auto previa = c.chamar("previa", R"({"indice":0,"ajustes":{}})");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(previa->respondida()) << "opened with the gate full";
  EXPECT_EQ(c.responder("cancelar")->json(), "null");
  const bool a_tempo = previa->esperar(std::chrono::seconds(10));
  portao.sair(restauro::LIMITE_ABERTURAS);
  EXPECT_TRUE(a_tempo) << "the cancelled preview kept waiting at the gate";
  ASSERT_TRUE(previa->esperar());
  EXPECT_EQ(previa->json(), erro_comando("cancelado", std::nullopt, "cancelado"));
  EXPECT_EQ(portao.em_uso(), 0u);
}


TEST_F(Tarefas, PreviaEmCopiaDe1024SemAmpliar) {
  // Without the upscaling models an upscale of 4 is asked for: the preview
  // never upscales, so it neither fails nor warns.
  fs::remove_all(p / "modelos" / "realesrgan-x4plus");
  adicionar({foto("grande.jpg", 1280, 960)});
  c.estado->parar->store(true);  // an earlier cancel is forgotten
  auto r = c.responder("previa", R"({"indice":0,"ajustes":{"ampliar":4}})");
  ASSERT_TRUE(r->resolvida()) << r->json();
  const auto v = r->valor();
  std::vector<std::string> chaves;
  for (auto it = v.begin(); it != v.end(); ++it) chaves.push_back(it.key());
  EXPECT_THAT(r->json(), StartsWith(R"({"antes":"data:image/jpeg;base64,)"));
  EXPECT_THAT(r->json(), HasSubstr(R"(","depois":"data:image/jpeg;base64,)"));
  const auto antes = da_url(v["antes"]);
  EXPECT_EQ(antes.largura, 1024u);
  EXPECT_EQ(antes.altura, 768u);
  const auto depois = da_url(v["depois"]);
  EXPECT_LE(depois.largura, 1024u);
  EXPECT_THAT(v["avisos"], ::testing::IsEmpty());
  ASSERT_FALSE(v["passos"].empty());
  for (const auto& passo : v["passos"]) {
    std::vector<std::string> k;
    for (auto it = passo.begin(); it != passo.end(); ++it) k.push_back(it.key());
    EXPECT_THAT(k, ElementsAre("texto", "ia"));
  }
  EXPECT_TRUE(r->json().ends_with(
      fmt::format(R"(,"monocromatica":{},"rostos":{}}})", v["monocromatica"].dump(), v["rostos"].dump())));
  EXPECT_FALSE(c.eventos->de("previa").empty());
}

TEST_F(Tarefas, PreviaQueFalhaRejeitaComErroComando) {
  fs::remove_all(p / "modelos" / "ddcolor-tiny");
  teste::gravar(p / "lixo.jpg", "nada");
  adicionar({foto("a.jpg"), p / "lixo.jpg", p / "sumiu.jpg"});
  const struct {
    const char* args;
    std::string erro;
  } casos[] = {
      {R"({"indice":3,"ajustes":{}})", erro_comando("outro", std::nullopt, "Photo not found.")},
      {R"({"indice":2,"ajustes":{}})", erro_comando("outro", std::nullopt, "No such file or directory (os error 2)")},
      {R"({"indice":1,"ajustes":[]})",
       erro_comando("outro", std::nullopt,
                    restauro::abrir_foto(std::vector<std::uint8_t>{'n', 'a', 'd', 'a'}).error())},
      {R"({"indice":0,"ajustes":{"colorir":true}})",
       erro_comando(
           "falta_modelo", "colorir",
           restauro::ErroRestauro{restauro::ErroRestauro::FaltaModelo{restauro::Ferramenta::colorir}}.texto())},
  };
  for (const auto& caso : casos) {
    auto r = c.responder("previa", caso.args);
    EXPECT_FALSE(r->resolvida());
    EXPECT_EQ(r->json(), caso.erro) << caso.args;
  }
  teste::envenenar(*c.estado->fotos);
  EXPECT_EQ(c.responder("previa", R"({"indice":0,"ajustes":{}})")->json(),
            erro_comando("outro", std::nullopt, TEXTO_VENENO));
}

// ---- restaurar -----------------------------------------------------------------------

TEST_F(Tarefas, RestaurarComAjustesPorFoto) {
  adicionar({foto("a.jpg"), foto("b.jpg"), foto("c.jpg")});
  // A pair outside the list is dropped; of two pairs for one photo the first wins.
  auto r = c.responder(
      "restaurar",
      restaurar_args(R"({"riscos":false,"rostos":false,"desbotado":0.5})",
                     R"([[5,{"desbotado":0.9}],[1,{"riscos":false,"rostos":false,"desbotado":0}],[1,[true,0.7]]])"));
  ASSERT_TRUE(r->resolvida()) << r->json();
  const auto v = r->valor();
  std::vector<std::string> chaves;
  for (auto it = v.begin(); it != v.end(); ++it) chaves.push_back(it.key());
  EXPECT_THAT(chaves, ElementsAre("pasta", "relatorio", "restauradas", "com_erro", "itens", "mudaram"));
  EXPECT_EQ(v["mudaram"], nlohmann::json::array());
  EXPECT_EQ(v["restauradas"], 3);
  EXPECT_EQ(v["com_erro"], 0);
  ASSERT_EQ(v["itens"].size(), 3u);
  auto tem_cor = [](const nlohmann::json& item) {
    for (const auto& passo : item["passos"])
      if (passo["id"] == "cor") return true;
    return false;
  };
  EXPECT_TRUE(tem_cor(v["itens"][0]));
  EXPECT_FALSE(tem_cor(v["itens"][1]));
  EXPECT_TRUE(tem_cor(v["itens"][2]));
  std::vector<std::string> chaves_item;
  for (auto it = v["itens"][0].begin(); it != v["itens"][0].end(); ++it) chaves_item.push_back(it.key());
  EXPECT_THAT(chaves_item, ElementsAre("original", "sha256_original", "saida", "antes", "depois", "passos", "avisos",
                                       "rostos", "erro"));
  EXPECT_EQ(v["itens"][0]["erro"], nullptr);
  EXPECT_TRUE(fs::exists(std::string(v["relatorio"])));
  // The final report always reaches the page.
  ASSERT_FALSE(c.eventos->de("restaurando").empty());
  EXPECT_EQ(c.eventos->de("restaurando").back(),
            R"({"feitos":3,"total":3,"atual":"","etapa":"gravando","fracao":1.0})");
}

TEST_F(Tarefas, RestaurarQueFalhaPorInteiroRejeitaComErroComando) {
  adicionar({foto("a.jpg")});
  // The destination is a file: the output folder cannot be made there.
  teste::gravar(p / "saida", "x");
  auto r = c.responder("restaurar", restaurar_args(SEM_IA));
  EXPECT_FALSE(r->resolvida());
  const auto v = r->valor();
  EXPECT_EQ(v["codigo"], "outro");
  EXPECT_EQ(v["ferramenta"], nullptr);
  EXPECT_THAT(std::string(v["mensagem"]), HasSubstr("(os error 20)"));
  teste::envenenar(*c.estado->fotos);
  EXPECT_EQ(c.responder("restaurar", restaurar_args(SEM_IA))->json(),
            erro_comando("outro", std::nullopt, TEXTO_VENENO));
}

// ---- A worker that ends by an exception --------------------------------------------------

TEST_F(Tarefas, TrabalhadorQueFalhaDeixaOMotorEnvenenado) {
  adicionar({foto("a.jpg")});
  c.eventos->ao_emitir([](std::string_view evento, const std::string&) {
    if (evento == "previa") throw std::logic_error("invariante quebrada");
  });
  auto falhou = c.responder("previa", R"({"indice":0,"ajustes":{}})");
  EXPECT_EQ(falhou->json(), erro_comando("outro", std::nullopt, "task tarefa_previa failed: invariante quebrada"));
  c.eventos->ao_emitir(nullptr);
  EXPECT_TRUE(c.estado->motor->envenenada());
  EXPECT_FALSE(c.estado->fotos->envenenada());

  const std::string veneno = erro_comando("outro", std::nullopt, TEXTO_VENENO);
  EXPECT_EQ(c.responder("previa", R"({"indice":0,"ajustes":{}})")->json(), veneno);
  EXPECT_EQ(c.responder("restaurar", restaurar_args(SEM_IA))->json(), veneno);
  EXPECT_FALSE(fs::exists(p / "saida")) << "the batch must not start";
  for (const auto& [comando, args] :
       std::vector<std::pair<std::string, std::string>>{{"baixar_modelos", R"({"ferramentas":[]})"},
                                                        {"modelos", "{}"},
                                                        {"remover_modelos", R"({"ferramenta":"riscos"})"}}) {
    auto r = c.responder(comando, args);
    EXPECT_FALSE(r->resolvida()) << comando;
    EXPECT_EQ(r->valor(), TEXTO_VENENO) << comando;
  }
  // The list has a lock of its own.
  EXPECT_EQ(c.responder("limpar")->json(), "null");
  EXPECT_EQ(c.responder("adicionar_fotos", R"({"origens":[]})")->json(), "[]");
}

TEST_F(Tarefas, FalhaNoLoteTambemEnvenena) {
  adicionar({foto("a.jpg")});
  c.eventos->ao_emitir([](std::string_view evento, const std::string&) {
    if (evento == "restaurando") throw std::runtime_error("sem memória");
  });
  auto r = c.responder("restaurar", restaurar_args(SEM_IA));
  EXPECT_EQ(r->json(), erro_comando("outro", std::nullopt, "task tarefa_restaurar failed: sem memória"));
  c.eventos->ao_emitir(nullptr);
  EXPECT_TRUE(c.estado->motor->envenenada());
  EXPECT_EQ(c.responder("limpar")->json(), "null");
  EXPECT_EQ(c.responder("adicionar_fotos", R"({"origens":[]})")->json(), "[]");
}

// Running out of memory under the engine lock is the call's failure, with its
// own text, and leaves the engine usable: it is not an internal fault.
TEST_F(Tarefas, FaltaDeMemoriaNaoEnvenenaOMotor) {
  adicionar({foto("a.jpg")});
  const std::string sem_memoria = erro_comando("outro", std::nullopt, restauro::texto_sem_memoria());
  const struct {
    const char* comando;
    std::string args;
    const char* evento;
  } casos[] = {
      {"previa", R"({"indice":0,"ajustes":{}})", "previa"},
      {"restaurar", restaurar_args(SEM_IA), "restaurando"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.comando);
    c.eventos->ao_emitir([&](std::string_view evento, const std::string&) {
      if (evento == caso.evento) throw std::bad_alloc();
    });
    EXPECT_EQ(c.responder(caso.comando, caso.args)->json(), sem_memoria);
    c.eventos->ao_emitir(nullptr);
    EXPECT_FALSE(c.estado->motor->envenenada());
    auto r = c.responder(caso.comando, caso.args);
    EXPECT_TRUE(r->resolvida()) << r->json();
  }
}

// The same for real, under a cap on the address space of a process of its
// own: a photo that needs more memory than there is, and one too large to be
// a photo at all, fail alone; the engine and the other photos still work.
TEST_F(Tarefas, FotoMaiorQueAMemoriaFalhaSozinha) {
  if (!nucleo::teste::LIMITE_DE_ESPACO_VALE)
    GTEST_SKIP() << "sem limite de espaço de endereços sob o AddressSanitizer";
  // 100 MB decoded, within the budget; 1.2 GB as the float picture.
  teste::gravar(p / "bomba.png", [] {
    const auto b = restauro::teste::png_preto(10000, 10000);
    return std::string(b.begin(), b.end());
  }());
  restauro::teste::arquivo_esparso(p / "enorme.tif", restauro::MAIOR_ARQUIVO_DE_FOTO + 1);
  adicionar({foto("a.jpg"), p / "bomba.png", p / "enorme.tif"});
  const std::string grande_demais =
      nucleo::frase("erro-formato", {{"erro", "the file is larger than the 1073741824 bytes allowed for a photo"}});
  nucleo::teste::em_processo_novo([&]() -> std::string {
    // One heap for every thread, as the program has it: a thread's own heap
    // would take a slice of the capped address space for itself.
    nucleo::reter_memoria();
    // The pools' threads, before the cap.
    nucleo::paralelo(1 << 16, [](std::size_t ini, std::size_t fim) {
      const std::vector<float> v(fim - ini, 1.0f);
      EXPECT_EQ(v.back(), 1.0f);
    });
    if (!c.responder("previa", R"({"indice":0,"ajustes":{}})")->resolvida()) return "prévia antes do limite";
    if (auto erro = nucleo::teste::limitar_espaco(384ull << 20); !erro.empty()) return erro;
    const struct {
      const char* comando;
      const char* args;
      std::string esperado;  // the rejection; empty: resolved
    } casos[] = {
        {"miniatura", R"({"indice":1})", json_texto(restauro::texto_sem_memoria())},
        {"miniatura", R"({"indice":2})", json_texto(grande_demais)},
        {"previa", R"({"indice":1,"ajustes":{}})",
         erro_comando("outro", std::nullopt, restauro::texto_sem_memoria())},
        {"previa", R"({"indice":2,"ajustes":{}})", erro_comando("outro", std::nullopt, grande_demais)},
        {"miniatura", R"({"indice":0})", ""},
        {"previa", R"({"indice":0,"ajustes":{}})", ""},
    };
    std::string falhas;
    for (const auto& caso : casos) {
      auto r = c.responder(caso.comando, caso.args);
      const bool certo = caso.esperado.empty() ? r->resolvida() : !r->resolvida() && r->json() == caso.esperado;
      if (!certo) falhas += std::string(caso.comando) + " " + caso.args + ": " + r->json().substr(0, 200) + "\n";
    }
    nucleo::teste::soltar_espaco();
    if (c.estado->motor->envenenada() || c.estado->fotos->envenenada()) falhas += "trava envenenada\n";
    std::error_code ec;
    fs::remove_all(p.caminho(), ec);  // this process ends without the fixture's cleanup
    return falhas;
  });
}

// ---- A batch in progress --------------------------------------------------------------

TEST_F(Tarefas, DuranteOLote) {
  adicionar({foto("a.jpg"), foto("b.jpg")});
  teste::gravar(p / "lixo.jpg", "nada");
  teste::gravar(p / "lida.jpg", teste::jpeg(80, 60));
  Portao lote;
  std::atomic<bool> lote_solto{false};
  std::atomic<bool> previa_antes_de_soltar{false};
  c.eventos->ao_emitir([&](std::string_view evento, const std::string&) {
    if (evento == "restaurando" && !lote_solto) lote.passar();
    if (evento == "previa" && !lote_solto) previa_antes_de_soltar = true;
  });

  auto restaurar = c.chamar("restaurar", restaurar_args(SEM_IA));
  decltype(restaurar) previa;
  ASSERT_TRUE(lote.esperar_chegadas(1));  // the batch holds the engine now

  // Short commands and thumbnails do not wait for it.
  EXPECT_EQ(c.responder("tirar_foto", R"({"indice":1})")->valor().size(), 1u);
  adicionar({p / "lida.jpg", p / "lixo.jpg"});
  // modelos is a short command: it waits for the engine on the caller's thread.
  auto modelos = std::make_shared<RespostaTeste>();
  std::thread fio_modelos([&] { despachar_comando(c.estado, Chamada{"modelos", "{}", modelos}, c.eventos); });
  EXPECT_TRUE(c.responder("miniatura", R"({"indice":0})")->resolvida());

  // A preview reads and decodes its photo at once: once it has read the
  // file and closed it, the file is spoilt, and the preview still succeeds
  // later; a photo that cannot be decoded is rejected while the batch still
  // runs.
  {
    const int avisos = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(avisos, 0);
    ASSERT_GE(::inotify_add_watch(avisos, (p / "lida.jpg").c_str(), IN_CLOSE_NOWRITE), 0);
    auto previa_lida = c.chamar("previa", fmt::format(R"({{"indice":1,"ajustes":{}}})", SEM_IA));
    pollfd espera{avisos, POLLIN, 0};
    const int pronto = ::poll(&espera, 1, static_cast<int>(std::chrono::milliseconds(teste::PRAZO).count()));
    ::close(avisos);
    ASSERT_EQ(pronto, 1) << "the preview never read its photo";
    teste::gravar(p / "lida.jpg", "nada");
    previa = std::move(previa_lida);
  }
  auto lixo = c.responder("previa", R"({"indice":2,"ajustes":{}})");
  EXPECT_EQ(lixo->valor()["codigo"], "outro");

  EXPECT_FALSE(modelos->respondida());
  EXPECT_FALSE(previa->respondida());
  EXPECT_FALSE(restaurar->respondida());
  lote_solto = true;
  lote.abrir();

  ASSERT_TRUE(restaurar->esperar());
  ASSERT_TRUE(restaurar->resolvida()) << restaurar->json();
  // The batch restored the list as it was when it was called.
  const auto itens = restaurar->valor()["itens"];
  ASSERT_EQ(itens.size(), 2u);
  EXPECT_EQ(itens[1]["original"], (p / "fotos" / "b.jpg").native());
  fio_modelos.join();
  ASSERT_TRUE(modelos->esperar());
  EXPECT_TRUE(modelos->resolvida());
  ASSERT_TRUE(previa->esperar());
  EXPECT_TRUE(previa->resolvida()) << previa->json();
  EXPECT_FALSE(previa_antes_de_soltar);
  EXPECT_THAT(c.eventos->de("previa"), ::testing::Contains(R"({"etapa":"borda","fracao":0.0})"));
}

// ---- Downloads -------------------------------------------------------------------------------

// A catalogue of two tools served from 127.0.0.1: "riscos" takes several
// chunks, "colorir" one.
class Baixar : public Tarefas {
 protected:
  void SetUp() override {
    Tarefas::SetUp();
    const std::string manifesto = fmt::format(
        R"({{"versao": 1, "base": "{}/v1", "modelos": [)"
        R"({{"id": "lama", "ferramenta": "riscos", "nome": "Lama", "licenca": "MIT", "origem": "t", "principal": "lama.onnx", "arquivos": [{{"nome": "lama.onnx", "bytes": {}, "sha256": "{}"}}]}},)"
        R"({{"id": "cor", "ferramenta": "colorir", "nome": "Cor", "licenca": "MIT", "origem": "t", "principal": "cor.onnx", "arquivos": [{{"nome": "cor.onnx", "bytes": {}, "sha256": "{}"}}]}}]}})",
        srv.endereco(), grande.size(), sha256(grande), pequeno.size(), sha256(pequeno));
    srv.rota("/v1/lama/lama.onnx", grande);
    srv.rota("/v1/cor/cor.onnx", pequeno);
    auto catalogo = restauro::ler_catalogo(manifesto, p / "baixados");
    ASSERT_TRUE(catalogo.has_value()) << catalogo.error();
    auto motor = c.estado->motor->travar();
    motor->catalogo = *catalogo;
  }

  const std::string grande = bytes_quaisquer(3 * (1 << 20) + 1000, 1);
  const std::string pequeno = bytes_quaisquer(5000, 2);
  restauro::teste::ServidorHttp srv;
};

TEST_F(Baixar, ListaVaziaDaASituacaoAtual) {
  auto r = c.responder("baixar_modelos", R"({"ferramentas":[]})");
  ASSERT_TRUE(r->resolvida()) << r->json();
  EXPECT_EQ(r->valor().size(), 4u);
  EXPECT_FALSE(r->valor()[0]["instalado"]);
  EXPECT_THAT(srv.pedidos(), ::testing::IsEmpty());
  EXPECT_THAT(c.eventos->de("baixando"), ::testing::IsEmpty());
}

TEST_F(Baixar, FerramentaRepetidaBaixaUmaVez) {
  c.estado->parar->store(true);  // forgotten by the new download
  auto r = c.responder("baixar_modelos", R"({"ferramentas":["colorir","colorir"]})");
  ASSERT_TRUE(r->resolvida()) << r->json();
  EXPECT_TRUE(r->valor()[2]["instalado"]);
  EXPECT_FALSE(r->valor()[0]["instalado"]);
  EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/cor/cor.onnx"));
  EXPECT_EQ(c.eventos->de("baixando"),
            std::vector<std::string>{R"({"ferramenta":"colorir","feitos":5000,"total":5000})"});
}

// A download that finds a model taken by another window's download says at
// once that it waits, and goes on when that one ends.
TEST_F(Baixar, EsperaPelaOutraJanelaEAvisa) {
  fs::create_directories(p / "baixados" / "cor");
  const int outra_janela = ::open((p / "baixados" / "cor").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(outra_janela, LOCK_EX), 0);
  auto baixar = c.chamar("baixar_modelos", R"({"ferramentas":["colorir"]})");
  const auto limite = std::chrono::steady_clock::now() + teste::PRAZO;
  while (c.eventos->de("baixando").empty() && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(c.eventos->de("baixando"), std::vector<std::string>{R"({"ferramenta":"colorir","esperando":true})"});
  ::close(outra_janela);
  ASSERT_TRUE(baixar->esperar());
  ASSERT_TRUE(baixar->resolvida()) << baixar->json();
  EXPECT_EQ(c.eventos->de("baixando").back(), R"({"ferramenta":"colorir","feitos":5000,"total":5000})");
}

TEST_F(Baixar, CancelarParaAPreviaEODownloadJuntos) {
  adicionar({foto("a.jpg")});
  Portao gate;
  std::atomic<int> presos{0};
  std::atomic<bool> soltos{false};
  c.eventos->ao_emitir([&](std::string_view evento, const std::string&) {
    if ((evento == "baixando" || evento == "previa") && !soltos) {
      ++presos;
      gate.passar();
    }
  });
  auto baixar = c.chamar("baixar_modelos", R"({"ferramentas":["riscos","colorir"]})");
  ASSERT_TRUE(gate.esperar_chegadas(1));
  auto previa = c.chamar("previa", fmt::format(R"({{"indice":0,"ajustes":{}}})", SEM_IA));
  ASSERT_TRUE(gate.esperar_chegadas(2));
  EXPECT_EQ(c.responder("cancelar")->json(), "null");
  soltos = true;
  gate.abrir();

  ASSERT_TRUE(baixar->esperar());
  EXPECT_FALSE(baixar->resolvida());
  EXPECT_EQ(baixar->json(), "\"cancelado\"");
  ASSERT_TRUE(previa->esperar());
  EXPECT_EQ(previa->json(), erro_comando("cancelado", std::nullopt, "cancelado"));
  // The second tool was never started.
  EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/lama/lama.onnx"));

  // The next run clears the flag and goes to its end.
  EXPECT_TRUE(c.responder("previa", fmt::format(R"({{"indice":0,"ajustes":{}}})", SEM_IA))->resolvida());
  auto de_novo = c.responder("baixar_modelos", R"({"ferramentas":["riscos","colorir"]})");
  ASSERT_TRUE(de_novo->resolvida()) << de_novo->json();
  EXPECT_TRUE(de_novo->valor()[0]["instalado"]);
  EXPECT_TRUE(de_novo->valor()[2]["instalado"]);
  // The last report of each tool always went out.
  const auto eventos = c.eventos->de("baixando");
  EXPECT_THAT(eventos, ::testing::Contains(
                           fmt::format(R"({{"ferramenta":"riscos","feitos":{0},"total":{0}}})", grande.size())));
  EXPECT_EQ(eventos.back(), R"({"ferramenta":"colorir","feitos":5000,"total":5000})");
}

// ---- Many calls at once ----------------------------------------------------------------------

TEST_F(Tarefas, MilharesDeChamadasMisturadasCadaUmaRespondidaUmaVez) {
  adicionar({foto("a.jpg", 48, 32), foto("b.jpg", 32, 48)});
  const std::string previa = fmt::format(R"({{"indice":0,"ajustes":{}}})", SEM_IA);
  const std::vector<std::pair<std::string, std::string>> chamadas = {
      {"sobre", "{}"},
      {"tirar_foto", R"({"indice":99})"},
      {"adicionar_fotos", nlohmann::json{{"origens", {(p / "fotos").native()}}}.dump()},
      {"cancelar", "{}"},
      {"modelos", "{}"},
      {"definir_idioma", R"({"codigo":"en"})"},
      {"tirar_foto", R"({"indice":"x"})"},
      {"miniatura", R"({"indice":1})"},
      {"miniatura", R"({"indice":7})"},
      {"previa", previa},
      {"baixar_modelos", R"({"ferramentas":[]})"},
      {"limpar", "{}"},
      {"previa", R"({"indice":0})"},
      {"restaurar", restaurar_args(SEM_IA)},
  };
  constexpr int FIOS = 4;
  constexpr int POR_FIO = 750;
  std::vector<std::vector<std::shared_ptr<RespostaTeste>>> respostas(FIOS);
  std::vector<std::thread> fios;
  for (int f = 0; f < FIOS; ++f)
    fios.emplace_back([&, f] {
      std::mt19937 g(static_cast<unsigned>(f));
      for (int i = 0; i < POR_FIO; ++i) {
        // Batches are few: each one writes files.
        std::size_t k = g() % chamadas.size();
        if (chamadas[k].first == "restaurar" && g() % 8 != 0) k = 0;
        respostas[f].push_back(c.chamar(chamadas[k].first, chamadas[k].second));
      }
    });
  for (auto& f : fios) f.join();
  for (auto& lista : respostas)
    for (auto& r : lista) ASSERT_TRUE(r->esperar()) << "a call was never answered";
  for (auto& lista : respostas)
    for (auto& r : lista) EXPECT_EQ(r->respostas(), 1);
  EXPECT_FALSE(c.estado->motor->envenenada());
  EXPECT_FALSE(c.estado->fotos->envenenada());
}

}  // namespace
}  // namespace app
