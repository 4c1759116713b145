/*
 * Splits paths into components, compares and hashes them, repairs UTF-8 in text and paths, formats
 * errno values, and opens, reads and writes files, retrying calls that EINTR interrupts.
 * cada_componente is the one splitter behind componentes_caminho, mesmo_caminho and hash_caminho,
 * so paths that compare equal also hash alike. The I/O functions return failures as ErroIo values
 * holding an errno code, and ler_arquivo turns allocation failures into ENOMEM.
 */
#include "nucleo/sistema.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

namespace nucleo {

namespace {

// Calls f with each component of the path, as componentes_caminho lists them.
template <typename F>
void cada_componente(const std::filesystem::path& caminho, F&& f) {
  // The views handed to f point into this string, so they are valid only while caminho lives.
  const std::string& s = caminho.native();
  std::size_t i = 0;
  bool algum = false;
  // A leading run of slashes, one or many, gives a single "/" component: "//f" gives ["/", "f"].
  if (!s.empty() && s[0] == '/') {
    f(std::string_view("/"));
    algum = true;
    while (i < s.size() && s[i] == '/') ++i;
  }
  while (i < s.size()) {
    std::size_t fim = s.find('/', i);
    if (fim == std::string::npos) fim = s.size();
    const std::string_view nome(s.data() + i, fim - i);
    // Empty names come from doubled or trailing slashes. A "." is kept only as the first
    // component, so "./a.jpg" gives [".", "a.jpg"] and differs from "a.jpg", while "/f/./a.jpg"
    // gives ["/", "f", "a.jpg"].
    if (!nome.empty() && !(nome == "." && algum)) {
      f(nome);
      algum = true;
    }
    i = fim;
    while (i < s.size() && s[i] == '/') ++i;
  }
}

}  // namespace

std::vector<std::string_view> componentes_caminho(const std::filesystem::path& caminho) {
  std::vector<std::string_view> r;
  cada_componente(caminho, [&r](std::string_view c) { r.push_back(c); });
  return r;
}

bool mesmo_caminho(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Identical bytes are equal without splitting either path.
  if (a.native() == b.native()) return true;
  return componentes_caminho(a) == componentes_caminho(b);
}

std::size_t hash_caminho(const std::filesystem::path& caminho) {
  // FNV-1a over the components, each closed by a byte no name can end
  // with here ('/'), so that ["ab"] and ["a", "b"] differ.
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto somar = [&h](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  // Closing each component with '/' makes "/fa/b.jpg" feed "fa/b.jpg/" after the root while
  // "/f/ab.jpg" feeds "f/ab.jpg/", so the two streams differ.
  cada_componente(caminho, [&](std::string_view c) {
    for (const char ch : c) somar(static_cast<unsigned char>(ch));
    somar('/');
  });
  return static_cast<std::size_t>(h);
}

std::string ErroIo::texto() const {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* msg = strerror_r(codigo, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, codigo);
}

ErroIo ErroIo::de_errno() { return ErroIo{errno}; }

std::string utf8_valido(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    std::size_t len = 0;
    // lo and hi bound only the second byte; they rule out overlong forms (E0, F0), UTF-16
    // surrogates (ED) and code points above U+10FFFF (F4). Lead bytes C0, C1 and F5 to FF leave
    // len at 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // Maximal subpart rule: one U+FFFD for each ill-formed prefix.
    std::size_t ok = 1;
    if (len != 0) {
      // Stops at the end of the input too: "\xF0\x9F\x98" reaches ok 3 of 4 and becomes a single
      // U+FFFD.
      for (; ok < len && i + ok < n; ++ok) {
        const unsigned char d = p[i + ok];
        const unsigned char a = ok == 1 ? lo : 0x80;
        const unsigned char b = ok == 1 ? hi : 0xBF;
        if (d < a || d > b) break;
      }
    }
    if (len != 0 && ok == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // The byte that broke the sequence is not consumed; it is read again as a lead byte, so
      // "\xE2\x82z" gives U+FFFD then "z".
      i += ok;
    }
  }
  return out;
}

std::string texto_caminho(const std::filesystem::path& caminho) { return utf8_valido(caminho.native()); }

namespace {}  // namespace

Descritor::~Descritor() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Aberto, ErroIo> abrir_sem_bloquear(const std::filesystem::path& caminho) {
  Aberto a;
  int fd;
  do {
    fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(ErroIo::de_errno());
  // Owned from here, so every later return closes it.
  a.descritor = Descritor(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ErroIo::de_errno());
  a.regular = S_ISREG(st.st_mode);
  a.pasta = S_ISDIR(st.st_mode);
  if (a.regular) a.tamanho = static_cast<std::uint64_t>(st.st_size);
  return a;
}

std::expected<void, ErroIo> escrever_tudo(int fd, std::span<const std::uint8_t> bytes,
                                          const std::atomic<bool>* parar) {
  std::size_t feito = 0;
  while (feito < bytes.size()) {
    // Checked before each piece, so a write already under way completes; an empty span succeeds
    // even with the flag set.
    if (parar && parar->load(std::memory_order_relaxed)) return std::unexpected(ErroIo{ECANCELED});
    const ssize_t n = ::write(fd, bytes.data() + feito, std::min(bytes.size() - feito, PEDACO_DE_ES));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErroIo::de_errno());
    }
    // A short write only advances feito; the rest goes in the next pass.
    feito += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, ErroIo> ler_arquivo(const std::filesystem::path& caminho,
                                                             std::uint64_t limite) {
  Descritor arq{::open(caminho.c_str(), O_RDONLY | O_CLOEXEC)};
  if (arq.get() < 0) return std::unexpected(ErroIo::de_errno());
  try {
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    // The size only refuses early and preallocates; reading still runs to end of file, so a file
    // whose fstat fails or reports 0 is read anyway.
    if (::fstat(arq.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      if (static_cast<std::uint64_t>(st.st_size) > limite) return std::unexpected(ErroIo{EFBIG});
      bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(arq.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(ErroIo::de_errno());
      }
      if (n == 0) break;
      // A file that grew since its size was taken, or one with no size.
      if (static_cast<std::uint64_t>(n) > limite - bytes.size()) return std::unexpected(ErroIo{EFBIG});
      bytes.insert(bytes.end(), buf, buf + n);
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::unexpected(ErroIo{ENOMEM});
  } catch (const std::length_error&) {
    return std::unexpected(ErroIo{ENOMEM});
  }
}

}  // namespace nucleo
