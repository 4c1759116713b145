// Several photos of a batch worked on at once: the user gets what the same
// batch gives one photo at a time, down to the bytes, names, journal,
// reports and progress, whether it ends, fails per photo or is cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "nucleo/idioma.hpp"
#include "restauro/lote.hpp"
#include "teste/processo.hpp"

namespace restauro {
namespace {

namespace fs = std::filesystem;
using teste::nada;

std::vector<std::uint8_t> ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void escrever(const fs::path& p, std::span<const std::uint8_t> bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the user can see of one batch.
struct Visto {
  std::string desfecho;  // the error's text, or the counts
  std::vector<std::string> itens;
  std::map<std::string, std::vector<std::uint8_t>> pasta;  // the output folder
  std::map<std::string, std::vector<std::uint8_t>> originais;
  std::vector<std::string> diario;  // less the times
  std::vector<ProgressoLote> progresso;
};

std::string texto_de(const ProgressoLote& p) {
  return fmt::format("{{{}, {}, {}, {}, {}}}", p.atual, p.feitos, p.total, p.fracao, texto_etapa(p.etapa));
}

std::string texto_de(const ItemLote& it) {
  std::string passos;
  for (const Passo& p : it.passos) passos += p.texto + "; ";
  return fmt::format("{} {} {}x{} -> {} {} [{}] {} avisos, falhou {}", it.original, it.sha256_original,
                     it.antes.largura, it.antes.altura, it.saida.value_or("-"), it.erro.value_or("-"), passos,
                     it.avisos.size(), it.original_falhou);
}

std::vector<std::uint8_t> ler_tamanho(std::uintmax_t tamanho) {
  const std::string t = std::to_string(tamanho);
  return std::vector<std::uint8_t>(t.begin(), t.end());
}

std::map<std::string, std::vector<std::uint8_t>> retratar(const fs::path& pasta) {
  std::map<std::string, std::vector<std::uint8_t>> r;
  if (!fs::exists(pasta)) return r;
  for (const auto& e : fs::recursive_directory_iterator(pasta)) {
    auto& bytes = r[fs::relative(e.path(), pasta).string()];
    // The file too large to be a photo is told by its size.
    if (e.is_regular_file()) bytes = e.file_size() > (1u << 20) ? ler_tamanho(e.file_size()) : ler(e.path());
  }
  return r;
}

class LoteJuntas : public ::testing::Test {
 protected:
  void SetUp() override {
    nucleo::escolher_idioma("en");
    raiz = teste::pasta_temporaria("ormelle-juntas");
    pedido.destino = raiz / "destino";
    pedido.ajustes = nada();
    pedido.ajustes.recortar_borda = true;
    pedido.ajustes.desbotado = 0.8f;
    pedido.ajustes.tirar_tom = true;
    pedido.versao = "0.1.1";
  }
  void TearDown() override {
    nucleo::escolher_idioma("pt-BR");
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }

  fs::path fotos() const { return raiz / "fotos"; }

  // A batch of only these photos, written as JPEGs.
  void so_estas(const std::vector<std::pair<std::string, Imagem>>& lista) {
    fs::remove_all(fotos());
    pedido.fotos.clear();
    pedido.por_foto.clear();
    for (const auto& [nome, img] : lista) {
      pedido.fotos.push_back(fotos() / nome);
      escrever(pedido.fotos.back(), *gravar_jpeg(img, 90, std::nullopt, std::nullopt));
    }
  }

  // The batch over pedido.fotos, `juntas` at once; `ver` sees each progress report.
  std::expected<ResultadoLote, ErroRestauro> lote(std::size_t juntas,
                                                  const std::function<void(const ProgressoLote&)>& ver = {}) {
    fs::remove_all(pedido.destino);
    pedido.fotos_juntas = juntas;
    Diario diario;
    return restaurar_lote(motor, pedido, diario, parar, [&](ProgressoLote p) {
      if (ver) ver(p);
    });
  }

  // The most the gate books for photo k restored alone.
  std::uint64_t reserva_de(std::size_t k) {
    const std::vector<fs::path> todas = pedido.fotos;
    pedido.fotos = {todas[k]};
    portao_aberturas().recomecar(LIMITE_ABERTURAS);
    const auto r = lote(1);
    EXPECT_TRUE(r && r->restauradas == 1);
    pedido.fotos = todas;
    return portao_aberturas().pico();
  }

  // Twelve photos, rebuilt before each batch: six restore, two share a
  // name, one runs a network, one's original changes while its output is
  // written, and the others fail each in its own way.
  void montar() {
    fs::remove_all(fotos());
    pedido.fotos.clear();
    pedido.por_foto.clear();
    const auto jpeg = [&](const std::string& nome, const Imagem& img) {
      const fs::path p = fotos() / nome;
      escrever(p, *gravar_jpeg(img, 90, std::nullopt, std::nullopt));
      pedido.fotos.push_back(p);
      return p;
    };
    jpeg("a.jpg", teste::ruido(160, 120, 1));
    pedido.fotos.push_back(fotos() / "sumida.jpg");
    jpeg("b.jpg", teste::colorida(150, 100));
    jpeg("x/mesmo.jpg", teste::rampa(140, 90));
    const fs::path lixo = fotos() / "lixo.jpg";
    escrever(lixo, std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0x00, 1, 2, 3});
    pedido.fotos.push_back(lixo);
    jpeg("y/mesmo.jpg", teste::ruido(130, 100, 2));
    fs::create_directories(fotos() / "pasta.jpg");
    pedido.fotos.push_back(fotos() / "pasta.jpg");
    Ajustes riscos = nada();
    riscos.riscos = true;
    pedido.por_foto.push_back({jpeg("c.jpg", teste::com_fio(120, 80, 10, 100, 40)), riscos});
    escrever(fotos() / "vazia.jpg", std::vector<std::uint8_t>{});
    pedido.fotos.push_back(fotos() / "vazia.jpg");
    jpeg("d.jpg", teste::ruido(170, 110, 4));
    const fs::path enorme = fotos() / "enorme.jpg";
    std::ofstream(enorme).close();
    fs::resize_file(enorme, MAIOR_ARQUIVO_DE_FOTO + 1);
    pedido.fotos.push_back(enorme);
    jpeg("e.jpg", teste::rampa(110, 150, 0.2f, 0.6f));
  }

  // The batch with `juntas` photos at once; `ver` sees each progress report.
  Visto rodar(std::size_t juntas, const std::function<void(const ProgressoLote&)>& ver) {
    montar();
    fs::remove_all(pedido.destino);
    pedido.fotos_juntas = juntas;
    Visto v;
    Diario diario;
    parar.store(false);
    auto r = restaurar_lote(motor, pedido, diario, parar, [&](ProgressoLote p) {
      ver(p);
      v.progresso.push_back(std::move(p));
    });
    if (r) {
      v.desfecho = fmt::format("{} restored, {} failed, {}", r->restauradas, r->com_erro, r->relatorio);
      for (const ItemLote& it : r->itens) v.itens.push_back(texto_de(it));
    } else {
      v.desfecho = r.error().texto();
    }
    for (const EntradaDiario& e : diario.anotacoes)
      v.diario.push_back(fmt::format("{} {} {} {}", e.tipo, e.evento, e.texto, e.detalhe.value_or("-")));
    v.pasta = retratar(pedido.destino);
    v.originais = retratar(fotos());
    return v;
  }

  fs::path raiz;
  teste::PastaModelos modelos;
  Motor motor = modelos.motor();
  PedidoLote pedido;
  Parar parar{false};
};

TEST_F(LoteJuntas, DaOQueUmaFotoPorVezDa) {
  struct Caso {
    const char* nome;
    std::optional<std::uint64_t> cancelar_em;  // photo whose stage cancels
    Etapa etapa;
  } casos[] = {
      {"whole", std::nullopt, Etapa::abrindo},
      {"cancelled in the corrections", 9, Etapa::cor},
      {"cancelled while writing", 5, Etapa::gravando},
      {"cancelled at the network's photo", 7, Etapa::abrindo},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto cancela = [&](const ProgressoLote& p) {
      return c.cancelar_em == p.feitos && p.etapa == c.etapa && !p.atual.empty();
    };
    const auto ver = [&](const ProgressoLote& p) {
      // Another program changes a.jpg's original while its output is written.
      if (p.feitos == 0 && p.etapa == Etapa::gravando && !p.atual.empty())
        std::ofstream(pedido.fotos[0], std::ios::binary | std::ios::app) << "x";
      if (cancela(p)) parar.store(true);
    };
    // The progress up to the report that cancels; after it, the cancelled
    // photo may still report a stage it had reached, and no later photo shows.
    const auto ate_cancelar = [&](const std::vector<ProgressoLote>& todos) {
      std::vector<std::string> v;
      bool cancelado = false;
      for (const ProgressoLote& p : todos) {
        if (cancelado) {
          EXPECT_EQ(p.feitos, *c.cancelar_em) << texto_de(p);
          continue;
        }
        v.push_back(texto_de(p));
        cancelado = cancela(p);
      }
      return v;
    };
    const Visto uma = rodar(1, ver);
    for (std::size_t juntas : {4u, 12u}) {
      SCOPED_TRACE(juntas);
      const Visto varias = rodar(juntas, ver);
      EXPECT_EQ(varias.desfecho, uma.desfecho);
      EXPECT_EQ(varias.itens, uma.itens);
      EXPECT_EQ(varias.diario, uma.diario);
      EXPECT_TRUE(varias.pasta == uma.pasta);
      EXPECT_TRUE(varias.originais == uma.originais);
      EXPECT_EQ(ate_cancelar(varias.progresso), ate_cancelar(uma.progresso));
      for (std::size_t k = 1; k < varias.progresso.size(); ++k)
        EXPECT_LE(varias.progresso[k - 1].feitos, varias.progresso[k].feitos);
    }
    if (!c.cancelar_em) {
      EXPECT_EQ(uma.itens.size(), 12u);
      EXPECT_TRUE(uma.pasta.contains("Restored photos/mesmo - restored (2).jpg"));
    } else {
      EXPECT_EQ(uma.diario.size(), *c.cancelar_em);
    }
  }
}

// The process's gate with a tight bound for one test, its peak counted from
// the start.
struct PortaoApertado {
  explicit PortaoApertado(std::uint64_t limite) { portao_aberturas().recomecar(limite); }
  ~PortaoApertado() { portao_aberturas().recomecar(LIMITE_ABERTURAS); }
  PortaoApertado(const PortaoApertado&) = delete;
  PortaoApertado& operator=(const PortaoApertado&) = delete;
};

// Photos in flight together book no more than the gate grants: each photo
// books its whole path before it holds the memory, and one that does not fit
// beside those in flight waits for them. A bound that fits one photo's
// booking and half its path again never holds two; a photo larger than the
// whole bound is still restored, alone at the gate.
TEST_F(LoteJuntas, FotosJuntasNaoPassamDoLimiteDoPortao) {
  std::vector<std::pair<std::string, Imagem>> lista;
  for (unsigned k = 0; k < 6; ++k) lista.emplace_back(fmt::format("f{}.jpg", k), teste::ruido(1000, 750, k));
  so_estas(lista);
  const std::uint64_t uma = reserva_de(0);
  const std::uint64_t meio_caminho = memoria_do_caminho(1000, 750, pedido.ajustes) / 2;
  struct Caso {
    const char* nome;
    std::uint64_t limite;
    std::uint64_t maior_pico;
  } casos[] = {
      {"one photo and a half path", uma + meio_caminho, uma + meio_caminho},
      {"less than one photo", uma / 2, uma + meio_caminho},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const PortaoApertado apertado(c.limite);
    const auto r = lote(4);
    ASSERT_TRUE(r.has_value()) << r.error().texto();
    EXPECT_EQ(r->restauradas, 6u);
    EXPECT_LE(portao_aberturas().pico(), c.maior_pico);
    EXPECT_EQ(portao_aberturas().em_uso(), 0u);
  }
}

// A photo that waits at the gate for its booking while others are worked on
// (here the bound holds the small photos but never the large one, and a byte
// booked elsewhere keeps it from ever being alone there) stops waiting when
// the batch is cancelled: the batch ends at once and reports what was saved.
TEST_F(LoteJuntas, CancelarFotoQueEsperaNoPortao) {
  so_estas({{"a.jpg", teste::ruido(300, 200, 1)},
            {"c.jpg", teste::rampa(300, 200)},
            {"b.jpg", teste::ruido(1000, 750, 2)}});
  const fs::path grande = pedido.fotos[2];
  const std::uint64_t limite = (reserva_de(0) + reserva_de(2)) / 2;
  const PortaoApertado apertado(limite);
  PortaoMemoria& portao = portao_aberturas();
  ASSERT_TRUE(portao.entrar(1));
  std::atomic<bool> terminou{false};
  std::expected<ResultadoLote, ErroRestauro> r = std::unexpected(ErroRestauro{ErroRestauro::Cancelado{}});
  // Two at once: b starts once a is done, and then waits at the gate with
  // only its file's bytes booked.
  std::thread fio([&] {
    r = lote(2);
    terminou = true;
  });
  const std::uint64_t esperando = 1 + fs::file_size(grande);
  for (int i = 0; i < 2000 && portao.em_uso() != esperando && !terminou; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(portao.em_uso(), esperando) << "b is not waiting at the gate";
  EXPECT_FALSE(terminou);
  parar = true;
  const auto inicio = std::chrono::steady_clock::now();
  while (!terminou && std::chrono::steady_clock::now() - inicio < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto demora = std::chrono::steady_clock::now() - inicio;
  portao.sair(1);
  fio.join();
  EXPECT_LT(demora, std::chrono::seconds(1)) << "the cancelled batch kept waiting at the gate";
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().eh<ErroRestauro::Cancelado>());
  const fs::path saida = pedido.destino / "Restored photos";
  std::vector<std::string> salvas;
  for (const auto& e : fs::directory_iterator(saida))
    if (e.path().extension() == ".jpg") salvas.push_back(e.path().filename().string());
  std::sort(salvas.begin(), salvas.end());
  ASSERT_FALSE(salvas.empty());
  EXPECT_EQ(salvas[0], "a - restored.jpg");
  EXPECT_FALSE(fs::exists(saida / "b - restored.jpg"));
  const std::string quantas = salvas.size() == 1 ? "1 photo was saved in "
                                                 : fmt::format("{} photos were saved in ", salvas.size());
  EXPECT_EQ(std::get<ErroRestauro::Cancelado>(r.error().caso).desfecho,
            quantas + saida.string() + ". The report is at " + (saida / "Report.html").string() + ".");
  EXPECT_EQ(portao.em_uso(), 0u);
}

}  // namespace
}  // namespace restauro
