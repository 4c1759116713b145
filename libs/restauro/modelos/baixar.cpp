#include "restauro/modelos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "nucleo/abortar.hpp"
#include "nucleo/digest.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/modelos/interno.hpp"

namespace restauro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Download

namespace {

using interno::pasta_do_modelo;

// The body is read in chunks of this many bytes (fewer at its end). libcurl
// hands it over in pieces of at most 16 KiB, which are gathered into chunks.
constexpr std::size_t PEDACO = 1 << 20;

struct FimCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FimUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string frase_arquivo(std::string_view id, std::string_view arquivo, std::string_view erro) {
  return nucleo::frase(id, {{"arquivo", std::string(arquivo)}, {"erro", std::string(erro)}});
}

// KAVRIN_MODELOS_URL when set and valid text.
std::optional<std::string> base_do_ambiente() {
  if (const char* v = std::getenv("KAVRIN_MODELOS_URL")) {
    const std::string_view t(v);
    if (nucleo::utf8_valido(t) == t) return std::string(t);
  }
  return std::nullopt;
}

// The host (with its port, when the address has one) of an address; empty
// when it has none or does not parse.
std::string host_de(const std::string& endereco) {
  std::unique_ptr<CURLU, FimUrl> url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, endereco.c_str(), 0) != CURLUE_OK) return {};
  std::string r;
  char* parte = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &parte, 0) == CURLUE_OK) {
    r = parte;
    curl_free(parte);
  }
  if (!r.empty() && curl_url_get(url.get(), CURLUPART_PORT, &parte, 0) == CURLUE_OK) {
    r += ":" + std::string(parte);
    curl_free(parte);
  }
  return r;
}

// A host reserved for examples: the build's placeholder, which no server answers.
bool host_de_exemplo(std::string_view host) {
  if (const auto dois_pontos = host.rfind(':'); dois_pontos != std::string_view::npos && host.front() != '[')
    host = host.substr(0, dois_pontos);
  std::string h(host);
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string_view dominio : {"example.com", "example.net", "example.org"})
    if (h == dominio || h.ends_with("." + std::string(dominio))) return true;
  return h == "example" || h == "invalid" || h.ends_with(".example") || h.ends_with(".invalid");
}

// The base read now: KAVRIN_MODELOS_URL when set and valid text, else the
// catalogue's, without trailing slashes.
std::string base_agora(const Catalogo& catalogo) {
  std::string base = base_do_ambiente().value_or(catalogo.base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// All of `n` bytes at `dados` to `fd`: 0, or the system's error.
int escrever_tudo(int fd, const char* dados, std::size_t n) {
  const auto feito = nucleo::escrever_tudo(fd, {reinterpret_cast<const std::uint8_t*>(dados), n});
  return feito ? 0 : feito.error().codigo;
}

std::string hex(const unsigned char* d, unsigned n) {
  static constexpr char digitos[] = "0123456789abcdef";
  std::string r(2 * n, '0');
  for (unsigned i = 0; i < n; ++i) {
    r[2 * i] = digitos[d[i] >> 4];
    r[2 * i + 1] = digitos[d[i] & 15];
  }
  return r;
}

// The longest wait for the network, the disk or another download before
// the cancel flag and the deadlines are looked at again.
constexpr std::chrono::milliseconds ESPERA_MAXIMA{50};
// After a cancel, how long the call waits for the partial file to be
// deleted before it leaves that to the thread that writes it.
constexpr std::chrono::milliseconds ESPERA_APOS_CANCELAR{100};
// A chunk goes to the disk in writes of this size, so that a cancel is not
// held up by a slow disk for more than one of them.
constexpr std::size_t ESCRITA = 16 << 10;

// The model folder a download works in, opened and locked (see
// travar_pasta). Every file of the model is created, renamed and deleted
// relative to it, so a folder removed and made again meanwhile is never
// touched; whoever holds a copy holds the lock.
using PastaTravada = std::shared_ptr<const nucleo::Descritor>;

// Hashes and writes the chunks of one file on two threads of its own, one
// feeding the running digest and one writing the partial file, while the
// calling thread receives the next chunks. On a fast link receiving, hashing
// and writing each take about as long as the whole transfer may, so none of
// them can wait for another. Both threads take every chunk in order; a
// chunk's buffer is filled again only once both are done with it. After a
// failed write nothing more is written; after abandonar() nothing more is
// hashed or written.
//
// The writing thread owns the partial file: it writes it, flushes and
// closes it (concluir), or closes and deletes it (abandonar), and holds the
// model's lock until then. A disk that holds a write or a flush (a share
// that stops answering) holds only that thread: it is never joined, and
// every wait for it gives up when the cancel flag is set.
class Esteira {
 public:
  // Takes fd when it returns; a failure to start the threads throws and
  // leaves fd to the caller.
  Esteira(int fd, PastaTravada pasta, std::string nome, EVP_MD_CTX* sha) : c_(std::make_shared<Comum>()) {
    for (auto& v : c_->vagas) v = std::make_unique<char[]>(PEDACO);
    c_->pasta = std::move(pasta);
    c_->nome = std::move(nome);
    digerir_ = std::thread([c = c_.get(), sha] {
      c->trabalhar(c->digeridos, [sha](const char* d, std::size_t n) {
        EVP_DigestUpdate(sha, d, n);
        return 0;
      });
    });
    try {
      c_->fd = fd;
      std::thread([c = c_] { gravar(*c); }).detach();
    } catch (...) {
      c_->fd = -1;
      abandonar();
      digerir_.join();
      throw;
    }
  }

  // A file neither concluded nor abandoned is abandoned; the hashing thread
  // ends at once, the writing one when the disk lets it.
  ~Esteira() {
    abandonar();
    digerir_.join();
  }

  Esteira(const Esteira&) = delete;
  Esteira& operator=(const Esteira&) = delete;

  // The buffer (PEDACO bytes) for the next chunk, once both threads are done
  // with what it held; null when a write has failed or when parar is set
  // while it waits.
  char* vaga(const std::atomic<bool>& parar) {
    std::unique_lock lk(c_->mu);
    while (!c_->cv.wait_for(lk, ESPERA_MAXIMA, [this] {
      return c_->falha != 0 || c_->entregues < std::min(c_->digeridos, c_->gravados) + VAGAS;
    }))
      if (parar.load(std::memory_order_relaxed)) return nullptr;
    return c_->falha != 0 ? nullptr : c_->vagas[c_->entregues % VAGAS].get();
  }

  // Hands over the first n bytes of the buffer vaga() gave.
  void entregar(std::size_t n) {
    {
      std::lock_guard lk(c_->mu);
      c_->tamanhos[c_->entregues % VAGAS] = n;
      ++c_->entregues;
    }
    c_->cv.notify_all();
  }

  // The oldest chunk handed over and not yet asked about: 0 once it is hashed
  // and written, the errno of its failed write, or nothing while it is still
  // under way (when not waiting for it, or when parar is set while waiting).
  std::optional<int> terminado(bool esperar, const std::atomic<bool>& parar) {
    std::unique_lock lk(c_->mu);
    const std::uint64_t i = c_->perguntados;
    const auto pronto = [&] {
      return (c_->digeridos > i && c_->gravados > i) || (c_->falha != 0 && c_->gravados == i);
    };
    if (esperar) {
      while (!c_->cv.wait_for(lk, ESPERA_MAXIMA, pronto))
        if (parar.load(std::memory_order_relaxed)) return std::nullopt;
    } else if (!pronto()) {
      return std::nullopt;
    }
    if (c_->gravados == i) return c_->falha;
    ++c_->perguntados;
    return 0;
  }

  // Every chunk is handed over and written: the file is flushed and closed.
  // 0, the errno of the flush or of the close, or nothing when parar is set
  // first (the file is then the writing thread's to finish).
  std::optional<int> concluir(const std::atomic<bool>& parar) {
    std::unique_lock lk(c_->mu);
    c_->fim = true;
    if (c_->destino == Destino::nenhum) c_->destino = Destino::concluir;
    c_->cv.notify_all();
    while (!c_->cv.wait_for(lk, ESPERA_MAXIMA, [this] { return c_->fechado; }))
      if (parar.load(std::memory_order_relaxed)) return std::nullopt;
    return c_->erro_fechar;
  }

  // The partial file goes: the chunks not yet written are dropped, and the
  // writing thread deletes the file once its call under way returns (or
  // this call does, when that thread is done already).
  void abandonar() {
    bool apagar = false;
    {
      std::lock_guard lk(c_->mu);
      c_->fim = true;
      c_->descartado = true;
      if (c_->destino != Destino::apagar && c_->destino != Destino::manter) {
        c_->destino = Destino::apagar;
        apagar = c_->acabou;
      }
    }
    c_->cv.notify_all();
    if (apagar) ::unlinkat(c_->pasta->get(), c_->nome.c_str(), 0);
  }

  // Waits until the writing thread is done with the file, for at most
  // `ate`, or until parar (when given) is set: false when it gave up.
  bool esperar_o_disco(const std::atomic<bool>* parar,
                       std::chrono::milliseconds ate = std::chrono::milliseconds::max()) {
    const auto agora = std::chrono::steady_clock::now();
    const auto fim = ate >= std::chrono::hours(24) ? std::chrono::steady_clock::time_point::max() : agora + ate;
    std::unique_lock lk(c_->mu);
    while (!c_->cv.wait_for(lk, ESPERA_MAXIMA, [this] { return c_->acabou; }))
      if ((parar && parar->load(std::memory_order_relaxed)) || std::chrono::steady_clock::now() >= fim) return false;
    return true;
  }

  // The file has taken its final name: it stays, and nothing is deleted.
  void instalado() {
    std::lock_guard lk(c_->mu);
    c_->destino = Destino::manter;
  }

 private:
  static constexpr std::uint64_t VAGAS = 4;

  // What becomes of the partial file: not decided yet; flushed and closed;
  // deleted; kept under the final name it has taken.
  enum class Destino { nenhum, concluir, apagar, manter };

  // What the calling thread and the two threads share; the writing thread
  // keeps it alive until it is done.
  struct Comum {
    std::array<std::unique_ptr<char[]>, VAGAS> vagas;
    std::mutex mu;
    std::condition_variable cv;
    std::array<std::size_t, VAGAS> tamanhos{};
    std::uint64_t entregues = 0;
    std::uint64_t digeridos = 0;
    std::uint64_t gravados = 0;  // at a failed write, the index of that chunk
    std::uint64_t perguntados = 0;
    int falha = 0;  // errno of the failed write
    bool fim = false;
    bool descartado = false;
    Destino destino = Destino::nenhum;
    bool fechado = false;  // flushed and closed (concluir)
    int erro_fechar = 0;
    bool acabou = false;  // the writing thread is done with the file
    // The writing thread's own.
    int fd = -1;
    PastaTravada pasta;
    std::string nome;

    // Applies fazer to every chunk handed over, in order, counting them in
    // feitos; a non-zero result (an errno) ends the work there.
    template <class F>
    void trabalhar(std::uint64_t& feitos, F fazer) {
      std::unique_lock lk(mu);
      for (;;) {
        cv.wait(lk, [&] { return fim || descartado || feitos < entregues; });
        if (feitos == entregues || descartado) return;
        const char* dados = vagas[feitos % VAGAS].get();
        const std::size_t n = tamanhos[feitos % VAGAS];
        lk.unlock();
        const int erro = fazer(dados, n);
        lk.lock();
        if (erro != 0)
          falha = erro;
        else
          ++feitos;
        cv.notify_all();
        if (erro != 0) return;
      }
    }

    bool descartando() {
      std::lock_guard lk(mu);
      return descartado;
    }
  };

  // The writing thread.
  static void gravar(Comum& c) {
    c.trabalhar(c.gravados, [&c](const char* d, std::size_t n) {
      for (std::size_t feito = 0; feito < n && !c.descartando(); feito += ESCRITA)
        if (const int erro = escrever_tudo(c.fd, d + feito, std::min(ESCRITA, n - feito))) return erro;
      return 0;
    });
    std::unique_lock lk(c.mu);
    c.cv.wait(lk, [&c] { return c.destino != Destino::nenhum; });
    if (c.destino == Destino::concluir) {
      lk.unlock();
      int erro = ::fsync(c.fd) == 0 ? 0 : errno;
      if (::close(std::exchange(c.fd, -1)) != 0 && erro == 0) erro = errno;
      lk.lock();
      c.fechado = true;
      c.erro_fechar = erro;
    }
    if (c.destino == Destino::apagar) {
      lk.unlock();
      if (c.fd >= 0) ::close(std::exchange(c.fd, -1));
      ::unlinkat(c.pasta->get(), c.nome.c_str(), 0);
      lk.lock();
    }
    c.acabou = true;
    c.cv.notify_all();
  }

  std::shared_ptr<Comum> c_;
  std::thread digerir_;
};

// Why the transfer of one file stopped, when one of our callbacks stopped it.
enum class Parada { nenhuma, status, criar, cancelado, limite, gravar, prazo, cabecalho };

// While bytes arrive, what has come is handed on and reported at least this
// often, whatever the size of the chunk being filled.
constexpr std::chrono::milliseconds ENTREGA_PARCIAL{100};

// What the callbacks share during one call; the per-file part is reset for
// every file.
struct Transferencia {
  const std::atomic<bool>* parar = nullptr;
  const ProgressoBytes* progresso = nullptr;
  std::uint64_t total = 0;
  std::uint64_t concluidos = 0;  // bytes of files finished in this call
  Prazos prazos;
  CURL* cliente = nullptr;

  // The file being fetched, in the locked model folder.
  PastaTravada pasta;
  std::string nome_parcial;
  fs::path parcial;          // its path, for messages
  std::uint64_t limite = 0;  // its bytes + 1
  std::uint64_t recebidos = 0;
  std::uint64_t gravados = 0;  // bytes hashed, written and reported
  nucleo::ContextoDigest sha;
  std::unique_ptr<Esteira> esteira;
  char* vaga = nullptr;                            // the chunk being read
  std::size_t cheio = 0;                           // its bytes so far
  std::deque<std::size_t> a_relatar;               // sizes of the chunks handed over and not yet reported
  bool redireciona = false;                        // that answer names a Location
  bool corpo = false;                              // the final answer's headers are in and the partial file is open
  std::chrono::steady_clock::time_point ultimo;    // when the body last brought bytes (or began)
  std::chrono::steady_clock::time_point pedido;    // when the request was started
  std::chrono::steady_clock::time_point entregue;  // when the last chunk was handed on
  Parada parada = Parada::nenhuma;
  std::string erro;

  Transferencia() = default;
  Transferencia(const Transferencia&) = delete;
  Transferencia& operator=(const Transferencia&) = delete;
  ~Transferencia() { esteira.reset(); }

  void novo_arquivo(PastaTravada pasta_travada, std::string nome, fs::path caminho, std::uint64_t bytes) {
    pasta = std::move(pasta_travada);
    nome_parcial = std::move(nome);
    parcial = std::move(caminho);
    limite = bytes + 1;
    recebidos = 0;
    gravados = 0;
    vaga = nullptr;
    cheio = 0;
    a_relatar.clear();
    redireciona = false;
    corpo = false;
    parada = Parada::nenhuma;
    erro.clear();
    pedido = std::chrono::steady_clock::now();
  }

  bool cancelado() const { return parar->load(std::memory_order_relaxed); }

  // The status of the answer being read, as libcurl has it (0 before the
  // server's first status line: a proxy's reply to CONNECT does not count).
  long codigo_da_resposta() const {
    long codigo = 0;
    curl_easy_getinfo(cliente, CURLINFO_RESPONSE_CODE, &codigo);
    return codigo;
  }

  // The headers of the final answer are in: check the status and open the
  // partial file.
  bool comecar_corpo() {
    // A redirect that was not followed (one without a Location) is an
    // answer of its own, not the file.
    const long codigo = codigo_da_resposta();
    if (codigo >= 300) {
      parada = Parada::status;
      erro = fmt::format("http status: {}", codigo);
      return false;
    }
    const int fd = ::openat(pasta->get(), nome_parcial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      parada = Parada::criar;
      erro = frase_arquivo("erro-gravar-modelo", nucleo::texto_caminho(parcial), nucleo::ErroIo::de_errno().texto());
      return false;
    }
    // Only a lack of memory makes these fail, and so does the start of the
    // threads: the file is not started. This runs inside libcurl's
    // callback: nothing may be thrown through it.
    int sem_esteira = 0;
    sha = nucleo::novo_digest();
    if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) {
      sem_esteira = ENOMEM;
    } else {
      try {
        esteira = std::make_unique<Esteira>(fd, pasta, nome_parcial, sha.get());
      } catch (const std::system_error& e) {
        sem_esteira = e.code().value();
      } catch (const std::bad_alloc&) {
        sem_esteira = ENOMEM;
      }
    }
    if (sem_esteira != 0) {
      ::close(fd);
      ::unlinkat(pasta->get(), nome_parcial.c_str(), 0);
      parada = Parada::criar;
      erro = frase_arquivo("erro-gravar-modelo", nucleo::texto_caminho(parcial), nucleo::ErroIo{sem_esteira}.texto());
      return false;
    }
    corpo = true;
    ultimo = std::chrono::steady_clock::now();
    entregue = ultimo;
    return true;
  }

  // Hands the chunk being read to the esteira.
  void entregar() {
    entregue = std::chrono::steady_clock::now();
    if (cheio == 0) return;
    esteira->entregar(cheio);
    a_relatar.push_back(cheio);
    vaga = nullptr;
    cheio = 0;
  }

  // Reports, in order, every chunk the esteira has finished (every chunk
  // handed over, when esperar), looking at the flag after each as the next
  // read would. Chunks are reported after the reads that follow them, so a
  // failed write or a cancel asked for while one is reported outranks what
  // those later reads met. False when the call ends: a write failed or the
  // flag is set.
  bool relatar(bool esperar) {
    while (!a_relatar.empty()) {
      const auto r = esteira->terminado(esperar, *parar);
      if (!r) {
        if (!esperar) return true;
        parada = Parada::cancelado;  // while the disk was still busy
        return false;
      }
      if (*r != 0) {
        parada = Parada::gravar;
        erro = nucleo::ErroIo{*r}.texto();
        return false;
      }
      gravados += a_relatar.front();
      a_relatar.pop_front();
      if (*progresso) (*progresso)(concluidos + gravados, total);
      if (cancelado()) {
        parada = Parada::cancelado;
        return false;
      }
    }
    return true;
  }

  // Before the read of a new chunk.
  bool novo_pedaco() {
    if (!relatar(false)) return false;
    if (cancelado()) {
      parada = Parada::cancelado;
      return false;
    }
    const auto antes = std::chrono::steady_clock::now();
    vaga = esteira->vaga(*parar);
    // Time spent waiting for the disk is no silence of the server.
    if (const auto agora = std::chrono::steady_clock::now(); agora - antes >= ESPERA_MAXIMA) ultimo = agora;
    if (vaga) return true;
    if (cancelado()) {
      parada = Parada::cancelado;
      return false;
    }
    relatar(true);  // a write failed: the chunks before it are still reported
    return false;
  }

  // The transfer is over: the chunks read so far go through the esteira and
  // are reported, then the end of a whole body counts as one more read.
  void terminar(bool inteiro) {
    if (parada == Parada::cancelado || parada == Parada::gravar) return;
    entregar();
    if (!relatar(true)) return;
    if (inteiro && parada == Parada::nenhuma) {
      if (cancelado()) {
        parada = Parada::cancelado;
      } else if (recebidos == limite) {
        parada = Parada::limite;
        erro = texto_limite();
      }
    }
  }

  std::string texto_limite() const { return fmt::format("the body is larger than {} bytes", limite - 1); }

  // The partial file goes (the chunks not yet written with it). After a
  // failure the call waits for the disk to let it go, unless it is
  // cancelled meanwhile; after a cancel it waits only a moment: the thread
  // that writes the file deletes it once the disk answers.
  void descartar() {
    if (!esteira) return;
    esteira->abandonar();
    if (cancelado())
      esteira->esperar_o_disco(nullptr, ESPERA_APOS_CANCELAR);
    else
      esteira->esperar_o_disco(parar);
    esteira.reset();
  }
};

bool comeca_sem_caixa(std::string_view linha, std::string_view prefixo) {
  if (linha.size() < prefixo.size()) return false;
  for (std::size_t i = 0; i < prefixo.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(linha[i])) != prefixo[i]) return false;
  return true;
}

std::size_t ao_cabecalho(char* dados, std::size_t tam, std::size_t n, void* p) {
  auto& t = *static_cast<Transferencia*>(p);
  const std::size_t len = tam * n;
  const std::string_view linha(dados, len);
  if (t.corpo) return len;  // trailers
  if (linha.starts_with("HTTP/")) {
    t.redireciona = false;
  } else if (comeca_sem_caixa(linha, "location:")) {
    // libcurl follows no Location without a value.
    t.redireciona = linha.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
  } else if (linha == "\r\n" || linha == "\n") {
    // End of one answer's headers; its status is the one libcurl read.
    // Interim answers (100 Continue, 103 Early Hints) and redirects the
    // client follows carry no body of ours, and an answer libcurl gives no
    // status to is not the server's (a proxy's reply to CONNECT, should one
    // ever come through).
    const long codigo = t.codigo_da_resposta();
    if (codigo == 0 || codigo / 100 == 1) return len;
    if (codigo / 100 == 3 && t.redireciona) return len;
    if (!t.comecar_corpo()) return 0;
  }
  return len;
}

std::size_t ao_corpo(char* dados, std::size_t tam, std::size_t n, void* p) {
  auto& t = *static_cast<Transferencia*>(p);
  const std::size_t len = tam * n;
  if (!t.corpo && !t.comecar_corpo()) return 0;
  if (len > 0) t.ultimo = std::chrono::steady_clock::now();
  std::size_t usados = 0;
  while (usados < len) {
    if (t.cheio == 0 && !t.novo_pedaco()) return 0;
    if (t.recebidos == t.limite) {
      t.parada = Parada::limite;
      t.erro = t.texto_limite();
      return 0;
    }
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>({len - usados, PEDACO - t.cheio, t.limite - t.recebidos}));
    std::memcpy(t.vaga + t.cheio, dados + usados, k);
    usados += k;
    t.cheio += k;
    t.recebidos += k;
    if (t.cheio == PEDACO) t.entregar();
  }
  return len;
}

// Runs whenever libcurl looks at the transfer, and at least every
// ESPERA_MAXIMA besides (see esperar_transferencia), bytes or none: a
// cancel ends the transfer in every state, the deadlines are kept, and a
// chunk still being filled is handed on so that its bytes are reported.
int ao_andamento(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transferencia*>(p);
  if (t.parada != Parada::nenhuma) return 1;
  const auto agora = std::chrono::steady_clock::now();
  if (!t.corpo) {
    // Connecting, or waiting for the answer's headers.
    if (t.cancelado()) {
      t.parada = Parada::cancelado;
      return 1;
    }
    if (agora - t.pedido > t.prazos.cabecalho) {
      t.parada = Parada::cabecalho;
      t.erro = fmt::format("no answer within {} ms", t.prazos.cabecalho.count());
      return 1;
    }
    return 0;
  }
  // The body may take as long as it needs while bytes keep coming.
  if (agora - t.ultimo > t.prazos.corpo) {
    t.parada = Parada::prazo;
    t.erro = fmt::format("the body did not arrive within {} ms", t.prazos.corpo.count());
    return 1;
  }
  if (t.cheio > 0 && agora - t.entregue >= ENTREGA_PARCIAL) t.entregar();
  // Reports what is written by now, and looks at the flag even when
  // nothing is.
  if (!t.relatar(false)) return 1;
  if (t.cancelado()) {
    t.parada = Parada::cancelado;
    return 1;
  }
  return 0;
}

void iniciar_curl() {
  static std::once_flag uma;
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl opens its connections without close-on-exec.
curl_socket_t abrir_conexao(void*, curlsocktype, curl_sockaddr* a) {
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

// One client for every file of the call; null when libcurl has no memory
// for one.
std::unique_ptr<CURL, FimCurl> novo_cliente(Transferencia& t, char* erro) {
  iniciar_curl();
  std::unique_ptr<CURL, FimCurl> h(curl_easy_init());
  if (!h) return h;
  CURL* c = h.get();
  t.cliente = c;
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, abrir_conexao);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.prazos.conectar.count()));
  // A transfer that ends while a name is still being resolved does not wait
  // for the resolver's thread (getaddrinfo cannot be interrupted); the thread
  // ends by itself later. Without this a cancel or a deadline waits for the
  // name server's own timeout.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  // Behind a proxy, the proxy's answer to CONNECT is not the server's: its
  // headers never reach ao_cabecalho.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // A redirect loop must end; libcurl would follow it for ever.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(PEDACO));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ao_cabecalho);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ao_corpo);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ao_andamento);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  return h;
}

struct FimMulti {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// The descriptors of this process (but the one that lists them).
std::set<int> descritores() {
  std::set<int> r;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(d)) r.insert(std::atoi(e->d_name));
    ::closedir(d);
  }
  return r;
}

// A multi handle. libcurl makes the socket pair that wakes it without
// close-on-exec, so that a program started meanwhile (the desktop's file
// manager) would keep it: the sockets that appear while it is made get the
// flag here.
std::unique_ptr<CURLM, FimMulti> novo_multi() {
  const std::set<int> antes = descritores();
  std::unique_ptr<CURLM, FimMulti> m(curl_multi_init());
  for (const int fd : descritores()) {
    struct stat st {};
    if (antes.contains(fd) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (const int f = ::fcntl(fd, F_GETFD); f >= 0 && (f & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, f | FD_CLOEXEC);
  }
  return m;
}

// Runs the transfer of `cliente` to its end. libcurl may wait up to a
// second for a quiet connection before it calls back, so the wait here is
// cut into short slices, and between them the same checks as the
// transfer-info callback run: a cancel or a deadline then ends the
// transfer as the callback would.
CURLcode esperar_transferencia(CURLM* multi, CURL* cliente, Transferencia& t) {
  if (curl_multi_add_handle(multi, cliente) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode rc = CURLE_OK;
  for (;;) {
    int correndo = 0;
    if (curl_multi_perform(multi, &correndo) != CURLM_OK) {
      rc = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (correndo == 0) {
      int fila = 0;
      rc = CURLE_RECV_ERROR;
      while (CURLMsg* m = curl_multi_info_read(multi, &fila))
        if (m->msg == CURLMSG_DONE && m->easy_handle == cliente) rc = m->data.result;
      break;
    }
    if (ao_andamento(&t, 0, 0, 0, 0) != 0) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(ESPERA_MAXIMA.count()), nullptr) != CURLM_OK) {
      rc = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  curl_multi_remove_handle(multi, cliente);
  return rc;
}

// The text of a failure to create, write, flush or rename a file of the
// model folder: it names the file.
std::string falha_em(const fs::path& caminho, int erro) {
  return frase_arquivo("erro-gravar-modelo", nucleo::texto_caminho(caminho), nucleo::ErroIo{erro}.texto());
}

// What ended the transfer of the file, as the call's failure; nothing when
// the body came whole. The partial file goes on every failure.
std::optional<std::string> falha_da_transferencia(CURLcode rc, const char* erro_cliente, Transferencia& t,
                                                  const Arquivo& arquivo, const std::string& endereco) {
  switch (t.parada) {
    // The server was reached and said no: the address is what to check.
    case Parada::status:
      return nucleo::frase(
          "erro-baixar-http",
          {{"arquivo", arquivo.nome}, {"erro", t.erro}, {"endereco", nucleo::utf8_valido(endereco)}});
    case Parada::cabecalho: return frase_arquivo("erro-baixar", arquivo.nome, t.erro);
    case Parada::criar: return t.erro;
    case Parada::cancelado: t.descartar(); return std::string("cancelado");
    case Parada::limite:
    case Parada::prazo: t.descartar(); return frase_arquivo("erro-download-parou", arquivo.nome, t.erro);
    case Parada::gravar:
      t.descartar();
      return frase_arquivo("erro-gravar-modelo", nucleo::texto_caminho(t.parcial), t.erro);
    case Parada::nenhuma: break;
  }
  if (rc == CURLE_OK) return std::nullopt;
  const std::string texto = erro_cliente[0] != '\0' ? std::string(erro_cliente) : curl_easy_strerror(rc);
  if (!t.corpo) return frase_arquivo("erro-baixar", arquivo.nome, texto);
  t.descartar();
  return frase_arquivo("erro-download-parou", arquivo.nome, texto);
}

// Fetches, checks and installs one file in the locked model folder.
std::expected<void, std::string> baixar_arquivo(CURLM* multi, CURL* cliente, char* erro_cliente, Transferencia& t,
                                                const Catalogo& catalogo, const Modelo& modelo,
                                                const Arquivo& arquivo, const PastaTravada& pasta) {
  const fs::path caminho_pasta = pasta_do_modelo(catalogo.pasta, modelo.id);
  const fs::path destino = caminho_pasta / arquivo.nome;
  const fs::path parcial = fs::path(destino).replace_extension("parcial");
  t.novo_arquivo(pasta, parcial.filename().native(), parcial, arquivo.bytes);

  const std::string endereco = fmt::format("{}/{}/{}", base_agora(catalogo), modelo.id, arquivo.nome);
  std::unique_ptr<CURLU, FimUrl> url(curl_url());
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, endereco.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(frase_arquivo("erro-baixar", arquivo.nome, curl_url_strerror(rc)));
  curl_easy_setopt(cliente, CURLOPT_CURLU, url.get());
  erro_cliente[0] = '\0';
  const CURLcode rc = esperar_transferencia(multi, cliente, t);
  curl_easy_setopt(cliente, CURLOPT_CURLU, nullptr);

  // An empty body calls no write callback.
  if (rc == CURLE_OK && t.parada == Parada::nenhuma && !t.corpo) t.comecar_corpo();
  if (t.corpo) t.terminar(rc == CURLE_OK);
  if (auto falha = falha_da_transferencia(rc, erro_cliente, t, arquivo, endereco))
    return std::unexpected(std::move(*falha));

  const auto fechado = t.esteira->concluir(*t.parar);
  if (!fechado) {
    t.descartar();
    return std::unexpected(std::string("cancelado"));
  }
  if (*fechado != 0) {
    t.descartar();
    return std::unexpected(falha_em(parcial, *fechado));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(t.sha.get(), digest, &n);
  if (hex(digest, n) != arquivo.sha256 || t.recebidos != arquivo.bytes) {
    t.descartar();
    return std::unexpected(nucleo::frase("erro-download-diferente", {{"arquivo", arquivo.nome}}));
  }
  // Within the folder locked: a folder removed meanwhile fails here, and the
  // one made in its place is not touched.
  if (::renameat(pasta->get(), t.nome_parcial.c_str(), pasta->get(), arquivo.nome.c_str()) != 0) {
    const int erro = errno;
    t.descartar();
    return std::unexpected(falha_em(destino, erro));
  }
  t.esteira->instalado();
  t.esteira.reset();

  // The stamp goes last: only now does the file count as installed.
  const fs::path selo = caminho_selo(catalogo.pasta, modelo.id, arquivo);
  const int fd_selo = ::openat(pasta->get(), selo.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_selo < 0) return std::unexpected(falha_em(selo, errno));
  if (const int erro = escrever_tudo(fd_selo, arquivo.sha256.data(), arquivo.sha256.size())) {
    ::close(fd_selo);
    return std::unexpected(falha_em(selo, erro));
  }
  if (::close(fd_selo) != 0) return std::unexpected(falha_em(selo, errno));
  t.concluidos += arquivo.bytes;
  return {};
}

// The model's folder, opened and locked while the model's files are
// fetched: an exclusive lock (flock, so it holds between threads as between
// processes: each holder has an open file description of its own). A second
// download of the model waits here, looking at the cancel flag, until the
// first one is done, and calls `esperando` once when it starts to wait. The
// lock goes with the last copy of the handle (the thread that writes a
// partial file holds one until it is done with it). On a file system
// without locks the download goes on as it would have without them. Else
// "cancelado" or the failure's text.
std::expected<PastaTravada, std::string> travar_pasta(const fs::path& pasta, const std::atomic<bool>& parar,
                                                      const AoEsperar& esperando) {
  const int aberta = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (aberta < 0) return std::unexpected(falha_em(pasta, errno));
  auto fd = std::make_shared<const nucleo::Descritor>(aberta);
  for (bool avisado = false;;) {
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fd;
    if (parar.load(std::memory_order_relaxed)) return std::unexpected(std::string("cancelado"));
    if (!avisado && esperando) esperando();
    avisado = true;
    std::this_thread::sleep_for(ESPERA_MAXIMA);
  }
}

}  // namespace

std::optional<std::string> servidor_de_download(const Catalogo& catalogo) {
  const bool do_ambiente = base_do_ambiente().has_value();
  const std::string base = base_agora(catalogo);
  const std::string host = host_de(base);
  if (!do_ambiente && (host.empty() || host_de_exemplo(host))) return std::nullopt;
  return host.empty() ? base : host;
}

std::expected<void, std::string> baixar_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta,
                                                   const std::atomic<bool>& parar, const ProgressoBytes& progresso,
                                                   const Prazos& prazos, const AoEsperar& esperando) {
  const auto modelos = modelos_da_ferramenta(catalogo, ferramenta);
  Transferencia t;
  t.parar = &parar;
  t.progresso = &progresso;
  t.prazos = prazos;
  std::set<const Arquivo*> faltavam;  // counted in total
  for (const Modelo* m : modelos)
    for (const Arquivo& a : m->arquivos)
      if (!arquivo_instalado(catalogo.pasta, m->id, a)) {
        t.total += a.bytes;
        faltavam.insert(&a);
      }

  char erro_cliente[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, FimCurl> cliente;  // built at the first file that needs it
  std::unique_ptr<CURLM, FimMulti> multi;  // keeps the connection between files

  for (const Modelo* m : modelos) {
    const fs::path pasta = pasta_do_modelo(catalogo.pasta, m->id);
    std::error_code ec;
    fs::create_directories(pasta, ec);
    if (ec) return std::unexpected(falha_em(pasta, ec.value()));
    if (std::all_of(m->arquivos.begin(), m->arquivos.end(),
                    [&](const Arquivo& a) { return arquivo_instalado(catalogo.pasta, m->id, a); }))
      continue;
    // The partial file is this download's alone from here on, and the test
    // below sees what another download of the model may have installed.
    auto travada = travar_pasta(pasta, parar, esperando);
    if (!travada) return std::unexpected(std::move(travada.error()));
    for (const Arquivo& a : m->arquivos) {
      if (arquivo_instalado(catalogo.pasta, m->id, a)) {
        if (faltavam.erase(&a) != 0) {
          // Installed meanwhile by the download this one waited for.
          t.concluidos += a.bytes;
          if (progresso) progresso(t.concluidos, t.total);
        }
        continue;
      }
      if (!cliente) {
        cliente = novo_cliente(t, erro_cliente);
        multi = novo_multi();
        if (!cliente || !multi) return std::unexpected(nucleo::ErroIo{ENOMEM}.texto());
      }
      if (auto r = baixar_arquivo(multi.get(), cliente.get(), erro_cliente, t, catalogo, *m, a, *travada); !r)
        return r;
      faltavam.erase(&a);
    }
  }
  return {};
}

}  // namespace restauro
