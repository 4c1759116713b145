#pragma once
// New files that appear under their names only when complete: each is written
// under a temporary name in its own folder, flushed to the disk, and only then
// given its name, which never replaces anything that stands there.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "nucleo/sistema.hpp"

namespace nucleo {

// A temporary file's name is PREFIXO_TEMPORARIO, twelve hexadecimal digits and
// SUFIXO_TEMPORARIO: hidden, and with an extension no output of ours has.
inline constexpr std::string_view PREFIXO_TEMPORARIO = ".ormelle-";
inline constexpr std::string_view SUFIXO_TEMPORARIO = ".parcial";

// True for a file name of the form a temporary file of ours takes.
bool nome_temporario(std::string_view nome);

// A file being written in a folder under a temporary name. It is locked
// (flock) for as long as this object lives, so that limpar_temporarios can
// tell it from one left behind by a process that ended while writing. Unless
// published, it is removed with the object.
class ArquivoTemporario {
 public:
  static std::expected<ArquivoTemporario, ErroIo> criar(const std::filesystem::path& pasta);
  ArquivoTemporario(ArquivoTemporario&& o) noexcept;
  ArquivoTemporario& operator=(ArquivoTemporario&&) = delete;
  ~ArquivoTemporario();

  // Writes all of `bytes` and flushes them to the disk. With `parar` set it
  // stops before the next piece (escrever_tudo) and fails with ECANCELED,
  // without the flush.
  std::expected<void, ErroIo> gravar(std::span<const std::uint8_t> bytes, const std::atomic<bool>* parar = nullptr);

  // Gives the written file the name `caminho` in the same folder, then
  // flushes the folder. Fails with EEXIST when anything stands under that
  // name (even a dangling link), which is left alone.
  std::expected<void, ErroIo> publicar(const std::filesystem::path& caminho);

  const std::filesystem::path& caminho() const { return caminho_; }

 private:
  ArquivoTemporario(std::filesystem::path caminho, Descritor fd) : caminho_(std::move(caminho)), fd_(std::move(fd)) {}
  std::filesystem::path caminho_;
  Descritor fd_;
  bool publicado_ = false;
};

// Removes from `pasta` the temporary files of ours that nobody holds: those
// left by a process killed, or a computer stopped, while it wrote them.
// Returns how many it removed; failures are skipped.
std::uint64_t limpar_temporarios(const std::filesystem::path& pasta);

// Whether a file can still be written into `pasta`: the folder is there and
// writable, and a small file can be created in it and flushed. Fails with the
// system's error (ENOENT, EROFS, EACCES, ENOSPC, ...).
std::expected<void, ErroIo> conferir_pasta_gravavel(const std::filesystem::path& pasta);

// Where a new file could not be written, and why.
struct ErroEscrita {
  std::filesystem::path caminho;
  ErroIo erro;
};

// Publishes `temporario` at `caminho` or, when something stands there (or
// appears there after the name was chosen), at the next free name
// (caminho_livre of pasta, base and extensao). `antes_de_publicar` sees each
// name just before it is taken. Returns the path taken, or the path tried
// and the system's error (ECANCELED when `parar` was set during the search
// for a free name, EEXIST when no free name was found).
std::expected<std::filesystem::path, ErroEscrita> publicar_livre(
    ArquivoTemporario& temporario, std::filesystem::path caminho, const std::filesystem::path& pasta,
    std::string_view base, std::string_view extensao,
    const std::function<void(const std::filesystem::path&)>& antes_de_publicar,
    const std::atomic<bool>* parar = nullptr);

// Writes `bytes` to a new file at caminho_livre(pasta, base, extensao), as
// above: complete and flushed before it has its name, which never replaces
// anything. Errors name the first free name.
std::expected<std::filesystem::path, ErroEscrita> gravar_arquivo_novo(
    const std::filesystem::path& pasta, std::string_view base, std::string_view extensao,
    std::span<const std::uint8_t> bytes,
    const std::function<void(const std::filesystem::path&)>& antes_de_publicar = {},
    const std::atomic<bool>* parar = nullptr);

}  // namespace nucleo
