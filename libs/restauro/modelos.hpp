#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace restauro {

// The four AI tools, always in this order.
enum class Ferramenta : std::uint8_t { riscos, rostos, colorir, ampliar };

inline constexpr std::array<Ferramenta, 4> FERRAMENTAS = {Ferramenta::riscos, Ferramenta::rostos, Ferramenta::colorir,
                                                          Ferramenta::ampliar};

constexpr std::string_view texto_ferramenta(Ferramenta f) {
  switch (f) {
    case Ferramenta::riscos: return "riscos";
    case Ferramenta::rostos: return "rostos";
    case Ferramenta::colorir: return "colorir";
    case Ferramenta::ampliar: return "ampliar";
  }
  return {};
}

constexpr std::optional<Ferramenta> ler_ferramenta_texto(std::string_view t) {
  for (Ferramenta f : FERRAMENTAS)
    if (texto_ferramenta(f) == t) return f;
  return std::nullopt;
}

// One file of a model.
struct Arquivo {
  std::string nome;  // file name inside the model's folder and last segment of its address
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex characters, compared as text
};

// One network.
struct Modelo {
  std::string id;  // also its folder and a segment of its download address
  Ferramenta ferramenta = Ferramenta::riscos;
  std::string nome;
  std::string licenca;
  std::string origem;
  std::string principal;  // the file opened as the network; the others lie beside it
  std::vector<Arquivo> arquivos;
};

// The model catalogue; read-only once built.
struct Catalogo {
  std::filesystem::path pasta;  // the models folder (never created here)
  std::string base;             // download base address
  std::vector<Modelo> modelos;
  std::uint32_t versao = 0;
};

// The manifest built into the program.
std::string_view manifesto_embutido();

// Reads a manifest strictly (every key required, no key twice in one object,
// types and ranges checked, nothing but white space after it). The error is
// a description of the first fault found.
std::expected<Catalogo, std::string> ler_catalogo(std::string_view manifesto, std::filesystem::path pasta);

// The models folder: KAVRIN_MODELOS_PASTA as it stands, else the first set of
// LOCALAPPDATA, XDG_DATA_HOME, HOME/.local/share or "." joined with
// Kavrin/Ormelle/modelos.
std::filesystem::path pasta_modelos();

// The catalogue of this manifest in pasta_modelos(); a faulty manifest ends the
// program with "modelos.json válido: <reason>".
Catalogo carregar_catalogo(std::string_view manifesto);
// The same for the built-in manifest; called once at start-up.
Catalogo carregar_catalogo();

// The catalogue's models for one tool, in catalogue order.
std::vector<const Modelo*> modelos_da_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta);

// <pasta>/<id>/<nome>.sha256
std::filesystem::path caminho_selo(const std::filesystem::path& pasta, std::string_view id, const Arquivo& arquivo);

// Right size and a stamp holding the expected digest; never reads the model
// file itself. Every failure counts as not installed.
bool arquivo_instalado(const std::filesystem::path& pasta, std::string_view id, const Arquivo& arquivo);

// The state of one tool's models as the page shows it.
struct SituacaoFerramenta {
  Ferramenta ferramenta = Ferramenta::riscos;
  bool instalado = false;
  std::uint64_t bytes_faltando = 0;
  std::uint64_t bytes_total = 0;
  std::vector<std::string> modelos;   // each model's nome
  std::vector<std::string> licencas;  // "nome (licenca)"
};

SituacaoFerramenta situacao_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta);
// The four tools in order: riscos, rostos, colorir, ampliar.
std::vector<SituacaoFerramenta> situacao_modelos(const Catalogo& catalogo);

// Deletes the folders of the tool's models (links inside are removed as
// links). Stops at the first failure with its "{} (os error {})" text;
// folders already deleted stay deleted.
std::expected<void, std::string> remover_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta);

// Download progress: bytes of the tool written so far in this call, and the
// bytes that were missing when it began.
using ProgressoBytes = std::function<void(std::uint64_t feitos, std::uint64_t total)>;

// Called once each time a download finds a model taken by another download
// of it (in this process or in another) and waits for that one to end.
using AoEsperar = std::function<void()>;

// The deadlines of one download, all in one place (tests shorten them).
struct Prazos {
  // To set up the connection (name resolution included).
  std::chrono::milliseconds conectar{20'000};
  // For the headers of the answer, counted from the start of the request
  // (name resolution, connecting and redirects included).
  std::chrono::milliseconds cabecalho{30'000};
  // Without a byte of the body: the body fails once none has arrived for
  // this long, however long the whole of it takes.
  std::chrono::milliseconds corpo{120'000};
};

// Downloads the tool's missing files, each checked by size and SHA-256 before
// it takes its final name and gets its stamp. parar is read at least every
// 50 ms in every state of a request (resolving the name, connecting, waiting
// for the answer, receiving or waiting for the body, waiting for the disk,
// waiting for another download of the same model), so a cancel ends the call
// within a fraction of a second; while bytes arrive they are reported at
// least every 100 ms or so. Only one download of a model runs at a time, in
// this process or in any other: a second one waits for the first (a lock on
// the model's folder) and then takes only what is still missing; esperando
// is told when it starts to wait. Each file is written, renamed and stamped
// within the folder it locked, so a stamp only ever covers the bytes that
// were hashed, whatever removes or remakes the folder meanwhile. A failure
// or a cancel deletes the partial file. The error is a text ready to show
// ("cancelado" for a cancel).
std::expected<void, std::string> baixar_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta,
                                                   const std::atomic<bool>& parar, const ProgressoBytes& progresso,
                                                   const Prazos& prazos = {}, const AoEsperar& esperando = {});

// Where the download goes now: the host (and port) of the download base
// (KAVRIN_MODELOS_URL when set, else the catalogue's), or the base itself
// when it has no host; nullopt when no model server is set up, that is when
// KAVRIN_MODELOS_URL is not set and the catalogue's host is the build's
// placeholder (a host reserved for examples).
std::optional<std::string> servidor_de_download(const Catalogo& catalogo);

}  // namespace restauro
