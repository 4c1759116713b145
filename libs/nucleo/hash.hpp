#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "nucleo/sistema.hpp"

namespace nucleo {

// What the file system says of a file at one moment. A file replaced,
// written to, truncated or touched since shows a different mark.
struct MarcaArquivo {
  std::uint64_t dispositivo = 0;
  std::uint64_t inode = 0;
  std::uint64_t tamanho = 0;
  std::int64_t modificado_s = 0;
  std::int64_t modificado_ns = 0;
  std::int64_t mudado_s = 0;
  std::int64_t mudado_ns = 0;
  friend bool operator==(const MarcaArquivo&, const MarcaArquivo&) = default;
};

// Lower-case hex SHA-256 of a regular file's bytes; a folder fails with
// EISDIR and anything else (a FIFO, a device) with EINVAL, without waiting
// for it or reading it. With `parar` set, it fails with ECANCELED before the
// next read (at most PEDACO_DE_ES). `marca`, when given, receives the file's
// mark as it was opened, before anything was read.
std::expected<std::string, ErroIo> sha256_arquivo(const std::filesystem::path& caminho,
                                                  const std::atomic<bool>* parar = nullptr,
                                                  MarcaArquivo* marca = nullptr);

// The failure of a check on an original photo.
struct ErroArquivo {
  struct NaoEncontrado {
    std::filesystem::path caminho;
  };
  struct NaoEArquivo {
    std::filesystem::path caminho;
  };
  struct Leitura {
    ErroIo erro;
  };
  struct Mudou {
    std::string hash_antes;
    std::string hash_depois;
  };
  std::variant<NaoEncontrado, NaoEArquivo, Leitura, Mudou> caso;

  // In the current language ("erro-original-*"); paths and digests as they are.
  std::string texto() const;
};

// The two checks of an original; a cancel (`parar`) while the file is read
// is a Leitura failure with ECANCELED. `marca` receives the mark of the file
// that was hashed (sha256_arquivo).
std::expected<std::string, ErroArquivo> hash_original(const std::filesystem::path& caminho,
                                                      const std::atomic<bool>* parar = nullptr,
                                                      MarcaArquivo* marca = nullptr);
std::expected<void, ErroArquivo> conferir_original(const std::filesystem::path& caminho, std::string_view hash_antes,
                                                   const std::atomic<bool>* parar = nullptr,
                                                   MarcaArquivo* marca = nullptr);

// The last look at an original, without reading it: true while the file at
// `caminho` (stat, following links) still shows the mark `antes`, taken when
// it was last hashed; false when it is gone, or was replaced or touched.
bool mesma_marca(const std::filesystem::path& caminho, const MarcaArquivo& antes);

// The longest file name we give, in bytes. Linux file systems such as ext4
// count 255 bytes; FAT, exFAT and NTFS count 255 UTF-16 units, and UTF-8
// never takes fewer bytes than UTF-16 takes units, so the byte bound holds
// on all of them (it is the stricter one for names that are not ASCII).
inline constexpr std::size_t MAIOR_NOME = 255;

// What stands in a file name for a character that Windows file systems
// refuse: plain, visible, one byte (so the name grows no longer), and held
// by every file system and every tool.
inline constexpr char SUBSTITUTO_NOME = '_';

// `nome` as one file name that FAT, exFAT, NTFS and Linux file systems all
// hold as it is: bytes that are not UTF-8 become U+FFFD, and each of
// \ / : * ? " < > |, each control character, and a final dot or blank becomes
// SUBSTITUTO_NOME. Its length is left alone.
std::string nome_gravavel(std::string_view nome);

// The longest start of `texto` (UTF-8) of at most `bytes` bytes that ends
// between two characters as a reader sees them (a letter keeps its accents),
// or, when the first such character alone is longer, between two code points.
std::string_view cortar_nome(std::string_view texto, std::size_t bytes);

// pasta / (base + sufixo + "." + extensao), or base + sufixo when extensao is
// empty, with the name made gravavel and the base cut so that the whole name
// fits in MAIOR_NOME bytes.
std::filesystem::path montar_caminho(const std::filesystem::path& pasta, std::string_view base,
                                     std::string_view sufixo, std::string_view extensao);

// `texto` (UTF-8) under full Unicode case folding: two names that FAT, exFAT
// or Windows take for one fold to the same text.
std::string dobrar_caixa(std::string_view texto);

// How many names caminho_livre tries before it gives up.
inline constexpr std::uint64_t TENTATIVAS_NOME_LIVRE = 10'000;

// First name not taken in pasta: base.ext, "base (2).ext", "base (3).ext", ...
// (each built by montar_caminho). A name equal, under Unicode case folding,
// to one already in the folder counts as taken: FAT, exFAT and Windows see
// the two as one. It gives up with EEXIST after TENTATIVAS_NOME_LIVRE names,
// with ENAMETOOLONG when the name or the whole path is longer than the system
// takes, with ECANCELED as soon as `parar` (when given) is set, and with
// EINVAL at once for a folder or name holding a NUL, which no system path can
// hold.
std::expected<std::filesystem::path, ErroIo> caminho_livre(const std::filesystem::path& pasta, std::string_view base,
                                                           std::string_view extensao,
                                                           const std::atomic<bool>* parar = nullptr);

}  // namespace nucleo
