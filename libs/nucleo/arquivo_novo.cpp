#include "nucleo/arquivo_novo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "nucleo/hash.hpp"

namespace nucleo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DIGITOS_TEMPORARIO = 12;

std::string nome_aleatorio() {
  std::uint8_t bytes[DIGITOS_TEMPORARIO / 2] = {};
  std::size_t feito = 0;
  while (feito < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + feito, sizeof bytes - feito, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the name is still unique enough with O_EXCL retrying
    feito += static_cast<std::size_t>(n);
  }
  std::string nome(PREFIXO_TEMPORARIO);
  for (const std::uint8_t b : bytes) nome += fmt::format("{:02x}", b);
  nome += SUFIXO_TEMPORARIO;
  return nome;
}

// Flushes the folder itself, so that a name given in it survives a power cut.
// Some file systems cannot flush a folder; the file is complete either way.
void sincronizar_pasta(const fs::path& pasta) {
  const Descritor d(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) (void)::fsync(d.get());
}

bool sem_ligacoes(int erro) { return erro == EPERM || erro == EOPNOTSUPP || erro == ENOSYS || erro == EMLINK; }

}  // namespace

bool nome_temporario(std::string_view nome) {
  if (nome.size() != PREFIXO_TEMPORARIO.size() + DIGITOS_TEMPORARIO + SUFIXO_TEMPORARIO.size()) return false;
  if (!nome.starts_with(PREFIXO_TEMPORARIO) || !nome.ends_with(SUFIXO_TEMPORARIO)) return false;
  for (const char c : nome.substr(PREFIXO_TEMPORARIO.size(), DIGITOS_TEMPORARIO))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::expected<ArquivoTemporario, ErroIo> ArquivoTemporario::criar(const fs::path& pasta) {
  if (tem_nul(pasta.native())) return std::unexpected(ErroIo{EINVAL});
  for (int tentativa = 0;; ++tentativa) {
    fs::path caminho = pasta / nome_aleatorio();
    Descritor fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if ((errno == EEXIST || errno == EINTR) && tentativa < 100) continue;
      return std::unexpected(ErroIo::de_errno());
    }
    // limpar_temporarios may have taken the lock of this file between its
    // creation and here, and removed it: then it is made again.
    while (::flock(fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) return std::unexpected(ErroIo::de_errno());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(ErroIo::de_errno());
    if (st.st_nlink == 0 && tentativa < 100) continue;
    return ArquivoTemporario(std::move(caminho), std::move(fd));
  }
}

ArquivoTemporario::ArquivoTemporario(ArquivoTemporario&& o) noexcept
    : caminho_(std::move(o.caminho_)), fd_(std::move(o.fd_)), publicado_(std::exchange(o.publicado_, true)) {}

ArquivoTemporario::~ArquivoTemporario() {
  if (!publicado_ && fd_.get() >= 0) ::unlink(caminho_.c_str());
}

std::expected<void, ErroIo> ArquivoTemporario::gravar(std::span<const std::uint8_t> bytes,
                                                      const std::atomic<bool>* parar) {
  // The file goes to the disk while it is written, a few pieces at a time,
  // each step waiting for the one before: on a slow disk one flush at the
  // end would hold a cancel for as long as the whole file takes to get
  // there. The flush below then finds little left.
  constexpr std::size_t PASSO = 4 * PEDACO_DE_ES;
  const int fd = fd_.get();
  for (std::size_t feito = 0; feito < bytes.size();) {
    const std::size_t n = std::min(PASSO, bytes.size() - feito);
    if (auto escrito = escrever_tudo(fd, bytes.subspan(feito, n), parar); !escrito) return escrito;
    (void)::sync_file_range(fd, static_cast<off_t>(feito), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    if (feito > 0)
      (void)::sync_file_range(fd, static_cast<off_t>(feito - PASSO), static_cast<off_t>(PASSO),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    feito += n;
    if (parar && parar->load(std::memory_order_relaxed)) return std::unexpected(ErroIo{ECANCELED});
  }
  // A full disk often shows only here, when the file's blocks are allocated.
  if (::fsync(fd_.get()) != 0) return std::unexpected(ErroIo::de_errno());
  return {};
}

std::expected<void, ErroIo> ArquivoTemporario::publicar(const fs::path& caminho) {
  if (tem_nul(caminho.native())) return std::unexpected(ErroIo{EINVAL});
  // One step where the file system can: the name is taken only when free.
  if (::renameat2(AT_FDCWD, caminho_.c_str(), AT_FDCWD, caminho.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return std::unexpected(ErroIo::de_errno());
    // Without that flag (some network and FUSE file systems), a second link
    // takes the name only when free as well, and the temporary name goes.
    if (::link(caminho_.c_str(), caminho.c_str()) == 0) {
      ::unlink(caminho_.c_str());
    } else {
      if (!sem_ligacoes(errno)) return std::unexpected(ErroIo::de_errno());
      // A file system with neither: a plain rename once the name is seen
      // to be free. Only a writer racing for that very name could be lost.
      struct stat st {};
      if (::lstat(caminho.c_str(), &st) == 0) return std::unexpected(ErroIo{EEXIST});
      if (::rename(caminho_.c_str(), caminho.c_str()) != 0) return std::unexpected(ErroIo::de_errno());
    }
  }
  publicado_ = true;
  caminho_ = caminho;
  sincronizar_pasta(caminho.parent_path().empty() ? fs::path(".") : caminho.parent_path());
  return {};
}

std::uint64_t limpar_temporarios(const fs::path& pasta) {
  const Descritor d(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) return 0;
  std::vector<std::string> nomes;
  {
    // A copy for the listing, closed on exec like every descriptor of ours.
    const int copia = ::fcntl(d.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = copia >= 0 ? ::fdopendir(copia) : nullptr;
    if (!dir) {
      if (copia >= 0) ::close(copia);
      return 0;
    }
    while (const dirent* e = ::readdir(dir))
      if (nome_temporario(e->d_name)) nomes.emplace_back(e->d_name);
    ::closedir(dir);
  }
  std::uint64_t removidos = 0;
  for (const std::string& nome : nomes) {
    const Descritor f(::openat(d.get(), nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.get() < 0) continue;
    struct stat aberto {
    }, agora{};
    if (::fstat(f.get(), &aberto) != 0 || !S_ISREG(aberto.st_mode)) continue;
    // A writer that is alive holds the lock; one that ended let it go.
    if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::fstatat(d.get(), nome.c_str(), &agora, AT_SYMLINK_NOFOLLOW) != 0 || agora.st_ino != aberto.st_ino ||
        agora.st_dev != aberto.st_dev)
      continue;
    if (::unlinkat(d.get(), nome.c_str(), 0) == 0) ++removidos;
  }
  if (removidos) (void)::fsync(d.get());
  return removidos;
}

std::expected<void, ErroIo> conferir_pasta_gravavel(const fs::path& pasta) {
  if (::access(pasta.c_str(), W_OK | X_OK) != 0) return std::unexpected(ErroIo::de_errno());
  auto prova = ArquivoTemporario::criar(pasta);
  if (!prova) return std::unexpected(prova.error());
  static constexpr std::uint8_t bloco[4096] = {};
  return prova->gravar(bloco);
}

std::expected<fs::path, ErroEscrita> publicar_livre(ArquivoTemporario& temporario, fs::path caminho,
                                                    const fs::path& pasta, std::string_view base,
                                                    std::string_view extensao,
                                                    const std::function<void(const fs::path&)>& antes_de_publicar,
                                                    const std::atomic<bool>* parar) {
  for (;;) {
    if (antes_de_publicar) antes_de_publicar(caminho);
    auto feito = temporario.publicar(caminho);
    if (feito) return caminho;
    if (feito.error().codigo == EEXIST) {
      auto outro = caminho_livre(pasta, base, extensao, parar);
      if (!outro) return std::unexpected(ErroEscrita{std::move(caminho), outro.error()});
      // The same name again means the free-name search cannot see what is
      // there; give up rather than loop.
      if (*outro != caminho) {
        caminho = std::move(*outro);
        continue;
      }
    }
    return std::unexpected(ErroEscrita{std::move(caminho), feito.error()});
  }
}

std::expected<fs::path, ErroEscrita> gravar_arquivo_novo(
    const fs::path& pasta, std::string_view base, std::string_view extensao, std::span<const std::uint8_t> bytes,
    const std::function<void(const fs::path&)>& antes_de_publicar, const std::atomic<bool>* parar) {
  auto livre = caminho_livre(pasta, base, extensao, parar);
  if (!livre) return std::unexpected(ErroEscrita{montar_caminho(pasta, base, "", extensao), livre.error()});
  auto temporario = ArquivoTemporario::criar(pasta);
  if (!temporario) return std::unexpected(ErroEscrita{std::move(*livre), temporario.error()});
  if (auto gravado = temporario->gravar(bytes); !gravado)
    return std::unexpected(ErroEscrita{std::move(*livre), gravado.error()});
  return publicar_livre(*temporario, std::move(*livre), pasta, base, extensao, antes_de_publicar, parar);
}

}  // namespace nucleo
