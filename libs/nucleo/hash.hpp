#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "nucleo/sistema.hpp"

namespace nucleo {

// Lower-case hex SHA-256 of a regular file's bytes; a folder fails with
// EISDIR and anything else (a FIFO, a device) with EINVAL, without waiting
// for it or reading it. With `parar` set, it fails with ECANCELED before the
// next 4 MiB block.
std::expected<std::string, ErroIo> sha256_arquivo(const std::filesystem::path& caminho,
                                                  const std::atomic<bool>* parar = nullptr);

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

  std::string texto() const;
};

// The two checks of an original; a cancel (`parar`) while the file is read
// is a Leitura failure with ECANCELED.
std::expected<std::string, ErroArquivo> hash_original(const std::filesystem::path& caminho,
                                                      const std::atomic<bool>* parar = nullptr);
std::expected<void, ErroArquivo> conferir_original(const std::filesystem::path& caminho, std::string_view hash_antes,
                                                   const std::atomic<bool>* parar = nullptr);

// pasta / (base + sufixo + "." + extensao), or base + sufixo when extensao is empty.
std::filesystem::path montar_caminho(const std::filesystem::path& pasta, std::string_view base,
                                     std::string_view sufixo, std::string_view extensao);

// How many names caminho_livre tries before it gives up.
inline constexpr std::uint64_t TENTATIVAS_NOME_LIVRE = 10'000;

// First name not taken in pasta: base.ext, "base (2).ext", "base (3).ext", ...
// It gives up with EEXIST after TENTATIVAS_NOME_LIVRE names, with ECANCELED
// as soon as `parar` (when given) is set, and with EINVAL at once for a
// folder or name holding a NUL, which no system path can hold.
std::expected<std::filesystem::path, ErroIo> caminho_livre(const std::filesystem::path& pasta, std::string_view base,
                                                           std::string_view extensao,
                                                           const std::atomic<bool>* parar = nullptr);

}  // namespace nucleo
