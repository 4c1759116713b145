// Test support for the model store: a small HTTP/1.1 server on 127.0.0.1,
// environment variables set for one scope, and a scratch folder.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "teste/temporaria.hpp"

namespace restauro::teste {

// The address 127.0.0.1:`porta` (0: any free port, for bind).
inline sockaddr_in endereco_local(std::uint16_t porta = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(porta);
  return a;
}

// A listening socket on 127.0.0.1 with a free port and room for `fila`
// connections not yet accepted; throws when there is none.
inline int escutar_local(std::uint16_t& porta, int fila = 64) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = endereco_local();
  socklen_t n = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, fila) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  porta = ntohs(a.sin_port);
  return fd;
}

// Accepts connections on 127.0.0.1 and hands each to `atender` on a thread of
// its own; on destruction every connection is shut down and every thread
// joined. `atender` must return once its socket is shut down.
class Aceitador {
 public:
  explicit Aceitador(std::function<void(int)> atender) : atender_(std::move(atender)) {
    escuta_ = escutar_local(porta_);
    aceitar_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lk(mu_);
        if (parando_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        if (fd < 0) continue;
        vigiar(fd);
        fios_.emplace_back([this, fd] { atender_(fd); });
      }
    });
  }
  ~Aceitador() {
    {
      std::lock_guard lk(mu_);
      parando_ = true;
      for (int fd : vigiados_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(escuta_, SHUT_RDWR);
    aceitar_.join();
    for (auto& t : fios_) t.join();
    for (int fd : vigiados_) ::close(fd);
    ::close(escuta_);
  }
  Aceitador(const Aceitador&) = delete;
  Aceitador& operator=(const Aceitador&) = delete;

  std::uint16_t porta() const { return porta_; }

  // A socket shut down and closed with the others at the end (false when
  // the end has come already: the caller closes it).
  bool vigiar(int fd) {
    if (parando_) return false;
    vigiados_.push_back(fd);
    return true;
  }
  std::mutex& trava() { return mu_; }
  bool parando() {
    std::lock_guard lk(mu_);
    return parando_;
  }

 private:
  std::function<void(int)> atender_;
  int escuta_ = -1;
  std::uint16_t porta_ = 0;
  std::mutex mu_;
  bool parando_ = false;
  std::vector<int> vigiados_;
  std::thread aceitar_;
  std::vector<std::thread> fios_;
};

// Serves fixed answers by path, one thread per connection, keep-alive.
class ServidorHttp {
 public:
  struct Resposta {
    int status = 200;
    std::shared_ptr<const std::string> corpo = std::make_shared<const std::string>();
    // A Content-Length other than the body's size; the connection is closed
    // (or held, with travar) right after the body.
    std::optional<std::uint64_t> anunciado;
    std::string local;         // Location header (none when empty)
    bool local_vazio = false;  // a Location header with no value
    bool travar = false;       // after the body, send nothing more until the server stops
    bool mudo = false;         // read the request and answer nothing until the server stops
    // When gota is set, the body goes in pieces of gota bytes, one every intervalo.
    std::size_t gota = 0;
    std::chrono::milliseconds intervalo{0};
  };

  ServidorHttp() : aceitador_(std::make_unique<Aceitador>([this](int fd) { atender(fd); })) {}

  ~ServidorHttp() {
    {
      std::lock_guard lk(mu_);
      parando_ = true;
    }
    cv_.notify_all();
    aceitador_.reset();  // shuts every connection down and joins its thread
  }

  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::uint16_t porta() const { return aceitador_->porta(); }
  std::string endereco() const { return fmt::format("http://127.0.0.1:{}", porta()); }

  void rota(const std::string& caminho, Resposta r) {
    std::lock_guard lk(mu_);
    rotas_[caminho] = std::move(r);
  }
  void rota(const std::string& caminho, std::string corpo) {
    Resposta r;
    r.corpo = std::make_shared<const std::string>(std::move(corpo));
    rota(caminho, std::move(r));
  }

  // The paths asked for, in order.
  std::vector<std::string> pedidos() const {
    std::lock_guard lk(mu_);
    return pedidos_;
  }
  void esquecer_pedidos() {
    std::lock_guard lk(mu_);
    pedidos_.clear();
  }

 private:
  static bool enviar(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  void atender(int fd) {
    std::string entrada;
    for (;;) {
      std::size_t fim;
      while ((fim = entrada.find("\r\n\r\n")) == std::string::npos) {
        char b[4096];
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) return;
        entrada.append(b, static_cast<std::size_t>(n));
      }
      const std::string pedido = entrada.substr(0, fim);
      entrada.erase(0, fim + 4);
      const auto a = pedido.find(' ');
      const auto b = pedido.find(' ', a + 1);
      const std::string caminho = pedido.substr(a + 1, b - a - 1);
      Resposta r;
      {
        std::lock_guard lk(mu_);
        pedidos_.push_back(caminho);
        if (auto it = rotas_.find(caminho); it != rotas_.end())
          r = it->second;
        else
          r.status = 404;
      }
      if (r.mudo) {
        esperar_parada(std::chrono::hours(1));
        return;
      }
      std::string cab = fmt::format("HTTP/1.1 {} Resposta\r\nContent-Length: {}\r\n", r.status,
                                    r.anunciado.value_or(r.corpo->size()));
      if (!r.local.empty() || r.local_vazio) cab += fmt::format("Location: {}\r\n", r.local);
      cab += "\r\n";
      if (!enviar(fd, cab.data(), cab.size())) return;
      if (r.gota == 0) {
        if (!enviar(fd, r.corpo->data(), r.corpo->size())) return;
      } else {
        for (std::size_t i = 0; i < r.corpo->size(); i += r.gota) {
          if (!enviar(fd, r.corpo->data() + i, std::min(r.gota, r.corpo->size() - i))) return;
          if (esperar_parada(r.intervalo)) return;
        }
      }
      if (r.travar) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [this] { return parando_; });
        return;
      }
      if (r.anunciado) {
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
    }
  }

  // Sleeps for up to `quanto`; true when the server is stopping.
  bool esperar_parada(std::chrono::milliseconds quanto) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, quanto, [this] { return parando_; });
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool parando_ = false;
  std::map<std::string, Resposta> rotas_;
  std::vector<std::string> pedidos_;
  std::unique_ptr<Aceitador> aceitador_;  // last: built once the rest is
};

// A port on 127.0.0.1 whose connections never complete: it listens with no
// room in its queue, which a few connections of its own fill, so the
// system drops every later attempt to connect.
class PortaLotada {
 public:
  PortaLotada() {
    escuta_ = escutar_local(porta_, 0);
    sockaddr_in a = endereco_local(porta_);
    for (int i = 0; i < 3; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      enchimento_.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~PortaLotada() {
    for (int c : enchimento_) ::close(c);
    ::close(escuta_);
  }
  PortaLotada(const PortaLotada&) = delete;
  PortaLotada& operator=(const PortaLotada&) = delete;
  std::string endereco() const { return fmt::format("http://127.0.0.1:{}", porta_); }

 private:
  int escuta_ = -1;
  std::uint16_t porta_ = 0;
  std::vector<int> enchimento_;
};

// Sends `saudacao` to every connection at once, then reads and drops what
// comes until the other side closes or the server stops: with an empty
// greeting, a server that never says a word.
class ServidorCru {
 public:
  explicit ServidorCru(std::string saudacao)
      : saudacao_(std::move(saudacao)), aceitador_([this](int fd) {
          std::size_t feito = 0;
          while (feito < saudacao_.size()) {
            const ssize_t w = ::send(fd, saudacao_.data() + feito, saudacao_.size() - feito, MSG_NOSIGNAL);
            if (w <= 0) return;
            feito += static_cast<std::size_t>(w);
          }
          char b[4096];
          while (::recv(fd, b, sizeof b, 0) > 0) {
          }
        }) {}
  std::uint16_t porta() const { return aceitador_.porta(); }

 private:
  std::string saudacao_;
  Aceitador aceitador_;
};

// An HTTP proxy on 127.0.0.1 that knows only CONNECT, to ports of
// 127.0.0.1: it answers "200 Connection established" and then relays bytes
// both ways until one side closes or the proxy stops.
class ProxyConnect {
 public:
  ProxyConnect() : aceitador_([this](int cliente) { atender(cliente); }) {}
  std::string endereco() const { return fmt::format("http://127.0.0.1:{}", aceitador_.porta()); }
  // The CONNECT requests received ("host:port"), in order.
  std::vector<std::string> pedidos() {
    std::lock_guard lk(aceitador_.trava());
    return pedidos_;
  }

 private:
  void atender(int cliente) {
    std::string entrada;
    while (entrada.find("\r\n\r\n") == std::string::npos) {
      char b[1024];
      const ssize_t n = ::recv(cliente, b, sizeof b, 0);
      if (n <= 0) return;
      entrada.append(b, static_cast<std::size_t>(n));
    }
    const auto fim = entrada.find("\r\n\r\n");
    std::string resto = entrada.substr(fim + 4);
    const auto sp = entrada.find(' ');
    const std::string alvo = entrada.substr(sp + 1, entrada.find(' ', sp + 1) - sp - 1);
    {
      std::lock_guard lk(aceitador_.trava());
      pedidos_.push_back(alvo);
    }
    const auto dois_pontos = alvo.rfind(':');
    if (!entrada.starts_with("CONNECT ") || alvo.substr(0, dois_pontos) != "127.0.0.1") {
      const std::string nao = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
      ::send(cliente, nao.data(), nao.size(), MSG_NOSIGNAL);
      return;
    }
    const int servidor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
      std::lock_guard lk(aceitador_.trava());
      if (!aceitador_.vigiar(servidor)) {
        ::close(servidor);
        return;
      }
    }
    sockaddr_in a = endereco_local(static_cast<std::uint16_t>(std::stoi(alvo.substr(dois_pontos + 1))));
    if (::connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      const std::string falha = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      ::send(cliente, falha.data(), falha.size(), MSG_NOSIGNAL);
      return;
    }
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (::send(cliente, ok.data(), ok.size(), MSG_NOSIGNAL) <= 0) return;
    if (!resto.empty() && ::send(servidor, resto.data(), resto.size(), MSG_NOSIGNAL) <= 0) return;
    pollfd pf[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
    for (;;) {
      const int prontos = ::poll(pf, 2, 100);
      if (prontos < 0 || aceitador_.parando()) return;
      for (int i = 0; i < 2; ++i) {
        if (pf[i].revents == 0) continue;
        char b[16384];
        const ssize_t n = ::recv(pf[i].fd, b, sizeof b, 0);
        if (n <= 0) {
          ::shutdown(pf[1 - i].fd, SHUT_WR);
          return;
        }
        if (::send(pf[1 - i].fd, b, static_cast<std::size_t>(n), MSG_NOSIGNAL) <= 0) return;
      }
    }
  }

  std::vector<std::string> pedidos_;
  Aceitador aceitador_;  // last: its threads stop before the rest goes
};

// HTTPS on 127.0.0.1 with a certificate of its own for that address, made
// when it starts (a client trusts it only when told to: see
// certificado_pem). Answers every request from `responder`, one per
// connection.
class ServidorTls {
 public:
  struct Resposta {
    int status = 200;
    std::string corpo;
  };

  explicit ServidorTls(std::function<Resposta(const std::string& caminho)> responder)
      : responder_(std::move(responder)) {
    chave_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, chave_);
    X509_NAME* nome = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert_, nome);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
    for (const auto& [nid, valor] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert_, chave_, EVP_sha256());
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert_);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(b, &dados);
    pem_.assign(dados, static_cast<std::size_t>(n));
    BIO_free(b);
    ssl_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ssl_, cert_);
    SSL_CTX_use_PrivateKey(ssl_, chave_);
    aceitador_ = std::make_unique<Aceitador>([this](int fd) { atender(fd); });
  }
  ~ServidorTls() {
    aceitador_.reset();  // its threads first
    SSL_CTX_free(ssl_);
    X509_free(cert_);
    EVP_PKEY_free(chave_);
  }
  ServidorTls(const ServidorTls&) = delete;
  ServidorTls& operator=(const ServidorTls&) = delete;

  std::uint16_t porta() const { return aceitador_->porta(); }
  // The certificate, as a PEM file of trusted roots would hold it.
  const std::string& certificado_pem() const { return pem_; }

 private:
  void atender(int fd) {
    SSL* s = SSL_new(ssl_);
    SSL_set_fd(s, fd);
    std::string entrada;
    if (SSL_accept(s) == 1) {
      char b[4096];
      while (entrada.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(s, b, sizeof b);
        if (n <= 0) break;
        entrada.append(b, static_cast<std::size_t>(n));
      }
    }
    if (entrada.find("\r\n\r\n") != std::string::npos) {
      const auto a = entrada.find(' ');
      const Resposta r = responder_(entrada.substr(a + 1, entrada.find(' ', a + 1) - a - 1));
      const std::string saida = fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                            r.status, r.corpo.size(), r.corpo);
      SSL_write(s, saida.data(), static_cast<int>(saida.size()));
      SSL_shutdown(s);
    }
    SSL_free(s);
    ::shutdown(fd, SHUT_RDWR);
  }

  std::function<Resposta(const std::string&)> responder_;
  EVP_PKEY* chave_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ssl_ = nullptr;
  std::string pem_;
  std::unique_ptr<Aceitador> aceitador_;
};

// Gives this process a mount namespace of its own, in which mounts change
// nothing outside it. False when the system does not allow it (not root).
inline bool isolar_montagens() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Mounts the file `origem` over `alvo`; after isolar_montagens only this
// process sees it.
inline bool montar_sobre(const std::filesystem::path& origem, const std::filesystem::path& alvo) {
  return ::mount(origem.c_str(), alvo.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Why a child process could not mount files over the system's own in a
// mount namespace of its own ("" when it can): tried in a child at once.
inline std::string sem_montagens_privadas() {
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) ::_exit(isolar_montagens() && montar_sobre("/dev/null", "/dev/null") ? 0 : 1);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? "" : "no private mount namespace here (it takes root)";
}

// A name server on port 53 of a loopback address that takes every question
// and never answers (UDP; a port closed instead would fail the question at
// once). Binding port 53 takes root; ok() says whether it is there.
class ServidorNomesMudo {
 public:
  ServidorNomesMudo() {
    for (int i = 1; i < 50 && fd_ < 0; ++i) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(53);
      endereco_ = fmt::format("127.53.{}.{}", ::getpid() % 200 + 1, i);
      ::inet_pton(AF_INET, endereco_.c_str(), &a.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        fd_ = fd;
      else
        ::close(fd);
    }
  }
  ~ServidorNomesMudo() {
    if (fd_ >= 0) ::close(fd_);
  }
  ServidorNomesMudo(const ServidorNomesMudo&) = delete;
  ServidorNomesMudo& operator=(const ServidorNomesMudo&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& endereco() const { return endereco_; }

 private:
  int fd_ = -1;
  std::string endereco_;
};

// A port on 127.0.0.1 where nothing listens (taken and released at once).
inline std::uint16_t porta_fechada() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = endereco_local();
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// An environment variable set (or unset) for one scope.
class Ambiente {
 public:
  Ambiente(const char* nome, std::optional<std::string> valor) : nome_(nome) {
    if (const char* v = std::getenv(nome)) antes_ = v;
    definir(valor);
  }
  ~Ambiente() { definir(antes_); }
  Ambiente(const Ambiente&) = delete;
  Ambiente& operator=(const Ambiente&) = delete;

 private:
  void definir(const std::optional<std::string>& v) {
    if (v)
      ::setenv(nome_, v->c_str(), 1);
    else
      ::unsetenv(nome_);
  }
  const char* nome_;
  std::optional<std::string> antes_;
};

// A fresh folder, deleted with everything in it at the end of the scope.
class PastaTemporaria : public nucleo::teste::Temporaria {
 public:
  PastaTemporaria() : Temporaria("ormelle") {}
};

// Lower-case hex SHA-256 of a text.
inline std::string sha256(std::string_view s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  std::string r;
  for (unsigned i = 0; i < n; ++i) r += fmt::format("{:02x}", d[i]);
  return r;
}

// n pseudo-random bytes, the same for the same seed.
inline std::string bytes_quaisquer(std::size_t n, unsigned semente) {
  std::mt19937 g(semente);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

}  // namespace restauro::teste
