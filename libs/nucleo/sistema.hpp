#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nucleo {

// An operating-system error, shown as "{message} (os error {code})".
struct ErroIo {
  int codigo = 0;
  std::string texto() const;
  static ErroIo de_errno();  // from the current errno
};

// A path as text; bytes that are not valid UTF-8 become U+FFFD.
std::string texto_caminho(const std::filesystem::path& caminho);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_valido(std::string_view bytes);

// A path's components as paths are compared: the root "/" when there is one,
// then every name; empty names (doubled or trailing separators) and "." after
// the first component are left out. The views point into `caminho`.
std::vector<std::string_view> componentes_caminho(const std::filesystem::path& caminho);

// Equal when their components are: "a//b/" equals "a/b"; names compare by
// their bytes, case-sensitively.
bool mesmo_caminho(const std::filesystem::path& a, const std::filesystem::path& b);

// A hash of the components; paths that mesmo_caminho calls equal hash alike.
std::size_t hash_caminho(const std::filesystem::path& caminho);

// True when the text holds a NUL, which no operating-system path can.
inline bool tem_nul(std::string_view texto) { return texto.find('\0') != std::string_view::npos; }

// A file descriptor, closed with the object.
class Descritor {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  Descritor(Descritor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descritor& operator=(Descritor&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor();
  int get() const { return fd_; }

 private:
  int fd_;
};

// A path opened for reading by abrir_sem_bloquear, and what it is.
struct Aberto {
  Descritor descritor;
  bool regular = false;  // a regular file; else a folder, a FIFO, a device, a socket
  bool pasta = false;
  std::uint64_t tamanho = 0;  // of a regular file, when it was opened
};

// Opens `caminho` for reading without blocking: a FIFO put where a file was
// would otherwise hold the open until a writer came. Fails with the system's
// error; what is found there is for the caller to judge (`regular`) before
// it reads anything.
std::expected<Aberto, ErroIo> abrir_sem_bloquear(const std::filesystem::path& caminho);

// The most a read or a write of a large file moves between two looks at a
// cancel flag: about 0.2 s on a USB 2 stick or a slow share.
inline constexpr std::size_t PEDACO_DE_ES = 512u << 10;

// Writes all of `bytes` to `fd`, at most PEDACO_DE_ES per write. With
// `parar` set, it fails with ECANCELED before the next piece.
std::expected<void, ErroIo> escrever_tudo(int fd, std::span<const std::uint8_t> bytes,
                                          const std::atomic<bool>* parar = nullptr);

// The whole content of a file. A file longer than `limite` bytes fails with
// EFBIG: a regular file from its size, before anything is read, anything else
// (a device, a pipe) once it has given more than that. Running out of memory
// for the content fails with ENOMEM.
std::expected<std::vector<std::uint8_t>, ErroIo> ler_arquivo(
    const std::filesystem::path& caminho, std::uint64_t limite = std::numeric_limits<std::uint64_t>::max());

}  // namespace nucleo
