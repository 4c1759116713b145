// Downloads against a real HTTP server on 127.0.0.1.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <random>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nucleo/frases.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/modelos.hpp"
#include "teste/isolado.hpp"
#include "teste/modelos.hpp"

extern char** environ;

namespace restauro {
namespace {

namespace fs = std::filesystem;
using teste::Ambiente;
using teste::bytes_quaisquer;
using teste::PastaTemporaria;
using teste::ServidorHttp;
using teste::sha256;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::string ler(const fs::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void gravar(const fs::path& caminho, std::string_view conteudo) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
}

// The text of a download message for this file; when erro is not given, any
// error text is accepted in its place.
::testing::AssertionResult e_frase(const std::string& real, std::string_view id, const std::string& arquivo,
                                   std::optional<std::string> erro = std::nullopt) {
  if (erro) {
    const std::string esperado = nucleo::frase(id, {{"arquivo", arquivo}, {"erro", *erro}});
    if (real == esperado) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got \"" << real << "\", expected \"" << esperado << "\"";
  }
  const std::string marca = "\x01\x02";
  const std::string modelo = nucleo::frase(id, {{"arquivo", arquivo}, {"erro", marca}});
  const auto i = modelo.find(marca);
  const bool ok = i == std::string::npos
                      ? real == modelo
                      : real.size() > modelo.size() - marca.size() && real.starts_with(modelo.substr(0, i)) &&
                            real.ends_with(modelo.substr(i + marca.size()));
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << real << "\" is not the message " << id << " for " << arquivo;
}

// The text of a status the server answered with, naming the address asked for.
std::string frase_http(const std::string& arquivo, const std::string& erro, const std::string& endereco) {
  return nucleo::frase("erro-baixar-http", {{"arquivo", arquivo}, {"erro", erro}, {"endereco", endereco}});
}

constexpr std::uint64_t MiB = 1 << 20;

// Starts a program (looked up on PATH) with these arguments and this
// process's environment, its output (and its errors, when calar_erros) sent
// to /dev/null; 0 when it could not start.
pid_t gerar(std::vector<std::string> argumentos, bool calar_erros) {
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  if (calar_erros) posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&acoes);
  return pid;
}

struct ArquivoTeste {
  std::string nome;
  std::string conteudo;
};
struct ModeloTeste {
  std::string id;
  const char* ferramenta;
  std::vector<ArquivoTeste> arquivos;
};

class Baixar : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& m : modelos_)
      for (const auto& a : m.arquivos) {
        srv.rota(fmt::format("/v1/{}/{}", m.id, a.nome), a.conteudo);
        srv.rota(fmt::format("/v2/{}/{}", m.id, a.nome), a.conteudo);
      }
    std::string lista;
    for (const auto& m : modelos_) {
      std::string arquivos;
      for (const auto& a : m.arquivos)
        arquivos += fmt::format(R"({}{{"nome": "{}", "bytes": {}, "sha256": "{}"}})", arquivos.empty() ? "" : ", ",
                                a.nome, a.conteudo.size(), sha256(a.conteudo));
      lista += fmt::format(
          R"({}{{"id": "{}", "ferramenta": "{}", "nome": "{}", "licenca": "MIT", "origem": "teste", "principal": "{}", "arquivos": [{}]}})",
          lista.empty() ? "" : ", ", m.id, m.ferramenta, m.id, m.arquivos.at(0).nome, arquivos);
    }
    manifesto = fmt::format(R"({{"versao": 1, "base": "{}/v1", "modelos": [{}]}})", srv.endereco(), lista);
    auto c = ler_catalogo(manifesto, p.caminho() / "modelos");
    ASSERT_TRUE(c.has_value()) << c.error();
    catalogo = std::move(*c);
  }

  std::expected<void, std::string> baixar(Ferramenta f, const Prazos& prazos = {}) {
    return baixar_ferramenta(
        catalogo, f, parar,
        [this](std::uint64_t feitos, std::uint64_t total) {
          avisos.emplace_back(feitos, total);
          if (ao_avisar) ao_avisar(feitos);
        },
        prazos);
  }

  const ArquivoTeste& teste(const std::string& nome) const {
    for (const auto& m : modelos_)
      for (const auto& a : m.arquivos)
        if (a.nome == nome) return a;
    throw std::logic_error(nome);
  }
  const Arquivo& do_catalogo(const std::string& id, std::size_t i) const {
    for (const auto& m : catalogo.modelos)
      if (m.id == id) return m.arquivos.at(i);
    throw std::logic_error(id);
  }
  bool instalado(const std::string& id, std::size_t i) const {
    return arquivo_instalado(catalogo.pasta, id, do_catalogo(id, i));
  }
  fs::path em(const std::string& id, const std::string& nome) const { return catalogo.pasta / id / nome; }
  // From a clean models folder, starts a download of "riscos" whose body
  // comes slowly, and returns once its first bytes are reported.
  std::future<std::expected<void, std::string>> baixar_devagar() {
    fs::remove_all(catalogo.pasta);
    srv.rota("/v1/lama/lama.onnx", devagar(teste("lama.onnx").conteudo));
    parar = false;
    relatado = 0;
    ao_avisar = [this](std::uint64_t feitos) { relatado = feitos; };
    auto f = std::async(std::launch::async, [this] { return baixar(Ferramenta::riscos); });
    while (relatado == 0 && f.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
    }
    return f;
  }
  // The body in pieces of 16 KiB every 10 ms: "lama.onnx" takes about 1.6 s.
  static ServidorHttp::Resposta devagar(const std::string& corpo) {
    ServidorHttp::Resposta r;
    r.corpo = std::make_shared<const std::string>(corpo);
    r.gota = 16 * 1024;
    r.intervalo = std::chrono::milliseconds(10);
    return r;
  }
  std::set<std::string> conteudo_da_pasta(const std::string& id) const {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(catalogo.pasta / id)) r.insert(e.path().filename());
    return r;
  }

  // Files small enough for a test; "lama.onnx" takes several chunks, and the
  // two files of "cor" share one partial file name.
  const std::vector<ModeloTeste> modelos_ = {
      {"lama", "riscos", {{"lama.onnx", bytes_quaisquer(2 * MiB + MiB / 2 + 123, 1)}}},
      {"det", "rostos", {{"det.onnx", bytes_quaisquer(3000, 2)}}},
      {"rest", "rostos", {{"rest.onnx", bytes_quaisquer(5000, 3)}}},
      {"cor", "colorir", {{"cor.onnx", bytes_quaisquer(4000, 4)}, {"cor.data", bytes_quaisquer(MiB + MiB / 2, 5)}}},
      {"amp", "ampliar", {{"amp.onnx", bytes_quaisquer(1000, 6)}, {"amp.data", bytes_quaisquer(2000, 7)}}},
  };
  PastaTemporaria p;
  ServidorHttp srv;
  std::string manifesto;
  Catalogo catalogo;
  Ambiente url{"KAVRIN_MODELOS_URL", std::nullopt};
  Ambiente sem_proxy{"no_proxy", "127.0.0.1"};
  Ambiente sem_proxy_maiusculo{"NO_PROXY", "127.0.0.1"};
  std::atomic<bool> parar{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> avisos;
  std::function<void(std::uint64_t)> ao_avisar;
  std::atomic<std::uint64_t> relatado{0};  // the last bytes reported to ao_avisar
};

TEST_F(Baixar, DoisModelosComProgresso) {
  ASSERT_TRUE(baixar(Ferramenta::rostos).has_value());
  EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/det/det.onnx", "/v1/rest/rest.onnx"));
  ASSERT_FALSE(avisos.empty());
  std::vector<std::uint64_t> feitos;
  for (auto [f, total] : avisos) {
    EXPECT_EQ(total, 8000u);
    feitos.push_back(f);
  }
  EXPECT_TRUE(std::is_sorted(feitos.begin(), feitos.end()));
  EXPECT_EQ(std::adjacent_find(feitos.begin(), feitos.end()), feitos.end()) << "a report without new bytes";
  // Through the detector to its size, then on from there to the total.
  EXPECT_NE(std::find(feitos.begin(), feitos.end(), 3000u), feitos.end());
  EXPECT_EQ(feitos.back(), 8000u);

  for (const char* id : {"det", "rest"}) {
    SCOPED_TRACE(id);
    const Arquivo& a = do_catalogo(id, 0);
    EXPECT_TRUE(instalado(id, 0));
    EXPECT_EQ(ler(em(id, a.nome)), teste(a.nome).conteudo);
    EXPECT_EQ(ler(caminho_selo(catalogo.pasta, id, a)), a.sha256);  // 64 characters, no line end
    EXPECT_THAT(conteudo_da_pasta(id), ElementsAre(a.nome, a.nome + ".sha256"));
  }
}

TEST_F(Baixar, CorpoEmPedacosDeAteUmMiB) {
  ASSERT_TRUE(baixar(Ferramenta::riscos).has_value());
  const std::uint64_t total = teste("lama.onnx").conteudo.size();
  ASSERT_GE(avisos.size(), 3u);
  std::uint64_t antes = 0;
  for (auto [f, t] : avisos) {
    EXPECT_EQ(t, total);
    EXPECT_GT(f, antes);
    EXPECT_LE(f - antes, MiB);
    antes = f;
  }
  EXPECT_EQ(antes, total);
  EXPECT_TRUE(instalado("lama", 0));
}

TEST_F(Baixar, TudoInstaladoNaoPedeNada) {
  ASSERT_TRUE(baixar(Ferramenta::ampliar).has_value());
  srv.esquecer_pedidos();
  avisos.clear();
  // A model without files is installed as it stands; its folder is still made.
  Modelo vazio;
  vazio.id = "vazio";
  vazio.ferramenta = Ferramenta::ampliar;
  catalogo.modelos.push_back(vazio);

  ASSERT_TRUE(baixar(Ferramenta::ampliar).has_value());
  EXPECT_THAT(srv.pedidos(), IsEmpty());
  EXPECT_THAT(avisos, IsEmpty());
  EXPECT_TRUE(fs::is_directory(catalogo.pasta / "vazio"));
}

TEST_F(Baixar, SoOQueFalta) {
  const Arquivo& onnx = do_catalogo("amp", 0);
  fs::create_directories(catalogo.pasta / "amp");
  gravar(em("amp", onnx.nome), teste(onnx.nome).conteudo);
  gravar(caminho_selo(catalogo.pasta, "amp", onnx), onnx.sha256);
  // Left behind by an earlier attempt: truncated and written anew.
  gravar(em("amp", "amp.parcial"), bytes_quaisquer(5000, 9));

  ASSERT_TRUE(baixar(Ferramenta::ampliar).has_value());
  EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/amp/amp.data"));
  ASSERT_FALSE(avisos.empty());
  for (auto [f, total] : avisos) EXPECT_EQ(total, 2000u);
  EXPECT_EQ(avisos.back().first, 2000u);
  EXPECT_TRUE(instalado("amp", 1));
  EXPECT_EQ(ler(em("amp", "amp.data")), teste("amp.data").conteudo);
  EXPECT_FALSE(fs::exists(em("amp", "amp.parcial")));
}

TEST_F(Baixar, ArquivoSemSeloESubstituido) {
  fs::create_directories(catalogo.pasta / "det");
  gravar(em("det", "det.onnx"), "copied in by hand, no stamp");
  ASSERT_TRUE(baixar(Ferramenta::rostos).has_value());
  EXPECT_EQ(ler(em("det", "det.onnx")), teste("det.onnx").conteudo);
  EXPECT_TRUE(instalado("det", 0));
}

TEST_F(Baixar, EnderecoBase) {
  struct Caso {
    const char* nome;
    std::optional<std::string> url;  // KAVRIN_MODELOS_URL
    std::string base;                // the catalogue's
    std::vector<std::string> pedidos;
    bool ok;
  };
  const std::string v1 = srv.endereco() + "/v1";
  const std::vector<std::string> em_v1 = {"/v1/amp/amp.onnx", "/v1/amp/amp.data"};
  const std::vector<Caso> casos = {
      {"do catalogo", {}, v1, em_v1, true},
      {"do catalogo com barras no fim", {}, v1 + "///", em_v1, true},
      {"variavel com barras no fim", v1 + "//", "https://nao.usado", em_v1, true},
      {"variavel vence o catalogo", srv.endereco() + "/v2", v1, {"/v2/amp/amp.onnx", "/v2/amp/amp.data"}, true},
      {"variavel que nao e texto valido", std::string("\xff/x"), v1, em_v1, true},
      {"variavel vazia", "", v1, {}, false},
      {"variavel so com barras", "///", v1, {}, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(catalogo.pasta);
    srv.esquecer_pedidos();
    Ambiente a("KAVRIN_MODELOS_URL", c.url);
    catalogo.base = c.base;
    const auto r = baixar(Ferramenta::ampliar);
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_THAT(srv.pedidos(), ElementsAreArray(c.pedidos));
    if (!c.ok) {
      // "/amp/amp.onnx" is no address.
      EXPECT_TRUE(e_frase(r.error(), "erro-baixar", "amp.onnx"));
      EXPECT_FALSE(fs::exists(em("amp", "amp.parcial")));
    }
  }
}

// Where the panel says the download goes; none while the build's placeholder
// host is all there is.
TEST(ServidorDeDownload, HostUsadoOuNenhum) {
  const struct {
    std::optional<std::string> url;  // KAVRIN_MODELOS_URL
    std::string base;                // the catalogue's
    std::optional<std::string> servidor;
  } casos[] = {
      {{}, "https://modelos.example.com/ormelle/modelos/v1", std::nullopt},
      {{}, "https://EXAMPLE.org:8443/v1", std::nullopt},
      {{}, "https://modelos.invalid/v1", std::nullopt},
      {{}, "https://modelos.kavrin.com/ormelle/modelos/v1", "modelos.kavrin.com"},
      {{}, "https://example.company.com/v1", "example.company.com"},
      {"http://127.0.0.1:8765/", "https://modelos.example.com/v1", "127.0.0.1:8765"},
      {"https://espelho.example.net/v1", "https://modelos.kavrin.com/v1", "espelho.example.net"},
      {"sem esquema", "https://modelos.example.com/v1", "sem esquema"},
  };
  for (const auto& c : casos) {
    Ambiente a("KAVRIN_MODELOS_URL", c.url);
    Catalogo catalogo;
    catalogo.base = c.base;
    EXPECT_EQ(servidor_de_download(catalogo), c.servidor) << c.base << " " << c.url.value_or("-");
  }
}

TEST_F(Baixar, VariavelLidaDeNovoACadaArquivo) {
  std::optional<Ambiente> trocada;
  ao_avisar = [&](std::uint64_t) {
    if (!trocada) trocada.emplace("KAVRIN_MODELOS_URL", srv.endereco() + "/v2/");
  };
  ASSERT_TRUE(baixar(Ferramenta::ampliar).has_value());
  EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/amp/amp.onnx", "/v2/amp/amp.data"));
}

TEST_F(Baixar, RedirecionamentosSeguidos) {
  ServidorHttp::Resposta relativo;
  relativo.status = 302;
  relativo.local = "/outro/det.onnx";
  srv.rota("/v1/det/det.onnx", relativo);
  ServidorHttp::Resposta absoluto;
  absoluto.status = 301;
  absoluto.local = srv.endereco() + "/outro/rest.onnx";
  absoluto.corpo = std::make_shared<const std::string>("moved");
  srv.rota("/v1/rest/rest.onnx", absoluto);
  srv.rota("/outro/det.onnx", teste("det.onnx").conteudo);
  srv.rota("/outro/rest.onnx", teste("rest.onnx").conteudo);

  ASSERT_TRUE(baixar(Ferramenta::rostos).has_value());
  EXPECT_THAT(srv.pedidos(),
              ElementsAre("/v1/det/det.onnx", "/outro/det.onnx", "/v1/rest/rest.onnx", "/outro/rest.onnx"));
  EXPECT_TRUE(instalado("det", 0));
  EXPECT_TRUE(instalado("rest", 0));
  EXPECT_EQ(avisos.back(), std::make_pair(std::uint64_t{8000}, std::uint64_t{8000}));
}

// Each way the first file of "rostos" can go wrong on the wire: the
// message, and nothing left on disk (the partial file goes every time).
TEST_F(Baixar, FalhasDoServidor) {
  const std::string certo = teste("det.onnx").conteudo;
  auto resposta = [](std::string corpo, int status = 200) {
    ServidorHttp::Resposta r;
    r.status = status;
    r.corpo = std::make_shared<const std::string>(std::move(corpo));
    return r;
  };
  std::string trocado = certo;
  trocado[1234] = static_cast<char>(trocado[1234] ^ 1);
  ServidorHttp::Resposta cortado = resposta(certo.substr(0, 1500));
  cortado.anunciado = certo.size();
  ServidorHttp::Resposta ciclo;
  ciclo.status = 302;
  ciclo.local = "/v1/det/det.onnx";
  // A redirect that names nowhere is not followed: its body is no file.
  ServidorHttp::Resposta sem_destino = resposta(certo, 302);
  sem_destino.local_vazio = true;
  ServidorHttp::Resposta sem_location = resposta(certo, 301);

  struct Caso {
    const char* nome;
    std::optional<ServidorHttp::Resposta> resposta;
    std::optional<std::string> url;
    const char* mensagem;
    std::optional<std::string> erro;  // none: the client's own text
  };
  const std::vector<Caso> casos = {
      {"404", resposta("<html>not here</html>", 404), {}, "erro-baixar-http", "http status: 404"},
      {"503", resposta("", 503), {}, "erro-baixar-http", "http status: 503"},
      {"302 com Location vazio", sem_destino, {}, "erro-baixar-http", "http status: 302"},
      {"301 sem Location", sem_location, {}, "erro-baixar-http", "http status: 301"},
      {"ciclo de redirecionamentos", ciclo, {}, "erro-baixar", {}},
      {"porta sem servidor", {}, fmt::format("http://127.0.0.1:{}/v1", teste::porta_fechada()), "erro-baixar", {}},
      {"esquema que nao e http", {}, "file:///etc", "erro-baixar", {}},
      {"um byte a menos, resposta completa", resposta(certo.substr(1)), {}, "erro-download-diferente", {}},
      {"um byte trocado", resposta(trocado), {}, "erro-download-diferente", {}},
      {"corpo vazio", resposta(""), {}, "erro-download-diferente", {}},
      {"um byte a mais", resposta(certo + "x"), {}, "erro-download-parou", "the body is larger than 3000 bytes"},
      {"muito maior", resposta(certo + certo), {}, "erro-download-parou", "the body is larger than 3000 bytes"},
      {"conexao cai no meio do corpo", cortado, {}, "erro-download-parou", {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(catalogo.pasta);
    srv.esquecer_pedidos();
    avisos.clear();
    srv.rota("/v1/det/det.onnx", c.resposta.value_or(resposta(certo)));
    Ambiente a("KAVRIN_MODELOS_URL", c.url);

    const auto r = baixar(Ferramenta::rostos);
    ASSERT_FALSE(r.has_value());
    if (std::string_view(c.mensagem) == "erro-download-diferente")
      EXPECT_EQ(r.error(), nucleo::frase(c.mensagem, {{"arquivo", "det.onnx"}}));
    else if (std::string_view(c.mensagem) == "erro-baixar-http")
      EXPECT_EQ(r.error(), frase_http("det.onnx", *c.erro, srv.endereco() + "/v1/det/det.onnx"));
    else
      EXPECT_TRUE(e_frase(r.error(), c.mensagem, "det.onnx", c.erro));
    EXPECT_THAT(conteudo_da_pasta("det"), IsEmpty());
    // The call ends at the first failure.
    for (const auto& pedido : srv.pedidos()) EXPECT_EQ(pedido.find("rest"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(catalogo.pasta / "det"));
  }
}

TEST_F(Baixar, CorpoQueParaEsgotaOPrazo) {
  ServidorHttp::Resposta parado;
  parado.corpo = std::make_shared<const std::string>(teste("det.onnx").conteudo.substr(0, 1000));
  parado.anunciado = 3000;
  parado.travar = true;
  srv.rota("/v1/det/det.onnx", parado);

  const auto r = baixar(Ferramenta::rostos, {.corpo = std::chrono::milliseconds(300)});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(e_frase(r.error(), "erro-download-parou", "det.onnx", "the body did not arrive within 300 ms"));
  EXPECT_THAT(conteudo_da_pasta("det"), IsEmpty());
  EXPECT_EQ(avisos.back().first, 1000u);
}

TEST_F(Baixar, ServidorQueNaoRespondeEsgotaOPrazoDosCabecalhos) {
  ServidorHttp::Resposta mudo;
  mudo.mudo = true;
  srv.rota("/v1/det/det.onnx", mudo);
  teste::PortaLotada lotada;
  for (const auto& [nome, url] : std::vector<std::pair<const char*, std::optional<std::string>>>{
           {"aceita e nao responde", std::nullopt}, {"a conexao nao se completa", lotada.endereco() + "/v1"}}) {
    SCOPED_TRACE(nome);
    Ambiente a("KAVRIN_MODELOS_URL", url);
    const auto r = baixar(Ferramenta::rostos, {.cabecalho = std::chrono::milliseconds(300)});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(e_frase(r.error(), "erro-baixar", "det.onnx", "no answer within 300 ms"));
    EXPECT_THAT(conteudo_da_pasta("det"), IsEmpty());
  }
}

// A cancel ends the call within half a second whatever the request is
// doing, and leaves what a cancel always leaves: no partial file, nothing
// installed. The latencies measured are printed.
TEST_F(Baixar, CancelarEmCadaEstado) {
  using namespace std::chrono_literals;
  const std::string& lama = teste("lama.onnx").conteudo;
  const auto em_gotas = [&](std::size_t gota) {
    ServidorHttp::Resposta r;
    r.corpo = std::make_shared<const std::string>(lama);
    r.gota = gota;
    r.intervalo = 10ms;
    return r;
  };
  ServidorHttp::Resposta parado;
  parado.corpo = std::make_shared<const std::string>(lama.substr(0, 1000));
  parado.anunciado = lama.size();
  parado.travar = true;
  ServidorHttp::Resposta mudo;
  mudo.mudo = true;
  teste::PortaLotada lotada;
  teste::ServidorCru tls_mudo("");
  struct Caso {
    const char* nome;
    ServidorHttp::Resposta resposta;
    std::optional<std::string> url;
    bool corpo;  // the cancel comes once bytes of the body were reported
  };
  const std::vector<Caso> casos = {
      {"conectando", mudo, lotada.endereco() + "/v1", false},
      {"no aperto de maos do TLS", mudo, fmt::format("https://127.0.0.1:{}/v1", tls_mudo.porta()), false},
      {"esperando os cabecalhos", mudo, std::nullopt, false},
      {"no meio do corpo (1.6 MB/s)", em_gotas(16 * 1024), std::nullopt, true},
      {"corpo parado", parado, std::nullopt, true},
      {"corpo a conta-gotas (100 KB/s)", em_gotas(1024), std::nullopt, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(catalogo.pasta);
    parar = false;
    avisos.clear();
    std::atomic<std::uint64_t> relatado{0};
    ao_avisar = [&](std::uint64_t feitos) { relatado = feitos; };
    srv.rota("/v1/lama/lama.onnx", c.resposta);
    Ambiente a("KAVRIN_MODELOS_URL", c.url);

    auto tarefa = std::async(std::launch::async, [&] { return baixar(Ferramenta::riscos); });
    const auto comeco = std::chrono::steady_clock::now();
    if (c.corpo)
      while (relatado == 0 && std::chrono::steady_clock::now() - comeco < 10s) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(tarefa.wait_for(0s), std::future_status::timeout) << "ended before the cancel";
    const auto pedido = std::chrono::steady_clock::now();
    parar = true;
    ASSERT_EQ(tarefa.wait_for(10s), std::future_status::ready);
    const std::chrono::duration<double, std::milli> demora = std::chrono::steady_clock::now() - pedido;
    std::printf("cancel latency, %s: %.1f ms\n", c.nome, demora.count());
    EXPECT_LT(demora, 500ms);
    const auto r = tarefa.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "cancelado");
    if (c.corpo) {
      EXPECT_GT(relatado.load(), 0u);
    }
    EXPECT_FALSE(fs::exists(em("lama", "lama.parcial")));
    EXPECT_FALSE(fs::exists(em("lama", "lama.onnx")));
    EXPECT_FALSE(instalado("lama", 0));
  }
}

// Bytes that trickle in are reported as they come, not once a whole chunk
// of the body is full.
TEST_F(Baixar, ContaGotasRelatadoAMiude) {
  using namespace std::chrono_literals;
  using Relogio = std::chrono::steady_clock;
  ServidorHttp::Resposta gotas;
  gotas.corpo = std::make_shared<const std::string>(teste("lama.onnx").conteudo);
  gotas.gota = 1024;
  gotas.intervalo = 10ms;
  srv.rota("/v1/lama/lama.onnx", gotas);
  std::vector<Relogio::time_point> quando;
  ao_avisar = [&](std::uint64_t) {
    quando.push_back(Relogio::now());
    if (quando.size() == 8) parar = true;
  };
  const auto comeco = Relogio::now();
  const auto r = baixar(Ferramenta::riscos);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cancelado");
  ASSERT_EQ(quando.size(), 8u);
  Relogio::duration maior = quando[0] - comeco;
  for (std::size_t i = 1; i < quando.size(); ++i) maior = std::max(maior, quando[i] - quando[i - 1]);
  std::printf("longest wait for a progress report at 100 KB/s: %.1f ms\n",
              std::chrono::duration<double, std::milli>(maior).count());
  // The first report includes connecting and the answer's headers.
  EXPECT_LE(maior, 250ms);
  for (std::size_t i = 1; i < avisos.size(); ++i) EXPECT_GT(avisos[i].first, avisos[i - 1].first);
}

TEST_F(Baixar, CancelarNoSegundoArquivoDoModelo) {
  const std::uint64_t primeiro = teste("cor.onnx").conteudo.size();
  ao_avisar = [&](std::uint64_t feitos) {
    if (feitos > primeiro) parar = true;
  };
  const auto r = baixar(Ferramenta::colorir);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cancelado");
  EXPECT_TRUE(instalado("cor", 0));
  EXPECT_EQ(ler(caminho_selo(catalogo.pasta, "cor", do_catalogo("cor", 0))), do_catalogo("cor", 0).sha256);
  EXPECT_FALSE(instalado("cor", 1));
  // The partial file both files share is gone, and nothing else of the second file exists.
  EXPECT_THAT(conteudo_da_pasta("cor"), ElementsAre("cor.onnx", "cor.onnx.sha256"));
  EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/cor/cor.onnx", "/v1/cor/cor.data"));

  // The next call fetches only what is missing.
  parar = false;
  ao_avisar = nullptr;
  srv.esquecer_pedidos();
  ASSERT_TRUE(baixar(Ferramenta::colorir).has_value());
  EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/cor/cor.data"));
  EXPECT_TRUE(instalado("cor", 1));
}

TEST_F(Baixar, CancelarNoUltimoPedacoAindaCancela) {
  // The end of the body is one more read, and the flag is looked at before it.
  ao_avisar = [&](std::uint64_t feitos) {
    if (feitos == 1000) parar = true;
  };
  const auto r = baixar(Ferramenta::ampliar);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cancelado");
  EXPECT_THAT(conteudo_da_pasta("amp"), IsEmpty());
}

TEST_F(Baixar, CanceladoAntesDeComecar) {
  parar = true;
  const auto r = baixar(Ferramenta::rostos);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cancelado");
  EXPECT_THAT(avisos, IsEmpty());
  EXPECT_THAT(conteudo_da_pasta("det"), IsEmpty());
  EXPECT_FALSE(instalado("det", 0));
}

// A file of several chunks is hashed and written while its next chunks
// arrive. A write that fails there, or a cancel asked for while a chunk is
// reported, ends the call as it would had each chunk been written and
// reported before the next was read, even when the body then breaks.
TEST_F(Baixar, FalhasComPedacosAindaPorGravar) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string& certo = teste("lama.onnx").conteudo;
  ServidorHttp::Resposta cortado;  // two whole chunks, then the connection drops
  cortado.corpo = std::make_shared<const std::string>(certo.substr(0, 2 * MiB));
  cortado.anunciado = certo.size();
  const fs::path parcial = em("lama", "lama.parcial");
  const std::string disco_cheio = nucleo::frase(
      "erro-gravar-modelo", {{"arquivo", nucleo::texto_caminho(parcial)}, {"erro", nucleo::ErroIo{ENOSPC}.texto()}});
  struct Caso {
    const char* nome;
    bool corpo_cai;
    bool sem_espaco;  // the partial file is /dev/full
    bool cancelar;    // at the first report
    std::string esperado;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> avisos;
  };
  const std::uint64_t total = certo.size();
  const std::vector<Caso> casos = {
      {"a escrita falha", false, true, false, disco_cheio, {}},
      {"a escrita falha e depois o corpo cai", true, true, false, disco_cheio, {}},
      {"cancelado ao relatar o primeiro pedaco, depois o corpo cai", true, false, true, "cancelado", {{MiB, total}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(catalogo.pasta);
    fs::create_directories(catalogo.pasta / "lama");
    avisos.clear();
    parar = false;
    if (c.corpo_cai)
      srv.rota("/v1/lama/lama.onnx", cortado);
    else
      srv.rota("/v1/lama/lama.onnx", certo);
    if (c.sem_espaco) fs::create_symlink("/dev/full", parcial);
    ao_avisar = [&](std::uint64_t) {
      if (c.cancelar) parar = true;
    };

    const auto r = baixar(Ferramenta::riscos);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.esperado);
    EXPECT_EQ(avisos, c.avisos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(parcial)));
    EXPECT_FALSE(fs::exists(em("lama", "lama.onnx")));
    EXPECT_FALSE(instalado("lama", 0));
  }
}

// The message of a file of the models folder that could not be made,
// written or renamed: it names the file.
std::string falha_em(const fs::path& caminho, int erro) {
  return nucleo::frase("erro-gravar-modelo",
                       {{"arquivo", nucleo::texto_caminho(caminho)}, {"erro", nucleo::ErroIo{erro}.texto()}});
}

// Failures of the local disk, on the first file of "ampliar": each message
// names the file, and the partial file never stays.
TEST_F(Baixar, FalhasDoDisco) {
  const fs::path pasta = catalogo.pasta / "amp";
  const fs::path parcial = pasta / "amp.parcial";
  const fs::path final = pasta / "amp.onnx";
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::string esperado;
    std::function<void()> conferir;  // what is left on disk
  };
  const std::vector<Caso> casos = {
      {"a pasta de modelos e um arquivo", [&] { gravar(catalogo.pasta, "file"); }, falha_em(pasta, ENOTDIR),
       [&] { EXPECT_THAT(srv.pedidos(), IsEmpty()); }},
      {"o arquivo parcial nao pode ser criado", [&] { fs::create_directories(parcial); }, falha_em(parcial, EISDIR),
       [&] { EXPECT_TRUE(fs::is_directory(parcial)); }},
      {"a escrita falha",
       [&] {
         fs::create_directories(pasta);
         fs::create_symlink("/dev/full", parcial);
       },
       falha_em(parcial, ENOSPC), [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(parcial))); }},
      {"o nome final esta tomado por uma pasta", [&] { fs::create_directories(final / "dentro"); },
       falha_em(final, EISDIR),
       [&] {
         EXPECT_FALSE(fs::exists(parcial));
         EXPECT_TRUE(fs::is_directory(final / "dentro"));
       }},
      {"o selo nao pode ser escrito", [&] { fs::create_directories(pasta / "amp.onnx.sha256"); },
       falha_em(pasta / "amp.onnx.sha256", EISDIR),
       [&] {
         EXPECT_EQ(ler(final), teste("amp.onnx").conteudo);
         EXPECT_FALSE(fs::exists(parcial));
         EXPECT_FALSE(instalado("amp", 0));
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    if (std::string_view(c.nome) == "a escrita falha" && !fs::exists("/dev/full")) continue;
    fs::remove_all(catalogo.pasta);
    fs::create_directories(catalogo.pasta.parent_path());
    srv.esquecer_pedidos();
    c.preparar();
    const auto r = baixar(Ferramenta::ampliar);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.esperado);
    c.conferir();
    fs::remove_all(catalogo.pasta);
  }
}

// A real full disk (a 1 MiB tmpfs) and a read-only one, in a process with
// mounts of its own: the partial file never stays to hold the space the
// message asks the user to free, so a smaller model still fits; each
// message names the file.
TEST_F(Baixar, DiscoCheioESoDeLeitura) {
  if (const std::string porque = teste::sem_montagens_privadas(); !porque.empty()) GTEST_SKIP() << porque;
  teste::em_processo_novo([&]() -> std::string {
    fs::create_directories(catalogo.pasta);
    if (!teste::isolar_montagens() ||
        ::mount("tmpfs", catalogo.pasta.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
      return "could not mount a tmpfs";
    std::string falhas;
    const auto cheio = baixar(Ferramenta::riscos);
    if (cheio.has_value() || cheio.error() != falha_em(em("lama", "lama.parcial"), ENOSPC))
      falhas += fmt::format("full disk: {}\n", cheio.has_value() ? "installed" : cheio.error());
    if (!conteudo_da_pasta("lama").empty()) falhas += "full disk: files left\n";
    if (const auto r = baixar(Ferramenta::rostos); !r.has_value() || !instalado("det", 0) || !instalado("rest", 0))
      falhas += fmt::format("a small model after the full disk: {}\n", r.has_value() ? "not installed" : r.error());
    fs::create_directories(catalogo.pasta / "amp");
    if (::mount(nullptr, catalogo.pasta.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return falhas + "could not make the tmpfs read-only";
    const auto so_leitura = baixar(Ferramenta::ampliar);
    if (so_leitura.has_value() || so_leitura.error() != falha_em(em("amp", "amp.parcial"), EROFS))
      falhas += fmt::format("read-only: {}\n", so_leitura.has_value() ? "installed" : so_leitura.error());
    return falhas;
  });
}

// A slow but steady body takes as long as it needs; a body that goes quiet
// for longer than the deadline fails, however much of it has come.
TEST_F(Baixar, OPrazoDoCorpoContaOSilencio) {
  using namespace std::chrono_literals;
  const std::string& certo = teste("det.onnx").conteudo;
  struct Caso {
    const char* nome;
    std::size_t gota;
    std::chrono::milliseconds intervalo;
    bool ok;
  };
  // 3000 bytes: 30 drops take about 1.2 s, four times the deadline.
  const std::vector<Caso> casos = {
      {"gotejo constante, mais longo que o prazo", 100, 40ms, true},
      {"pausa maior que o prazo", 1000, 700ms, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(catalogo.pasta);
    avisos.clear();
    ServidorHttp::Resposta r;
    r.corpo = std::make_shared<const std::string>(certo);
    r.gota = c.gota;
    r.intervalo = c.intervalo;
    srv.rota("/v1/det/det.onnx", r);
    const auto resultado = baixar(Ferramenta::rostos, {.corpo = 300ms});
    if (c.ok) {
      ASSERT_TRUE(resultado.has_value()) << resultado.error();
      EXPECT_TRUE(instalado("det", 0));
      EXPECT_EQ(ler(em("det", "det.onnx")), certo);
    } else {
      ASSERT_FALSE(resultado.has_value());
      EXPECT_TRUE(
          e_frase(resultado.error(), "erro-download-parou", "det.onnx", "the body did not arrive within 300 ms"));
      EXPECT_THAT(conteudo_da_pasta("det"), IsEmpty());
      EXPECT_FALSE(instalado("det", 0));
    }
  }
}

// Run by DuasDescargasDoMesmoModelo as a second process: downloads "riscos"
// of the catalogue it is given into the folder it is given.
TEST(OutroProcesso, BaixaORiscos) {
  const char* manifesto = std::getenv("ORMELLE_TESTE_MANIFESTO");
  const char* pasta = std::getenv("ORMELLE_TESTE_PASTA");
  if (!manifesto || !pasta) GTEST_SKIP() << "started by DuasDescargasDoMesmoModelo only";
  auto c = ler_catalogo(manifesto, pasta);
  ASSERT_TRUE(c.has_value()) << c.error();
  std::atomic<bool> parar{false};
  const auto r = baixar_ferramenta(*c, Ferramenta::riscos, parar, [](std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(r.has_value()) << r.error();
}

// Two downloads of one model at once, in two threads or in two processes:
// the second waits for the first and then finds the file installed; the
// file that gets its stamp holds exactly the bytes that were hashed. A
// cancel ends the wait.
TEST_F(Baixar, DuasDescargasDoMesmoModelo) {
  using namespace std::chrono_literals;
  const std::string& certo = teste("lama.onnx").conteudo;
  enum class Segunda { fio, processo, fio_cancelado };
  struct Caso {
    const char* nome;
    Segunda segunda;
  };
  const std::vector<Caso> casos = {
      {"dois fios", Segunda::fio},
      {"dois processos", Segunda::processo},
      {"a segunda e cancelada enquanto espera", Segunda::fio_cancelado},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    srv.esquecer_pedidos();
    auto primeira = baixar_devagar();
    ASSERT_GT(relatado.load(), 0u);
    // Well into the first body, the second one starts; should it fetch the
    // file too, it gets it far more slowly, so that it could never have
    // rewritten by the time the first one ends what it would have cut.
    std::this_thread::sleep_for(400ms);
    ServidorHttp::Resposta mais_lento = devagar(certo);
    mais_lento.gota = 1024;
    srv.rota("/v1/lama/lama.onnx", mais_lento);

    std::atomic<bool> parar_segunda{false};
    std::atomic<int> esperas{0};
    std::vector<std::uint64_t> avisos_segunda;
    std::future<std::expected<void, std::string>> segunda;
    pid_t filho = 0;
    if (c.segunda == Segunda::processo) {
      Ambiente m("ORMELLE_TESTE_MANIFESTO", manifesto);
      Ambiente pasta("ORMELLE_TESTE_PASTA", catalogo.pasta.native());
      filho = gerar({"/proc/self/exe", "--gtest_filter=OutroProcesso.BaixaORiscos"}, false);
      ASSERT_NE(filho, 0);
    } else {
      segunda = std::async(std::launch::async, [&] {
        return baixar_ferramenta(
            catalogo, Ferramenta::riscos, parar_segunda,
            [&](std::uint64_t feitos, std::uint64_t) { avisos_segunda.push_back(feitos); }, {}, [&] { ++esperas; });
      });
    }
    std::this_thread::sleep_for(300ms);  // the second one is under way
    // and has said that it waits, once.
    EXPECT_EQ(esperas.load(), c.segunda == Segunda::processo ? 0 : 1);
    if (c.segunda == Segunda::fio_cancelado) {
      ASSERT_EQ(segunda.wait_for(0s), std::future_status::timeout) << "did not wait for the first";
      const auto pedido = std::chrono::steady_clock::now();
      parar_segunda = true;
      ASSERT_EQ(segunda.wait_for(10s), std::future_status::ready);
      std::printf("cancel latency, waiting for another download of the model: %.1f ms\n",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pedido).count());
      const auto r = segunda.get();
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "cancelado");
    }

    const auto r1 = primeira.get();
    ASSERT_TRUE(r1.has_value()) << r1.error();
    // What the first one stamped, as it stands the moment it returns.
    EXPECT_TRUE(instalado("lama", 0));
    EXPECT_TRUE(ler(em("lama", "lama.onnx")) == certo) << "the stamped file is not what was hashed";

    if (c.segunda == Segunda::processo) {
      int st = 0;
      for (int i = 0; i < 400 && ::waitpid(filho, &st, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
      if (::waitpid(filho, &st, WNOHANG) == 0) {
        ::kill(filho, SIGKILL);
        ::waitpid(filho, &st, 0);
      }
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the second process failed";
    } else if (c.segunda == Segunda::fio) {
      ASSERT_EQ(segunda.wait_for(10s), std::future_status::ready);
      const auto r2 = segunda.get();
      ASSERT_TRUE(r2.has_value()) << r2.error();
      // It found the file installed: its bytes count as done.
      EXPECT_THAT(avisos_segunda, ElementsAre(certo.size()));
    }
    EXPECT_THAT(srv.pedidos(), ElementsAre("/v1/lama/lama.onnx")) << "the second one fetched the file again";
    EXPECT_EQ(ler(em("lama", "lama.onnx")), certo);
    EXPECT_THAT(conteudo_da_pasta("lama"), ElementsAre("lama.onnx", "lama.onnx.sha256"));
  }
}

// Every stamp under the models folder whose file does not hold exactly the
// bytes of the digest it states, as "<file>: <why>" lines.
std::string selos_sem_cobertura(const fs::path& pasta) {
  std::string r;
  for (const auto& e : fs::recursive_directory_iterator(pasta)) {
    const fs::path selo = e.path();
    if (selo.extension() != ".sha256") continue;
    const fs::path arquivo = fs::path(selo).replace_extension();
    if (!fs::exists(arquivo)) continue;  // counts as not installed
    if (sha256(ler(arquivo)) != ler(selo)) r += fmt::format("{}: the stamp covers other bytes\n", arquivo.native());
  }
  return r;
}

// Whatever touches a model's folder while a download of it runs (its tool
// removed by another window, then downloaded again at once, by a thread or
// by another process, with the right bytes or not), every stamp afterwards
// covers exactly the bytes of its file, and no download reports success for
// a file that is not installed.
TEST_F(Baixar, OperacoesNaPastaDuranteADescarga) {
  using namespace std::chrono_literals;
  const std::string& certo = teste("lama.onnx").conteudo;
  std::string errado = certo;
  errado[MiB + 7] = static_cast<char>(errado[MiB + 7] ^ 1);
  enum class Depois { nada, fio, processo };
  struct Caso {
    const char* nome;
    Depois depois;         // what downloads the tool again after the removal
    const std::string* b;  // the bytes it gets
  };
  const std::vector<Caso> casos = {
      {"remover", Depois::nada, nullptr},
      {"remover e baixar de novo", Depois::fio, &certo},
      {"remover e baixar de novo, bytes errados", Depois::fio, &errado},
      {"remover e baixar de novo em outro processo", Depois::processo, &certo},
      {"remover e baixar de novo em outro processo, bytes errados", Depois::processo, &errado},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    auto primeira = baixar_devagar();
    std::this_thread::sleep_for(300ms);
    // A second window, whose page still shows the tool as installed.
    const auto removido = remover_ferramenta(catalogo, Ferramenta::riscos);
    ASSERT_TRUE(removido.has_value()) << removido.error();
    std::optional<std::expected<void, std::string>> r2;
    if (c.depois != Depois::nada) {
      // As slow as the first: it is still writing when the first one ends.
      srv.rota("/v1/lama/lama.onnx", devagar(*c.b));
      if (c.depois == Depois::processo) {
        Ambiente m("ORMELLE_TESTE_MANIFESTO", manifesto);
        Ambiente pasta("ORMELLE_TESTE_PASTA", catalogo.pasta.native());
        const pid_t filho = gerar({"/proc/self/exe", "--gtest_filter=OutroProcesso.BaixaORiscos"}, true);
        ASSERT_NE(filho, 0);
        int st = 0;
        ::waitpid(filho, &st, 0);
        EXPECT_EQ(WIFEXITED(st) && WEXITSTATUS(st) == 0, c.b == &certo) << "the second process";
      } else {
        std::atomic<bool> nao_parar{false};
        r2 = baixar_ferramenta(catalogo, Ferramenta::riscos, nao_parar, [](std::uint64_t, std::uint64_t) {});
        EXPECT_EQ(r2->has_value(), c.b == &certo) << (r2->has_value() ? "" : r2->error());
      }
    }
    const auto r1 = primeira.get();
    EXPECT_EQ(selos_sem_cobertura(catalogo.pasta), "");
    EXPECT_TRUE(!r1.has_value() || instalado("lama", 0)) << "the first download succeeded, and nothing is installed";
    // Installed exactly when the last download got the right bytes.
    EXPECT_EQ(instalado("lama", 0), c.b == &certo);
  }
}

// Interim answers (100 Continue, 103 Early Hints) before the real one: the
// real one's status decides, and its body is the file.
TEST_F(Baixar, RespostasInterinasAntesDaVerdadeira) {
  const std::string& certo = teste("lama.onnx").conteudo;
  const auto final = [](int status, const std::string& corpo) {
    return fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status, corpo.size(),
                       corpo);
  };
  const std::string dica = "HTTP/1.1 103 Early Hints\r\nLink: </v1/lama/lama.onnx>; rel=preload\r\n\r\n";
  const std::string continua = "HTTP/1.1 100 Continue\r\n\r\n";
  struct Caso {
    const char* nome;
    std::string resposta;
    std::optional<std::string> erro;  // none: installed
  };
  const std::vector<Caso> casos = {
      {"103 e depois 200", dica + final(200, certo), std::nullopt},
      {"100, 103 e depois 200", continua + dica + final(200, certo), std::nullopt},
      {"103 e depois 404", dica + final(404, "not here"), "http status: 404"},
      {"100 e depois 500 com o arquivo certo", continua + final(500, certo), "http status: 500"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(catalogo.pasta);
    teste::ServidorCru cru(c.resposta);
    Ambiente url("KAVRIN_MODELOS_URL", fmt::format("http://127.0.0.1:{}/v1", cru.porta()));
    const auto r = baixar(Ferramenta::riscos);
    if (!c.erro) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(ler(em("lama", "lama.onnx")), certo);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(),
                frase_http("lama.onnx", *c.erro, fmt::format("http://127.0.0.1:{}/v1/lama/lama.onnx", cru.porta())));
      EXPECT_THAT(conteudo_da_pasta("lama"), IsEmpty());
    }
  }
}

// Behind a proxy (https_proxy), the proxy's "200 Connection established" is
// not the server's answer: what the tunnel brings decides, and nothing is
// started on disk before the server's own answer.
TEST_F(Baixar, AtrasDeUmProxy) {
  using namespace std::chrono_literals;
  teste::ProxyConnect proxy;
  teste::ServidorCru sem_tls("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  teste::ServidorCru mudo("");
  Ambiente sem_proxy("no_proxy", std::nullopt);
  Ambiente sem_proxy_maiusculo("NO_PROXY", std::nullopt);
  Ambiente todos("ALL_PROXY", std::nullopt);
  Ambiente maiusculo("HTTPS_PROXY", std::nullopt);
  Ambiente via("https_proxy", proxy.endereco());
  struct Caso {
    const char* nome;
    std::uint16_t porta;
    std::optional<std::string> erro;  // none: the client's own text
  };
  const std::vector<Caso> casos = {
      {"o tunel falha no TLS", sem_tls.porta(), std::nullopt},
      {"o tunel fica mudo", mudo.porta(), "no answer within 300 ms"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(catalogo.pasta);
    Ambiente url("KAVRIN_MODELOS_URL", fmt::format("https://127.0.0.1:{}/v1", c.porta));
    const auto r = baixar(Ferramenta::rostos, {.cabecalho = 300ms, .corpo = 3000ms});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(e_frase(r.error(), "erro-baixar", "det.onnx", c.erro));
    EXPECT_THAT(conteudo_da_pasta("det"), IsEmpty());
  }
  EXPECT_THAT(proxy.pedidos(),
              ElementsAre(fmt::format("127.0.0.1:{}", sem_tls.porta()), fmt::format("127.0.0.1:{}", mudo.porta())));
}

// The same through a tunnel whose TLS holds (in a child process that trusts
// the test server's own certificate): the status is the server's, not the
// proxy's.
TEST_F(Baixar, AtrasDeUmProxyOStatusEDoServidor) {
  using namespace std::chrono_literals;
  if (const std::string porque = teste::sem_montagens_privadas(); !porque.empty()) GTEST_SKIP() << porque;
  if (!fs::exists("/etc/ssl/certs/ca-certificates.crt")) GTEST_SKIP() << "no /etc/ssl/certs/ca-certificates.crt";
  teste::em_processo_novo([&]() -> std::string {
    const std::string det = teste("det.onnx").conteudo;
    std::mutex mu;
    teste::ServidorTls::Resposta para_det;
    teste::ServidorTls https([&](const std::string& caminho) -> teste::ServidorTls::Resposta {
      if (caminho == "/v1/rest/rest.onnx") return {200, teste("rest.onnx").conteudo};
      std::lock_guard lk(mu);
      return para_det;
    });
    const fs::path raizes = p.caminho() / "raizes.pem";
    gravar(raizes, https.certificado_pem());
    if (!teste::isolar_montagens() || !teste::montar_sobre(raizes, "/etc/ssl/certs/ca-certificates.crt"))
      return "could not mount the trusted roots";
    teste::ProxyConnect proxy;
    Ambiente sem_proxy("no_proxy", std::nullopt);
    Ambiente sem_proxy_maiusculo("NO_PROXY", std::nullopt);
    Ambiente todos("ALL_PROXY", std::nullopt);
    Ambiente maiusculo("HTTPS_PROXY", std::nullopt);
    Ambiente via("https_proxy", proxy.endereco());
    Ambiente url("KAVRIN_MODELOS_URL", fmt::format("https://127.0.0.1:{}/v1", https.porta()));
    struct Caso {
      const char* nome;
      teste::ServidorTls::Resposta resposta;
      std::optional<std::string> erro;  // none: installed
    };
    const std::vector<Caso> casos = {
        {"404", {404, "<html>not here</html>"}, "http status: 404"},
        {"500 cujo corpo e o arquivo certo", {500, det}, "http status: 500"},
        {"200", {200, det}, std::nullopt},
    };
    std::string falhas;
    for (const Caso& c : casos) {
      fs::remove_all(catalogo.pasta);
      {
        std::lock_guard lk(mu);
        para_det = c.resposta;
      }
      const auto r = baixar(Ferramenta::rostos, {.cabecalho = 5s});
      if (c.erro) {
        if (r.has_value())
          falhas += fmt::format("{}: installed\n", c.nome);
        else if (r.error() !=
                 frase_http("det.onnx", *c.erro, fmt::format("https://127.0.0.1:{}/v1/det/det.onnx", https.porta())))
          falhas += fmt::format("{}: {}\n", c.nome, r.error());
        if (!conteudo_da_pasta("det").empty()) falhas += fmt::format("{}: files left\n", c.nome);
      } else if (!r.has_value() || !instalado("det", 0) || !instalado("rest", 0)) {
        falhas += fmt::format("{}: not installed ({})\n", c.nome, r.has_value() ? "" : r.error());
      }
    }
    if (proxy.pedidos().empty()) falhas += "the proxy was not used\n";
    return falhas;
  });
}

// A cancel, the header deadline and the connect deadline all hold while a
// name is being resolved by a name server that never answers (in a child
// process whose /etc/resolv.conf names it, with a 20 s timeout of its own).
TEST_F(Baixar, NomeQueNuncaResolve) {
  using namespace std::chrono_literals;
  if (const std::string porque = teste::sem_montagens_privadas(); !porque.empty()) GTEST_SKIP() << porque;
  if (!fs::exists("/etc/resolv.conf")) GTEST_SKIP() << "no /etc/resolv.conf";
  if (!teste::ServidorNomesMudo().ok()) GTEST_SKIP() << "no loopback address takes port 53 here";
  teste::em_processo_novo([&]() -> std::string {
    teste::ServidorNomesMudo dns;
    if (!dns.ok()) return "no loopback address took port 53";
    const fs::path resolv = p.caminho() / "resolv.conf";
    gravar(resolv, fmt::format("nameserver {}\noptions timeout:20 attempts:1\n", dns.endereco()));
    if (!teste::isolar_montagens() || !teste::montar_sobre(resolv, "/etc/resolv.conf"))
      return "could not mount resolv.conf";
    Ambiente url("KAVRIN_MODELOS_URL", "http://modelos.ormelle-teste.invalid/v1");
    struct Caso {
      const char* nome;
      Prazos prazos;
      std::optional<std::string> erro;  // none: cancelled after 300 ms; "": the client's own text
    };
    const std::vector<Caso> casos = {
        {"cancelado", {}, std::nullopt},
        {"prazo dos cabecalhos", {.cabecalho = 300ms}, "no answer within 300 ms"},
        {"prazo da conexao", {.conectar = 300ms}, ""},
    };
    std::string falhas;
    for (const Caso& c : casos) {
      parar = false;
      const auto comeco = std::chrono::steady_clock::now();
      auto tarefa = std::async(std::launch::async, [&] { return baixar(Ferramenta::rostos, c.prazos); });
      if (!c.erro) {
        std::this_thread::sleep_for(300ms);
        parar = true;
      }
      // The name server would answer (with nothing) only after 20 s.
      if (tarefa.wait_for(5s) != std::future_status::ready) return fmt::format("{}: still waiting after 5 s", c.nome);
      std::printf("%s while resolving a name: ended after %.1f ms\n", c.nome,
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - comeco).count());
      std::fflush(stdout);  // the child ends with _Exit
      const auto r = tarefa.get();
      if (r.has_value()) return fmt::format("{}: succeeded", c.nome);
      if (!c.erro) {
        if (r.error() != "cancelado") falhas += fmt::format("{}: {}\n", c.nome, r.error());
      } else if (!e_frase(r.error(), "erro-baixar", "det.onnx",
                          c.erro->empty() ? std::nullopt : std::optional<std::string>(*c.erro))) {
        falhas += fmt::format("{}: {}\n", c.nome, r.error());
      }
      if (!conteudo_da_pasta("det").empty()) falhas += fmt::format("{}: files left\n", c.nome);
    }
    return falhas;
  });
}

// A cancel does not wait for a slow disk to take the chunks already
// received: they are dropped, and the partial file goes. The partial file is
// a FIFO here, drained at 256 KiB/s.
TEST_F(Baixar, CancelarComODiscoLento) {
  using namespace std::chrono_literals;
  const fs::path parcial = em("lama", "lama.parcial");
  fs::create_directories(parcial.parent_path());
  ASSERT_EQ(::mkfifo(parcial.c_str(), 0600), 0);
  std::atomic<bool> fim{false};
  std::thread leitor([&] {
    const int fd = ::open(parcial.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    char b[16 * 1024];
    bool escrito = false;
    // Bounded: the download ends long before.
    for (int i = 0; i < 600 && !fim; ++i) {
      const ssize_t n = ::read(fd, b, sizeof b);
      if (n > 0) escrito = true;
      if (n == 0 && escrito) break;       // the writer closed it
      std::this_thread::sleep_for(62ms);  // 16 KiB every 62 ms
    }
    ::close(fd);
  });
  auto tarefa = std::async(std::launch::async, [&] { return baixar(Ferramenta::riscos); });
  // The whole body is in by now; most of it still waits for the disk.
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(tarefa.wait_for(0s), std::future_status::timeout);
  const auto pedido = std::chrono::steady_clock::now();
  parar = true;
  const bool pronto = tarefa.wait_for(10s) == std::future_status::ready;
  fim = true;
  leitor.join();
  ASSERT_TRUE(pronto);
  const auto demora = std::chrono::steady_clock::now() - pedido;
  std::printf("cancel latency, slow disk: %.1f ms\n", std::chrono::duration<double, std::milli>(demora).count());
  // Writing what was queued would take several seconds.
  EXPECT_LT(demora, 2s);
  const auto r = tarefa.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cancelado");
  EXPECT_FALSE(fs::exists(fs::symlink_status(parcial)));
  EXPECT_FALSE(instalado("lama", 0));
}

// The descriptors of this process that a child it starts would keep (no
// close-on-exec), but for those in `antes`, with what each one is.
std::map<int, std::string> sem_cloexec(const std::map<int, std::string>& antes = {}) {
  std::map<int, std::string> r;
  for (const auto& e : fs::directory_iterator("/proc/self/fdinfo")) {
    const int fd = std::stoi(e.path().filename());
    std::ifstream f(e.path());
    std::string linha;
    while (std::getline(f, linha))
      if (linha.starts_with("flags:") && (std::stoul(linha.substr(6), nullptr, 8) & O_CLOEXEC) == 0 &&
          !antes.contains(fd)) {
        std::error_code ec;
        r[fd] = fs::read_symlink(fs::path("/proc/self/fd") / e.path().filename(), ec).native();
      }
  }
  return r;
}

// Run by CancelarComODiscoPreso in a process of its own, with disco_preso.c
// loaded: downloads "riscos" while the disk holds the calls it was told to,
// cancels once the download is stuck there, and notes how long the cancel
// took. The disk is let go 3 s after the cancel whatever happens; then the
// partial file must go, and the model must download again (its lock is free).
TEST(DiscoPreso, CancelaEnquantoODiscoSegura) {
  using namespace std::chrono_literals;
  const char* manifesto = std::getenv("ORMELLE_TESTE_MANIFESTO");
  const char* pasta = std::getenv("ORMELLE_TESTE_PASTA");
  const char* marca = std::getenv("ORMELLE_DISCO_PRESO");
  const char* saida = std::getenv("ORMELLE_TESTE_SAIDA");
  const char* tamanho = std::getenv("ORMELLE_TESTE_TAMANHO");
  if (!manifesto || !pasta || !marca || !saida || !tamanho) GTEST_SKIP() << "started by CancelarComODiscoPreso only";
  auto c = ler_catalogo(manifesto, pasta);
  ASSERT_TRUE(c.has_value()) << c.error();
  const fs::path parcial = fs::path(pasta) / "lama" / "lama.parcial";
  gravar(marca, "");
  const auto antes = sem_cloexec();
  std::atomic<bool> parar{false};
  const auto nada = [](std::uint64_t, std::uint64_t) {};
  auto tarefa =
      std::async(std::launch::async, [&] { return baixar_ferramenta(*c, Ferramenta::riscos, parar, nada); });
  // Stuck: the partial file is there with as many bytes as it will get.
  const std::uint64_t esperado = std::stoull(tamanho);
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    if (fs::file_size(parcial, ec) == esperado && !ec) break;
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(tarefa.wait_for(0s), std::future_status::timeout) << "the download did not get stuck";
  // Nothing the download holds open meanwhile goes to a child process.
  EXPECT_THAT(sem_cloexec(antes), IsEmpty());
  const auto pedido = std::chrono::steady_clock::now();
  parar = true;
  std::thread soltar([&] {
    std::this_thread::sleep_for(3s);
    ::unlink(marca);
  });
  const bool pronto = tarefa.wait_for(30s) == std::future_status::ready;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pedido).count();
  soltar.join();
  ASSERT_TRUE(pronto);
  gravar(saida, fmt::format("{:.1f}", ms));
  const auto r = tarefa.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cancelado");
  // Once the disk answers again, the thread that held the file deletes it
  // and lets the model go.
  for (int i = 0; i < 500 && fs::exists(fs::symlink_status(parcial)); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists(fs::symlink_status(parcial)));
  parar = false;
  const auto de_novo = baixar_ferramenta(*c, Ferramenta::riscos, parar, nada);
  ASSERT_TRUE(de_novo.has_value()) << de_novo.error();
  EXPECT_TRUE(arquivo_instalado(c->pasta, "lama", c->modelos.at(0).arquivos.at(0)));
}

// A cancel answers within half a second while the disk holds a write in the
// middle of the body (as a share that stops answering does), or holds the
// flush and every deletion of the partial file; the latencies are printed.
// Meanwhile every descriptor of the process is close-on-exec.
TEST_F(Baixar, CancelarComODiscoPreso) {
  const std::pair<const char*, const char*> casos[] = {
      {"escrita presa", "write"},
      {"descarga presa", "fsync,unlink"},
  };
  for (const auto& [nome, em] : casos) {
    SCOPED_TRACE(nome);
    fs::remove_all(catalogo.pasta);
    const fs::path saida = p.caminho() / "latencia";
    fs::remove(saida);
    std::string asan = "verify_asan_link_order=0";
    if (const char* v = std::getenv("ASAN_OPTIONS")) asan = std::string(v) + ":" + asan;
    Ambiente a1("ORMELLE_TESTE_MANIFESTO", manifesto);
    Ambiente a2("ORMELLE_TESTE_PASTA", catalogo.pasta.native());
    Ambiente a3("ORMELLE_DISCO_PRESO", (p.caminho() / "preso").native());
    Ambiente a4("ORMELLE_DISCO_PRESO_EM", em);
    Ambiente a5("ORMELLE_TESTE_SAIDA", saida.native());
    // Held at the first write: nothing reaches the file.
    Ambiente a6("ORMELLE_TESTE_TAMANHO",
                std::to_string(std::string_view(em) == "write" ? 0 : teste("lama.onnx").conteudo.size()));
    Ambiente a7("ASAN_OPTIONS", asan);
    Ambiente a8("LD_PRELOAD", ORMELLE_DISCO_PRESO);
    const pid_t filho = gerar({"/proc/self/exe", "--gtest_filter=DiscoPreso.CancelaEnquantoODiscoSegura"}, false);
    ASSERT_NE(filho, 0);
    int st = 0;
    ::waitpid(filho, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the process that downloaded failed";
    const std::string ms = ler(saida);
    ASSERT_FALSE(ms.empty());
    std::printf("cancel latency, %s: %s ms\n", nome, ms.c_str());
    EXPECT_LT(std::stod(ms), 500.0);
  }
}

// The way the README tells a user to serve the models: the built-in
// catalogue's model ids and file names laid out as <base>/<id>/<name>, served
// by Python's own HTTP server on 127.0.0.1, and KAVRIN_MODELOS_URL set to it.
// Small stand-ins take the place of the real files, with their sizes and
// digests in the test's copy of the catalogue.
TEST(ServidorDoUsuario, BaixaOsSeteArquivosDoLeiaMe) {
  using namespace std::chrono_literals;
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  PastaTemporaria p;
  const fs::path base = p.caminho() / "ormelle-modelos";
  auto lido = ler_catalogo(manifesto_embutido(), p.caminho() / "modelos");
  ASSERT_TRUE(lido.has_value()) << lido.error();
  Catalogo catalogo = std::move(*lido);
  std::size_t arquivos = 0;
  for (Modelo& m : catalogo.modelos)
    for (Arquivo& a : m.arquivos) {
      ++arquivos;
      const std::string conteudo = bytes_quaisquer(1000 + 100 * arquivos, static_cast<unsigned>(arquivos));
      fs::create_directories(base / m.id);
      gravar(base / m.id / a.nome, conteudo);
      a.bytes = conteudo.size();
      a.sha256 = sha256(conteudo);
    }
  ASSERT_EQ(arquivos, 7u);

  // python3 -m http.server --bind 127.0.0.1 --directory <base> <port>,
  // ended by the test (or by timeout, should the test die first).
  const std::string porta = std::to_string(teste::porta_fechada());
  const pid_t servidor = gerar(
      {"timeout", "120", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", base.native(), porta},
      true);
  ASSERT_NE(servidor, 0);
  struct Fim {
    pid_t pid;
    ~Fim() {
      ::kill(pid, SIGTERM);
      int situacao = 0;
      ::waitpid(pid, &situacao, 0);
    }
  } fim{servidor};

  // Ready once it takes a connection.
  const std::string endereco = "http://127.0.0.1:" + porta;
  bool pronto = false;
  for (int i = 0; i < 200 && !pronto; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = teste::endereco_local(static_cast<std::uint16_t>(std::stoi(porta)));
    pronto = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (!pronto) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(pronto) << "python3 -m http.server did not start";

  Ambiente url("KAVRIN_MODELOS_URL", endereco);
  Ambiente sem_proxy("no_proxy", "127.0.0.1");
  Ambiente sem_proxy_maiusculo("NO_PROXY", "127.0.0.1");
  std::atomic<bool> parar{false};
  for (const Ferramenta f : FERRAMENTAS) {
    SCOPED_TRACE(std::string(texto_ferramenta(f)));
    const auto r = baixar_ferramenta(catalogo, f, parar, [](std::uint64_t, std::uint64_t) {});
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  for (const Modelo& m : catalogo.modelos)
    for (const Arquivo& a : m.arquivos) {
      EXPECT_TRUE(arquivo_instalado(catalogo.pasta, m.id, a)) << m.id << '/' << a.nome;
      EXPECT_EQ(ler(catalogo.pasta / m.id / a.nome), ler(base / m.id / a.nome)) << m.id << '/' << a.nome;
    }
  for (const SituacaoFerramenta& s : situacao_modelos(catalogo)) EXPECT_TRUE(s.instalado);
}

}  // namespace
}  // namespace restauro
