#pragma once
// The batch: every photo of the user's list restored into a new folder, each
// original proved untouched by its SHA-256, a journal of what happened, and
// the HTML and JSON reports.
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nucleo/arquivo_novo.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/processo.hpp"

namespace restauro {

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct PedidoLote {
  std::vector<std::filesystem::path> fotos;                         // in the order of the user's list
  std::filesystem::path destino;                                    // the output folder is made inside it
  Ajustes ajustes;                                                  // for photos without settings of their own
  std::vector<std::pair<std::filesystem::path, Ajustes>> por_foto;  // first match wins
  bool png = false;                                                 // else JPEG
  std::string versao;                                               // goes into every XMP packet and the report
  // How many photos may be worked on at once: 0 lets the batch choose from
  // the cores; 1 takes them one at a time. Not a user setting.
  std::size_t fotos_juntas = 0;
};

struct Tamanho {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  friend bool operator==(const Tamanho&, const Tamanho&) = default;
};

// One photo of a batch. It has `saida` or `erro`, never both.
struct ItemLote {
  std::string original;         // path as text
  std::string sha256_original;  // empty when the digest could not be taken
  std::vector<Passo> passos;
  std::vector<std::string> avisos;
  std::optional<std::string> saida;
  std::optional<std::string> erro;
  Tamanho antes;  // as opened; 0 x 0 when it was not opened
  std::uint64_t rostos = 0;
  std::optional<Tamanho> depois;
  // The batch does not vouch for this original: a check of it failed (it was
  // missing, not a file, unreadable, or changed during the work), it was
  // never hashed, or it was gone or touched when the batch ended. Not part
  // of the JSON forms of the item.
  bool original_falhou = false;
  // The original's mark when it was last hashed, for the look at the end.
  std::optional<nucleo::MarcaArquivo> marca_original;
};

struct ResultadoLote {
  std::string pasta;
  std::string relatorio;  // the HTML report
  std::vector<ItemLote> itens;
  std::uint64_t restauradas = 0;
  std::uint64_t com_erro = 0;
};

struct ProgressoLote {
  std::string atual;  // file name of the current photo; empty in the final report
  std::uint64_t feitos = 0;
  std::uint64_t total = 0;
  float fracao = 0;
  Etapa etapa = Etapa::abrindo;
};

using ProgressoDoLote = std::function<void(ProgressoLote)>;

// The small before/after JPEGs of one item for the HTML report; both empty
// for an item without output.
struct FigurasRelatorio {
  std::vector<std::uint8_t> antes;
  std::vector<std::uint8_t> depois;
};

// ---------------------------------------------------------------------------
// Journal
// ---------------------------------------------------------------------------

struct EntradaDiario {
  std::string quando;  // local time, "YYYY-MM-DD HH:MM:SS"
  std::string evento;  // "restaurada" or "erro"
  std::string texto;
  std::optional<std::string> detalhe;
  std::uint8_t tipo = 0;  // 1 restaurada, 2 erro
};

struct Diario {
  std::vector<EntradaDiario> anotacoes;
  // Sees each entry once, just before it is appended.
  std::function<void(const EntradaDiario&)> ouvinte;
};

void anotar_diario(Diario& diario, std::uint8_t tipo, std::string_view evento, std::string texto,
                   std::optional<std::string> detalhe = std::nullopt);

// A local time as "YYYY-MM-DD HH:MM:SS".
std::string texto_hora_local(const std::tm& hora);

// ---------------------------------------------------------------------------
// Photo files
// ---------------------------------------------------------------------------

// The largest file read as a photo: twice the decode budget of abrir_foto
// (512 MiB of decoded picture). A picture within the budget takes about its
// decoded size on disk when stored uncompressed (TIFF, BMP, PNG in stored
// blocks) and less when compressed, so a larger file cannot be a photo that
// opens; the other half is room for metadata and further TIFF pages.
inline constexpr std::uint64_t MAIOR_ARQUIVO_DE_FOTO = 1ull << 30;

// What a photo whose work ran out of memory shows ("erro-memoria").
std::string texto_sem_memoria();

// Reads and opens the photo file at `caminho` (the batch, the preview and the
// thumbnail all open photos this way). The file's bytes are booked at the
// photo gate before they are read, and stay booked, with what decoding
// needs, until it returns. Fails with a text: for anything but a regular
// file (a FIFO, a device, a folder), the file check's "not a file" text,
// without reading or waiting for it; for a file larger than
// MAIOR_ARQUIVO_DE_FOTO, "erro-formato" saying so, without reading it; for a
// file that cannot be read, the system's error text; when memory runs out,
// texto_sem_memoria(); "cancelado" once `parar` (when given) is set while it
// waits at the gate, reads the file or decodes; else abrir_foto's message. The file's bytes
// are released before it returns.
std::expected<FotoAberta, std::string> abrir_arquivo_de_foto(const std::filesystem::path& caminho,
                                                             const Parar* parar = nullptr);

// The same for a photo shown small (abrir_miniatura), with the same failures.
std::expected<FotoReduzida, std::string> abrir_miniatura_de_arquivo(const std::filesystem::path& caminho,
                                                                    std::uint32_t lado);

// ---------------------------------------------------------------------------
// Batch
// ---------------------------------------------------------------------------

// Restores every photo of `pedido` in list order into a folder inside
// `destino`, then writes the reports. A cancel, a missing model, or an output
// folder that can no longer be written (checked before each photo) ends the
// whole batch, and what was written stays; after a cancel or a failed folder
// the reports of the photos done so far are written where possible, and the
// error (Cancelado's `desfecho`, Gravar's text) says how many photos were
// saved, where, and where the reports are. Any other failure belongs to its
// photo, which is recorded and skipped; running out of memory during one
// photo's work is such a failure. A photo's file gets its name only once it
// is complete and its original has been checked again, so a photo whose
// original changed leaves none. No existing file is ever replaced.
// Several photos may be worked on at once (PedidoLote::fotos_juntas); the
// progress, the names, the journal and the items still come in list order,
// as one photo at a time gives them, and `progresso` is only ever called on
// the calling thread.
std::expected<ResultadoLote, ErroRestauro> restaurar_lote(Motor& motor, const PedidoLote& pedido, Diario& diario,
                                                          const Parar& parar, const ProgressoDoLote& progresso);

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

// Writes the HTML report, then the JSON report, under free names in `pasta`;
// returns the HTML report's path as text. When the HTML report cannot be
// written the JSON report is still tried. A failure is an ErroRestauro::Gravar
// that tells of each report where it is ("lote-relatorio") or why it is not
// there ("lote-relatorio-falhou"); running out of memory for them gives
// texto_sem_memoria().
std::expected<std::string, ErroRestauro> gravar_relatorios(const std::filesystem::path& pasta,
                                                           const std::vector<ItemLote>& itens,
                                                           const std::vector<FigurasRelatorio>& figuras,
                                                           std::uint64_t restauradas, std::uint64_t com_erro,
                                                           std::string_view versao);

std::string montar_relatorio_html(const std::vector<ItemLote>& itens, const std::vector<FigurasRelatorio>& figuras,
                                  std::uint64_t restauradas, std::uint64_t com_erro, std::string_view versao);

// Pretty-printed, two blanks per level, no line feed at the end. After the
// items, "mudaram" lists the originals the batch does not vouch for
// (ItemLote::original_falhou). Throws only when memory runs out.
std::string escrever_relatorio_json(std::string_view pasta, std::string_view relatorio, std::uint64_t restauradas,
                                    std::uint64_t com_erro, const std::vector<ItemLote>& itens);

std::string texto_pixels(std::uint32_t largura, std::uint32_t altura);

// & < > and double quote as entities; the apostrophe stays.
std::string escapar_html(std::string_view texto);

// ---------------------------------------------------------------------------
// Metadata of a restored photo
// ---------------------------------------------------------------------------

// XMP packet of a restored photo: version, the original's file name and its steps.
std::string montar_xmp(std::string_view versao, std::string_view nome_arquivo, const std::vector<Passo>& passos);

// ---------------------------------------------------------------------------
// Pieces of the batch, open to tests
// ---------------------------------------------------------------------------

// The last component of a path when it is a plain name (not a root, "." or
// ".."); trailing separators are ignored.
std::optional<std::filesystem::path> nome_do_arquivo(const std::filesystem::path& caminho);

// The name of a restored photo's file: the original's name without its last
// extension ("foto" when the path has no name).
std::string nome_base(const std::filesystem::path& original);

// Writes `bytes` to a new file at `caminho_livre(pasta, base, extensao)`,
// complete and flushed before it has its name; never replaces anything, even
// a file that appears after the name was chosen: then the next free name is
// taken (nucleo::gravar_arquivo_novo).
using nucleo::ErroEscrita;
using nucleo::gravar_arquivo_novo;

}  // namespace restauro
