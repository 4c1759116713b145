#include "restauro/lote.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "nucleo/arquivo_novo.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/idioma.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/paralelo.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/lote/interno.hpp"

namespace restauro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Journal
// ---------------------------------------------------------------------------

std::string texto_hora_local(const std::tm& hora) {
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &hora);
  return std::string(buf, n);
}

void anotar_diario(Diario& diario, std::uint8_t tipo, std::string_view evento, std::string texto,
                   std::optional<std::string> detalhe) {
  const std::time_t agora = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&agora, &local);
  EntradaDiario e{texto_hora_local(local), std::string(evento), std::move(texto), std::move(detalhe), tipo};
  // The listener sees the entry before the journal holds it.
  if (diario.ouvinte) diario.ouvinte(e);
  diario.anotacoes.push_back(std::move(e));
}

// ---------------------------------------------------------------------------
// Names and files
// ---------------------------------------------------------------------------

std::optional<fs::path> nome_do_arquivo(const fs::path& caminho) {
  std::optional<fs::path> ultimo;
  for (const fs::path& parte : caminho.relative_path()) {
    // Repeated and trailing separators and "." do not count as components.
    if (parte.empty() || parte == ".") continue;
    ultimo = parte;
  }
  if (!ultimo || *ultimo == "..") return std::nullopt;
  return ultimo;
}

std::string nome_base(const fs::path& original) {
  const auto nome = nome_do_arquivo(original);
  if (!nome) return "foto";
  const std::string& bruto = nome->native();
  const std::size_t ponto = bruto.rfind('.');
  // A name with no dot, or whose only dot opens it (".hidden"), stays whole.
  if (ponto == std::string::npos || ponto == 0) return nucleo::utf8_valido(bruto);
  return nucleo::utf8_valido(std::string_view(bruto).substr(0, ponto));
}

std::string texto_sem_memoria() { return nucleo::frase("erro-memoria"); }

namespace {

std::string texto_grande_demais() {
  return nucleo::frase(
      "erro-formato",
      {{"erro", fmt::format("the file is larger than the {} bytes allowed for a photo", MAIOR_ARQUIVO_DE_FOTO)}});
}

// The whole photo file, its size booked at the gate (`reserva`) before it is
// read. It is opened without blocking and refused unless it is a regular
// file: a FIFO would hold the open or the read for ever, a device would give
// bytes without end. It is read in pieces, and a cancel (`parar`) between
// two of them ends the read.
std::expected<std::vector<std::uint8_t>, std::string> ler_arquivo_de_foto(const fs::path& caminho,
                                                                          ReservaDeAbertura& reserva,
                                                                          const Parar* parar) {
  auto arq = nucleo::abrir_sem_bloquear(caminho);
  if (!arq) return std::unexpected(arq.error().texto());
  if (!arq->regular) return std::unexpected(nucleo::ErroArquivo{nucleo::ErroArquivo::NaoEArquivo{caminho}}.texto());
  const int fd = arq->descritor.get();
  const std::uint64_t tamanho = arq->tamanho;
  if (tamanho > MAIOR_ARQUIVO_DE_FOTO) return std::unexpected(texto_grande_demais());
  if (!reserva.arquivo(tamanho)) return std::unexpected(std::string(TEXTO_CANCELADO));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tamanho));
  // The size taken above is what was booked: a file that grows meanwhile is
  // read up to it, one that shrinks up to its end.
  std::size_t feito = 0;
  while (feito < bytes.size()) {
    if (parar && parar->load(std::memory_order_relaxed)) return std::unexpected(std::string(TEXTO_CANCELADO));
    const ssize_t n = ::read(fd, bytes.data() + feito, std::min(bytes.size() - feito, nucleo::PEDACO_DE_ES));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOMEM) return std::unexpected(texto_sem_memoria());
      return std::unexpected(nucleo::ErroIo::de_errno().texto());
    }
    if (n == 0) break;
    feito += static_cast<std::size_t>(n);
  }
  bytes.resize(feito);
  return bytes;
}

// `reserva` outlives the bytes, so they stay booked while held.
template <typename T, typename Abrir>
std::expected<T, std::string> ler_e_abrir(const fs::path& caminho, ReservaDeAbertura& reserva, const Parar* parar,
                                          Abrir&& abrir) {
  return nucleo::ou_sem_memoria(
      [&]() -> std::expected<T, std::string> {
        auto bytes = ler_arquivo_de_foto(caminho, reserva, parar);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return abrir(*bytes);
      },
      [] { return std::expected<T, std::string>(std::unexpected(texto_sem_memoria())); });
}

std::expected<FotoAberta, std::string> abrir_com_reserva(const fs::path& caminho, ReservaDeAbertura& reserva,
                                                         const Parar* parar) {
  return ler_e_abrir<FotoAberta>(caminho, reserva, parar,
                                 [](std::span<const std::uint8_t> b) { return abrir_foto(b); });
}

}  // namespace

std::expected<FotoAberta, std::string> abrir_arquivo_de_foto(const fs::path& caminho, const Parar* parar) {
  ReservaDeAbertura reserva(parar);
  return abrir_com_reserva(caminho, reserva, parar);
}

std::expected<FotoReduzida, std::string> abrir_miniatura_de_arquivo(const fs::path& caminho, std::uint32_t lado) {
  ReservaDeAbertura reserva;
  return ler_e_abrir<FotoReduzida>(caminho, reserva, nullptr,
                                   [lado](std::span<const std::uint8_t> b) { return abrir_miniatura(b, lado); });
}

std::string interno::nome_como_texto(const fs::path& caminho) {
  const auto nome = nome_do_arquivo(caminho);
  return nome ? nucleo::texto_caminho(*nome) : std::string();
}

using interno::nome_como_texto;

namespace {

std::vector<std::uint8_t> figura_relatorio(const Imagem& pequena) {
  auto jpeg = gravar_jpeg(pequena, 85, std::nullopt, std::nullopt);
  return jpeg ? std::move(*jpeg) : std::vector<std::uint8_t>{};
}

// The photo's outcome short of a finished output: the error that ends the
// batch, or the photo's own error.
struct Falha {
  ErroRestauro erro;
};

// A photo whose work is done: its restored file written under a temporary
// name, waiting for its turn to take its free name.
struct Pronta {
  nucleo::ArquivoTemporario temporario;
  fs::path livre;  // the free name chosen before the work
  std::string base;
  Tamanho depois;
  std::vector<Passo> passos;
  std::vector<std::string> avisos;
  std::uint64_t rostos = 0;
};

// Runs `fn`; memory running out in it is the photo's failure.
template <typename Fn>
std::invoke_result_t<Fn&> sem_memoria_falha(Fn&& fn) {
  return nucleo::ou_sem_memoria(fn, [] {
    return std::invoke_result_t<Fn&>(std::unexpected(Falha{ErroRestauro{ErroRestauro::Foto{texto_sem_memoria()}}}));
  });
}

// The most photos a batch works on at once when left to choose: beyond it
// the photos' memory grows faster than the batch gains.
constexpr std::size_t FOTOS_JUNTAS = 4;

// A photo whose steps run networks; those already use every core.
bool usa_rede(const Ajustes& a) { return a.riscos || a.rostos || a.colorir || a.ampliar > 1; }

// One photo of a batch, with what its work reads and the item and report
// pictures it fills in. It only refers to them: it lives for one turn of the
// batch's loop, within their lifetimes.
struct FotoDoLote {
  Motor& motor;
  const PedidoLote& pedido;
  const fs::path& pasta;
  Diario& diario;
  const Parar& parar;
  const ProgressoDoLote& progresso;
  const fs::path& p;
  const Ajustes* ajustes;
  const std::string& atual;
  std::uint64_t i;
  std::uint64_t total;
  ItemLote& item;
  FigurasRelatorio& fig;

  void relatar(ProgressoLote andamento) const {
    if (progresso) progresso(std::move(andamento));
  }

  // Everything this photo does, up to a finished output. On return the
  // photo's full-size images are gone.
  std::expected<void, Falha> processar() const {
    auto pronta = trabalhar();
    if (!pronta) return std::unexpected(std::move(pronta.error()));
    return publicar(*pronta);
  }

  // The work that touches nothing another photo sees: the checks, the digest,
  // opening, the corrections, the encoded file under a temporary name and the
  // report pictures. Photos of a batch may do it several at once.
  std::expected<Pronta, Falha> trabalhar() const;

  // Checks the original again and only then gives the file its free name
  // (the chosen one, or the next when another program took it meanwhile): a
  // photo whose original changed leaves no restored file behind. Then the
  // item and the journal entry. Photos do it in list order.
  std::expected<void, Falha> publicar(Pronta& pronta) const;

  // A check of the original that failed: the photo's error, and the batch no
  // longer vouches for its originals.
  std::unexpected<Falha> original_falhou(const nucleo::ErroArquivo& erro) const {
    item.original_falhou = true;
    return std::unexpected(Falha{ErroRestauro{ErroRestauro::Foto{erro.texto()}}});
  }

  // The restored file's base name and extension.
  std::string base_saida() const;
  std::string_view extensao_saida() const { return pedido.png ? "png" : "jpg"; }

  // The restored file's free name, chosen before any work on the photo: a
  // name the folder cannot take fails the photo at once, not after its work.
  std::expected<fs::path, Falha> escolher_saida(const std::string& base) const;

  // Encodes the restored photo and writes it under a temporary name.
  std::expected<nucleo::ArquivoTemporario, Falha> gravar_temporario(const ResultadoFoto& restaurada,
                                                                    const std::optional<DataHora>& data,
                                                                    const fs::path& livre) const;

  // The report's small pictures. Without memory for them the item shows
  // none, and the photo is restored all the same.
  void figuras(ResultadoFoto& restaurada, Imagem& pequena_antes) const;

  // Opens the photo with its whole path booked at the gate in one wait, the
  // decode's and then the corrections' and the output's: `caminho` holds it
  // from there until the photo is done, so that opens elsewhere, the batch's
  // other photos among them, wait for it. A photo holding memory never waits
  // for more, and one that waits holds only its file's bytes, so the
  // earliest photo of the batch always gets through: whatever it waits for
  // is held by work that ends.
  std::expected<FotoAberta, Falha> abrir(std::optional<ReservaNoPortao>& caminho) const;
};

std::expected<Pronta, Falha> FotoDoLote::trabalhar() const {
  const auto foto_erro = [](std::string texto) {
    return std::unexpected(Falha{ErroRestauro{ErroRestauro::Foto{std::move(texto)}}});
  };

  const std::string base = base_saida();
  auto livre = escolher_saida(base);
  if (!livre) return std::unexpected(std::move(livre.error()));

  // A file too large to be a photo is refused before its hash reads all of
  // it; its original was never checked, so the batch cannot vouch for it.
  std::error_code ec;
  if (const auto tamanho = fs::file_size(p, ec); !ec && tamanho > MAIOR_ARQUIVO_DE_FOTO) {
    item.original_falhou = true;
    return foto_erro(texto_grande_demais());
  }
  nucleo::MarcaArquivo marca;
  auto hash = nucleo::hash_original(p, &parar, &marca);
  if (!hash && parar.load(std::memory_order_relaxed))
    return std::unexpected(Falha{ErroRestauro{ErroRestauro::Cancelado{}}});
  if (!hash) return original_falhou(hash.error());
  item.sha256_original = std::move(*hash);
  item.marca_original = marca;

  std::optional<DataHora> data;
  Imagem pequena_antes;
  Imagem foto;
  std::optional<ReservaNoPortao> caminho;
  {
    auto aberta = abrir(caminho);
    if (!aberta) return std::unexpected(std::move(aberta.error()));
    item.antes = {aberta->imagem.largura, aberta->imagem.altura};
    data = aberta->data;
    // The before picture only needs the small copy, so the full-size
    // original can go straight into the pipeline.
    pequena_antes = reduzir(aberta->imagem, 360);
    foto = std::move(aberta->imagem);
  }

  auto restaurada = restaurar_foto(
      motor, std::move(foto), *ajustes, parar,
      [&](std::uint8_t etapa, float fracao) {
        relatar({atual, i, total, fracao, static_cast<Etapa>(etapa)});
      },
      nome_base(p));
  if (!restaurada) return std::unexpected(Falha{std::move(restaurada.error())});

  relatar({atual, i, total, 0.0f, Etapa::gravando});
  auto temporario = gravar_temporario(*restaurada, data, *livre);
  if (!temporario) return std::unexpected(std::move(temporario.error()));
  Pronta pronta{std::move(*temporario),
                std::move(*livre),
                base,
                Tamanho{restaurada->imagem.largura, restaurada->imagem.altura},
                std::move(restaurada->passos),
                std::move(restaurada->avisos),
                restaurada->rostos};
  figuras(*restaurada, pequena_antes);
  return pronta;
}

std::unexpected<Falha> cancelado() { return std::unexpected(Falha{ErroRestauro{ErroRestauro::Cancelado{}}}); }

std::expected<FotoAberta, Falha> FotoDoLote::abrir(std::optional<ReservaNoPortao>& caminho) const {
  ReservaDeAbertura reserva(&parar);
  // The float image is booked by the decode itself.
  reserva.depois = [this](std::uint64_t largura, std::uint64_t altura) {
    return memoria_do_caminho(static_cast<std::uint32_t>(largura), static_cast<std::uint32_t>(altura), *ajustes) -
           largura * altura * 3 * sizeof(float);
  };
  auto aberta = abrir_com_reserva(p, reserva, &parar);
  if (!aberta && parar.load(std::memory_order_relaxed)) return cancelado();
  if (!aberta) return std::unexpected(Falha{ErroRestauro{ErroRestauro::Foto{std::move(aberta.error())}}});
  const Imagem& im = aberta->imagem;
  caminho.emplace(reserva, memoria_do_caminho(im.largura, im.altura, *ajustes));
  return std::move(*aberta);
}

std::unexpected<Falha> nao_gravou(const fs::path& arquivo, std::string erro) {
  return std::unexpected(Falha{ErroRestauro{ErroRestauro::Gravar{
      nucleo::frase("erro-gravar", {{"arquivo", nucleo::texto_caminho(arquivo)}, {"erro", std::move(erro)}})}}});
}

std::string FotoDoLote::base_saida() const {
  // A long name gives way, not the message's words (" - restored"): cut so
  // that those words, the largest counter and the extension always fit.
  const std::size_t resto = nucleo::frase("arquivo-restaurada", {{"nome", ""}}).size() +
                            fmt::formatted_size(" ({})", nucleo::TENTATIVAS_NOME_LIVRE) + 1 + extensao_saida().size();
  const std::string nome = nome_base(p);
  const std::size_t cabe = resto < nucleo::MAIOR_NOME ? nucleo::MAIOR_NOME - resto : 0;
  return nucleo::frase("arquivo-restaurada", {{"nome", std::string(nucleo::cortar_nome(nome, cabe))}});
}

std::expected<fs::path, Falha> FotoDoLote::escolher_saida(const std::string& base) const {
  const std::string_view extensao = extensao_saida();
  auto livre = nucleo::caminho_livre(pasta, base, extensao, &parar);
  if (!livre && livre.error().codigo == ECANCELED) return cancelado();
  if (!livre) return nao_gravou(nucleo::montar_caminho(pasta, base, "", extensao), livre.error().texto());
  return std::move(*livre);
}

std::expected<nucleo::ArquivoTemporario, Falha> FotoDoLote::gravar_temporario(const ResultadoFoto& restaurada,
                                                                              const std::optional<DataHora>& data,
                                                                              const fs::path& livre) const {
  const std::string xmp = montar_xmp(pedido.versao, atual, restaurada.passos);
  auto bytes = pedido.png ? gravar_png(restaurada.imagem, xmp, data) : gravar_jpeg(restaurada.imagem, 95, xmp, data);
  // A photo the format cannot hold (a side over the JPEG limit) is a
  // write failure of that photo.
  if (!bytes) return nao_gravou(livre, std::move(bytes.error()));
  if (parar.load(std::memory_order_relaxed)) return cancelado();
  auto criado = nucleo::ArquivoTemporario::criar(pasta);
  if (!criado) return nao_gravou(livre, criado.error().texto());
  if (auto gravado = criado->gravar(*bytes, &parar); !gravado) {
    if (gravado.error().codigo == ECANCELED) return cancelado();
    return nao_gravou(livre, gravado.error().texto());
  }
  return std::move(*criado);
}

std::expected<void, Falha> FotoDoLote::publicar(Pronta& pronta) const {
  const std::string_view extensao = extensao_saida();
  const std::string& base = pronta.base;
  fs::path livre = std::move(pronta.livre);
  nucleo::MarcaArquivo marca;
  if (auto conferido = nucleo::conferir_original(p, item.sha256_original, &parar, &marca); !conferido) {
    if (parar.load(std::memory_order_relaxed)) return cancelado();
    return original_falhou(conferido.error());
  }
  item.marca_original = marca;

  // Another batch may have written into the folder during the work: the
  // free name is looked up again, the same one unless it was taken (even in
  // another case). publicar_livre still never replaces what stands there.
  auto agora = nucleo::caminho_livre(pasta, base, extensao, &parar);
  if (!agora && agora.error().codigo == ECANCELED) return cancelado();
  if (agora) livre = std::move(*agora);
  auto escrito = nucleo::publicar_livre(pronta.temporario, std::move(livre), pasta, base, extensao, {}, &parar);
  if (!escrito && escrito.error().erro.codigo == ECANCELED) return cancelado();
  if (!escrito) return nao_gravou(escrito.error().caminho, escrito.error().erro.texto());

  std::string saida = nucleo::texto_caminho(*escrito);
  item.depois = pronta.depois;
  item.passos = std::move(pronta.passos);
  item.avisos = std::move(pronta.avisos);
  item.rostos = pronta.rostos;
  anotar_diario(diario, 1, "restaurada", nucleo::frase("diario-restaurada", {{"foto", atual}, {"arquivo", saida}}));
  item.saida = std::move(saida);
  return {};
}

void FotoDoLote::figuras(ResultadoFoto& restaurada, Imagem& pequena_antes) const {
  fig = nucleo::ou_sem_memoria(
      [&] {
        FigurasRelatorio f;
        f.antes = figura_relatorio(pequena_antes);
        pequena_antes = Imagem();
        Imagem pequena_depois = reduzir(restaurada.imagem, 360);
        restaurada.imagem = Imagem();
        f.depois = figura_relatorio(pequena_depois);
        return f;
      },
      [] { return FigurasRelatorio{}; });
}

// The output folder inside the destination, made when missing; temporary
// files that an earlier batch left there when it was killed go.
std::expected<fs::path, ErroRestauro> preparar_pasta(const PedidoLote& pedido) {
  const fs::path pasta = pedido.destino / nucleo::nome_gravavel(nucleo::frase("pasta-restauradas"));
  std::error_code ec;
  fs::create_directories(pasta, ec);
  if (ec || !fs::is_directory(pasta)) {
    const int codigo = ec ? ec.value() : ENOTDIR;
    return std::unexpected(ErroRestauro{ErroRestauro::Gravar{nucleo::frase(
        "erro-criar-pasta", {{"pasta", nucleo::texto_caminho(pasta)}, {"erro", nucleo::ErroIo{codigo}.texto()}})}});
  }
  nucleo::limpar_temporarios(pasta);
  return pasta;
}

const Ajustes* ajustes_da_foto(const PedidoLote& pedido, const fs::path& p) {
  for (const auto& [caminho, a] : pedido.por_foto)
    if (nucleo::mesmo_caminho(caminho, p)) return &a;
  return &pedido.ajustes;
}

// A batch while it runs: its folder, and the items and report pictures of
// the photos done so far.
struct Lote {
  Motor& motor;
  const PedidoLote& pedido;
  Diario& diario;
  const Parar& parar;
  const ProgressoDoLote& progresso;
  fs::path pasta;
  std::vector<ItemLote> itens;
  std::vector<FigurasRelatorio> figuras;

  // Takes photo i through its work and records it; an error ends the batch.
  std::expected<void, ErroRestauro> rodar_foto(std::uint64_t i);

  // Records photo i with its outcome, in list order: a failure goes into
  // the journal and the item; a cancel or a missing model ends the batch.
  std::expected<void, ErroRestauro> registrar(std::uint64_t i, const std::string& atual, ItemLote& item,
                                              FigurasRelatorio& fig, std::expected<void, Falha> feito);

  // Before photo i: a cancel or an output folder that went away, turned
  // read-only or has no room for anything ends the batch here, rather than
  // after every photo's work.
  std::optional<ErroRestauro> antes_da_foto() {
    if (parar.load(std::memory_order_relaxed)) return interromper(ErroRestauro{ErroRestauro::Cancelado{}});
    if (auto gravavel = nucleo::conferir_pasta_gravavel(pasta); !gravavel)
      return interromper(ErroRestauro{ErroRestauro::Gravar{nucleo::frase(
          "lote-pasta-falhou", {{"pasta", nucleo::texto_caminho(pasta)}, {"erro", gravavel.error().texto()}})}});
    return std::nullopt;
  }

  // An error that ends the batch after photo i's turn: a cancel or a failed
  // folder gets the reports of the photos done so far.
  ErroRestauro encerrar(ErroRestauro erro) {
    if (erro.eh<ErroRestauro::Cancelado>()) return interromper(std::move(erro));
    return erro;
  }

  // The photos one at a time, in list order.
  std::expected<void, ErroRestauro> uma_a_uma();

  // Several photos at once, at most `janela`: their work on the batch's own
  // threads, and everything the user sees (progress, names, journal, items)
  // on this one in list order, as uma_a_uma gives it.
  std::expected<void, ErroRestauro> varias_juntas(std::size_t janela);

  // A photo that failed after its digest was taken is checked again all the
  // same: the batch vouches only for originals it saw unchanged at the end of
  // their turn. A cancel during that check ends the batch (the error).
  std::optional<ErroRestauro> conferir_falhada(const fs::path& p, ItemLote& item) const;

  // The last look at every original when the batch ends: one that is gone,
  // or was replaced or touched since it was last hashed, is no longer
  // vouched for.
  void conferir_no_fim();

  std::uint64_t restauradas() const {
    std::uint64_t n = 0;
    for (const ItemLote& it : itens) n += it.saida.has_value();
    return n;
  }

  // "N photos were saved in <folder>."
  std::string texto_salvas() const {
    const std::uint64_t n = restauradas();
    return nucleo::frase("lote-salvas",
                         {{"n", n}, {"qtd", nucleo::texto_inteiro(n)}, {"pasta", nucleo::texto_caminho(pasta)}});
  }

  std::expected<std::string, ErroRestauro> relatorios() const {
    const std::uint64_t n = restauradas();
    return gravar_relatorios(pasta, itens, figuras, n, itens.size() - n, pedido.versao);
  }

  // A batch cut short by a cancel or by its folder, after some photos were
  // done: the reports of those photos are written where possible, and the
  // error says what was saved and where.
  ErroRestauro interromper(ErroRestauro motivo);
};

std::optional<ErroRestauro> Lote::conferir_falhada(const fs::path& p, ItemLote& item) const {
  if (item.sha256_original.empty() || item.original_falhou) return std::nullopt;
  nucleo::MarcaArquivo marca;
  if (nucleo::conferir_original(p, item.sha256_original, &parar, &marca)) {
    item.marca_original = marca;
    return std::nullopt;
  }
  if (parar.load(std::memory_order_relaxed)) return ErroRestauro{ErroRestauro::Cancelado{}};
  item.original_falhou = true;
  return std::nullopt;
}

void Lote::conferir_no_fim() {
  for (std::size_t k = 0; k < itens.size(); ++k) {
    ItemLote& it = itens[k];
    if (!it.original_falhou && !(it.marca_original && nucleo::mesma_marca(pedido.fotos[k], *it.marca_original)))
      it.original_falhou = true;
  }
}

std::expected<void, ErroRestauro> Lote::uma_a_uma() {
  for (std::uint64_t i = 0; i < pedido.fotos.size(); ++i) {
    if (auto fim = antes_da_foto()) return std::unexpected(std::move(*fim));
    auto feito = rodar_foto(i);
    if (!feito) return std::unexpected(encerrar(std::move(feito.error())));
  }
  return {};
}

std::expected<void, ErroRestauro> Lote::rodar_foto(std::uint64_t i) {
  const fs::path& p = pedido.fotos[i];
  const std::uint64_t total = pedido.fotos.size();
  const std::string atual = nome_como_texto(p);
  if (progresso) progresso({atual, i, total, 0.0f, Etapa::abrindo});

  ItemLote item;
  item.original = nucleo::texto_caminho(p);
  FigurasRelatorio fig;
  const Ajustes* ajustes = ajustes_da_foto(pedido, p);
  const FotoDoLote trabalho{motor, pedido, pasta, diario, parar, progresso, p, ajustes, atual, i, total, item, fig};

  // Memory running out anywhere in this photo's work (opening, the
  // corrections, encoding) is this photo's failure; what it held is free
  // again by the time the next photo starts.
  return registrar(i, atual, item, fig, sem_memoria_falha([&trabalho] { return trabalho.processar(); }));
}

std::expected<void, ErroRestauro> Lote::registrar(std::uint64_t i, const std::string& atual, ItemLote& item,
                                                  FigurasRelatorio& fig, std::expected<void, Falha> feito) {
  const fs::path& p = pedido.fotos[i];
  if (!feito) {
    ErroRestauro& erro = feito.error().erro;
    if (erro.eh<ErroRestauro::Cancelado>() || erro.eh<ErroRestauro::FaltaModelo>())
      return std::unexpected(std::move(erro));
    if (auto cancelado = conferir_falhada(p, item)) return std::unexpected(std::move(*cancelado));
    const std::string texto = erro.texto();
    anotar_diario(diario, 2, "erro", nucleo::frase("diario-erro", {{"foto", atual}, {"erro", texto}}));
    // What a failed photo shows: its digest and opened size when it got
    // that far, and nothing of the pipeline.
    item.erro = texto;
    item.passos.clear();
    item.avisos.clear();
    item.rostos = 0;
    item.depois.reset();
    item.saida.reset();
    fig = {};
  }
  itens.push_back(std::move(item));
  figuras.push_back(std::move(fig));
  return {};
}

// The batch's photos in flight. Photo k is admitted once the earlier ones
// leave room in the window, and, unless it is the earliest unfinished one,
// only while the photo gate is at most half booked. A photo waiting for its
// turn holds nothing booked (its work is done, its file written), so the
// earliest photo's bookings only ever wait for work that ends. A photo that runs
// networks is admitted alone, as the earliest, and no other is admitted
// while it runs. A worker records its photo's progress, and the coordinating
// thread replays it when the photo's turn comes.
struct Obras {
  struct Vaga {
    std::string atual;
    const Ajustes* ajustes = nullptr;
    ItemLote item;
    FigurasRelatorio fig;
    std::vector<ProgressoLote> eventos;  // not yet replayed
    std::optional<std::expected<Pronta, Falha>> resultado;
  };

  Lote& lote;
  std::size_t janela;
  std::vector<Vaga> vagas;
  Parar parar{false};  // the workers' flag: the user's cancel, or the batch ended
  std::mutex m;
  std::condition_variable cv;
  std::size_t proxima = 0;  // next photo to admit
  std::size_t vez = 0;      // earliest photo not yet recorded
  std::size_t em_obra = 0;
  bool sozinha = false;  // a photo with networks is in flight

  Obras(Lote& l, std::size_t j) : lote(l), janela(j), vagas(l.pedido.fotos.size()) {
    for (std::size_t k = 0; k < vagas.size(); ++k) {
      const fs::path& p = lote.pedido.fotos[k];
      vagas[k].atual = nome_como_texto(p);
      vagas[k].ajustes = ajustes_da_foto(lote.pedido, p);
      vagas[k].item.original = nucleo::texto_caminho(p);
    }
  }

  bool pode_admitir() const {
    const std::size_t k = proxima;
    if (k >= vez + janela || sozinha) return false;
    if (usa_rede(*vagas[k].ajustes)) return k == vez && em_obra == 0;
    if (k == vez) return true;
    const PortaoMemoria& portao = portao_aberturas();
    return portao.em_uso() <= portao.limite() / 2;
  }

  void trabalhador() {
    for (;;) {
      std::unique_lock trava(m);
      // The gate's bookings change without a word to this thread: look again now and then.
      while (!parar.load(std::memory_order_relaxed) && proxima < vagas.size() && !pode_admitir())
        cv.wait_for(trava, std::chrono::milliseconds(5));
      if (parar.load(std::memory_order_relaxed) || proxima >= vagas.size()) return;
      const std::size_t k = proxima++;
      const bool rede = usa_rede(*vagas[k].ajustes);
      ++em_obra;
      sozinha = sozinha || rede;
      trava.unlock();

      auto resultado = trabalhar(k);

      trava.lock();
      vagas[k].resultado.emplace(std::move(resultado));
      --em_obra;
      if (rede) sozinha = false;
      cv.notify_all();
    }
  }

  std::expected<Pronta, Falha> trabalhar(std::size_t k) {
    Vaga& v = vagas[k];
    const ProgressoDoLote anotar = [this, &v](ProgressoLote andamento) {
      std::lock_guard trava(m);
      v.eventos.push_back(std::move(andamento));
      cv.notify_all();
    };
    const FotoDoLote trabalho{lote.motor, lote.pedido, lote.pasta, lote.diario,  parar,  anotar, lote.pedido.fotos[k],
                              v.ajustes,  v.atual,     k,          vagas.size(), v.item, v.fig};
    return sem_memoria_falha([&trabalho] { return trabalho.trabalhar(); });
  }

  // Replays photo i's progress until its work is done; false when the user
  // cancelled meanwhile.
  bool esperar_vez(std::size_t i) {
    Vaga& v = vagas[i];
    std::vector<ProgressoLote> eventos;
    for (;;) {
      bool pronta;
      {
        std::unique_lock trava(m);
        cv.wait_for(trava, std::chrono::milliseconds(5),
                    [&] { return !v.eventos.empty() || v.resultado || lote.parar.load(std::memory_order_relaxed); });
        eventos.swap(v.eventos);
        pronta = v.resultado.has_value();
      }
      // Once cancelled, the photo's later progress is not shown: one at a
      // time, it would have stopped there.
      for (ProgressoLote& e : eventos)
        if (lote.progresso && !lote.parar.load(std::memory_order_relaxed)) lote.progresso(std::move(e));
      eventos.clear();
      if (lote.parar.load(std::memory_order_relaxed)) {
        encerrar();
        return false;
      }
      if (pronta) return true;
    }
  }

  // Photo i's turn: its progress, then its name, journal entry and item.
  std::expected<void, ErroRestauro> vez_da_foto(std::size_t i) {
    Vaga& v = vagas[i];
    if (lote.parar.load(std::memory_order_relaxed)) encerrar();
    if (auto fim = lote.antes_da_foto()) return std::unexpected(std::move(*fim));
    if (lote.progresso) lote.progresso({v.atual, i, vagas.size(), 0.0f, Etapa::abrindo});
    // A cancel seen before the photo's turn is over keeps it out, as it
    // would have stopped its work when photos go one at a time.
    if (!esperar_vez(i)) return std::unexpected(lote.interromper(ErroRestauro{ErroRestauro::Cancelado{}}));
    auto& resultado = *v.resultado;
    std::expected<void, Falha> feito;
    if (!resultado) {
      feito = std::unexpected(std::move(resultado.error()));
    } else {
      const FotoDoLote turno{
          lote.motor, lote.pedido, lote.pasta, lote.diario,  lote.parar, lote.progresso, lote.pedido.fotos[i],
          v.ajustes,  v.atual,     i,          vagas.size(), v.item,     v.fig};
      feito = sem_memoria_falha([&] { return turno.publicar(*resultado); });
    }
    v.resultado.reset();  // an unpublished file goes
    auto registrado = lote.registrar(i, v.atual, v.item, v.fig, std::move(feito));
    if (!registrado) return std::unexpected(lote.encerrar(std::move(registrado.error())));
    return {};
  }

  void encerrar() {
    std::lock_guard trava(m);
    parar.store(true, std::memory_order_relaxed);
    cv.notify_all();
  }
};

std::expected<void, ErroRestauro> Lote::varias_juntas(std::size_t janela) {
  Obras obras(*this, janela);
  std::vector<std::jthread> fios;
  try {
    for (std::size_t k = 0; k < janela; ++k) fios.emplace_back([&obras] { obras.trabalhador(); });
  } catch (const std::system_error&) {
    // No thread to be had: the photos the threads already started go on.
    if (fios.empty()) return uma_a_uma();
  }
  std::expected<void, ErroRestauro> feito;
  for (std::size_t i = 0; i < obras.vagas.size() && feito; ++i) {
    feito = obras.vez_da_foto(i);
    std::lock_guard trava(obras.m);
    obras.vez = i + 1;
    obras.cv.notify_all();
  }
  // Photos still in flight stop at their next check and leave nothing.
  obras.encerrar();
  for (std::jthread& f : fios) f.join();
  return feito;
}

ErroRestauro Lote::interromper(ErroRestauro motivo) {
  if (itens.empty()) return motivo;
  conferir_no_fim();
  std::string texto = motivo.eh<ErroRestauro::Cancelado>() ? std::string() : motivo.texto() + " ";
  texto += texto_salvas();
  auto relatorio = relatorios();
  texto += " ";
  texto += relatorio ? nucleo::frase("lote-relatorio", {{"arquivo", *relatorio}}) : relatorio.error().texto();
  if (motivo.eh<ErroRestauro::Cancelado>()) return ErroRestauro{ErroRestauro::Cancelado{std::move(texto)}};
  return ErroRestauro{ErroRestauro::Gravar{std::move(texto)}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Batch
// ---------------------------------------------------------------------------

std::expected<ResultadoLote, ErroRestauro> restaurar_lote(Motor& motor, const PedidoLote& pedido, Diario& diario,
                                                          const Parar& parar, const ProgressoDoLote& progresso) {
  auto pasta = preparar_pasta(pedido);
  if (!pasta) return std::unexpected(std::move(pasta.error()));

  Lote lote{motor, pedido, diario, parar, progresso, std::move(*pasta), {}, {}};
  const std::uint64_t total = pedido.fotos.size();
  lote.itens.reserve(total);
  lote.figuras.reserve(total);

  const std::size_t janela = std::min<std::size_t>(
      pedido.fotos_juntas ? pedido.fotos_juntas : std::min<std::size_t>(nucleo::nucleos(), FOTOS_JUNTAS), total);
  auto feito = janela > 1 ? lote.varias_juntas(janela) : lote.uma_a_uma();
  if (!feito) return std::unexpected(std::move(feito.error()));

  if (progresso) progresso({std::string(), total, total, 1.0f, Etapa::gravando});

  lote.conferir_no_fim();
  ResultadoLote r;
  r.restauradas = lote.restauradas();
  r.com_erro = total - r.restauradas;
  auto relatorio = lote.relatorios();
  if (!relatorio)
    return std::unexpected(ErroRestauro{ErroRestauro::Gravar{relatorio.error().texto() + " " + lote.texto_salvas()}});
  r.pasta = nucleo::texto_caminho(lote.pasta);
  r.relatorio = std::move(*relatorio);
  r.itens = std::move(lote.itens);
  return r;
}

}  // namespace restauro
