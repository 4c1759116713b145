#include "restauro/modelos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "modelos_manifesto.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/sistema.hpp"

namespace restauro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The manifest

namespace {

using json = nlohmann::json;

// A fault in the manifest; caught inside ler_catalogo and returned as text.
struct ErroManifesto : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// JSON with every object checked for repeated keys (the plain parser would
// keep the last one silently).
json analisar(std::string_view texto) {
  std::vector<std::set<std::string>> abertos;  // the keys of each object being read
  auto ver = [&abertos](int, json::parse_event_t evento, json& valor) {
    switch (evento) {
      case json::parse_event_t::object_start: abertos.emplace_back(); break;
      case json::parse_event_t::object_end: abertos.pop_back(); break;
      case json::parse_event_t::key: {
        const auto& chave = valor.get_ref<const std::string&>();
        if (!abertos.back().insert(chave).second)
          throw ErroManifesto(fmt::format("duplicate key \"{}\"", chave));
        break;
      }
      default: break;
    }
    return true;
  };
  return json::parse(texto.begin(), texto.end(), ver);
}

const json& campo(const json& objeto, const std::string& chave, std::string_view onde) {
  const auto it = objeto.find(chave);
  if (it == objeto.end()) throw ErroManifesto(fmt::format("{}: missing key \"{}\"", onde, chave));
  return *it;
}

std::string texto(const json& objeto, const std::string& chave, std::string_view onde) {
  const json& v = campo(objeto, chave, onde);
  if (!v.is_string()) throw ErroManifesto(fmt::format("{}.{}: expected a text", onde, chave));
  return v.get<std::string>();
}

std::uint64_t inteiro(const json& objeto, const std::string& chave, std::string_view onde,
                      std::uint64_t maximo) {
  const json& v = campo(objeto, chave, onde);
  // Non-negative integers are the only values nlohmann stores as unsigned.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > maximo)
    throw ErroManifesto(
        fmt::format("{}.{}: expected a whole number from 0 to {}", onde, chave, maximo));
  return v.get<std::uint64_t>();
}

const json& lista(const json& objeto, const std::string& chave, std::string_view onde) {
  const json& v = campo(objeto, chave, onde);
  if (!v.is_array()) throw ErroManifesto(fmt::format("{}.{}: expected a list", onde, chave));
  return v;
}

void exigir_objeto(const json& v, std::string_view onde) {
  if (!v.is_object()) throw ErroManifesto(fmt::format("{}: expected an object", onde));
}

}  // namespace

std::string_view manifesto_embutido() { return modelos_manifesto().front().dados; }

std::expected<Catalogo, std::string> ler_catalogo(std::string_view manifesto, fs::path pasta) {
  try {
    const json raiz = analisar(manifesto);
    exigir_objeto(raiz, "manifest");
    Catalogo c;
    c.pasta = std::move(pasta);
    c.versao = static_cast<std::uint32_t>(
        inteiro(raiz, "versao", "manifest", std::numeric_limits<std::uint32_t>::max()));
    c.base = texto(raiz, "base", "manifest");
    const json& modelos = lista(raiz, "modelos", "manifest");
    for (std::size_t i = 0; i < modelos.size(); ++i) {
      const std::string onde = fmt::format("modelos[{}]", i);
      const json& jm = modelos[i];
      exigir_objeto(jm, onde);
      Modelo m;
      m.id = texto(jm, "id", onde);
      const std::string ferramenta = texto(jm, "ferramenta", onde);
      const auto f = ler_ferramenta_texto(ferramenta);
      if (!f)
        throw ErroManifesto(fmt::format(
            "{}.ferramenta: \"{}\" is not one of riscos, rostos, colorir, ampliar", onde, ferramenta));
      m.ferramenta = *f;
      m.nome = texto(jm, "nome", onde);
      m.licenca = texto(jm, "licenca", onde);
      m.origem = texto(jm, "origem", onde);
      m.principal = texto(jm, "principal", onde);
      const json& arquivos = lista(jm, "arquivos", onde);
      for (std::size_t j = 0; j < arquivos.size(); ++j) {
        const std::string onde_a = fmt::format("{}.arquivos[{}]", onde, j);
        const json& ja = arquivos[j];
        exigir_objeto(ja, onde_a);
        Arquivo a;
        a.nome = texto(ja, "nome", onde_a);
        a.bytes = inteiro(ja, "bytes", onde_a, std::numeric_limits<std::uint64_t>::max());
        a.sha256 = texto(ja, "sha256", onde_a);
        m.arquivos.push_back(std::move(a));
      }
      c.modelos.push_back(std::move(m));
    }
    return c;
  } catch (const ErroManifesto& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

fs::path pasta_modelos() {
  if (const char* pasta = std::getenv("KAVRIN_MODELOS_PASTA")) return fs::path(pasta);
  fs::path base;
  if (const char* v = std::getenv("LOCALAPPDATA"))
    base = v;
  else if (const char* v = std::getenv("XDG_DATA_HOME"))
    base = v;
  else if (const char* v = std::getenv("HOME"))
    base = fs::path(v) / ".local" / "share";
  else
    base = ".";
  return base / "Kavrin" / "Ormelle" / "modelos";
}

Catalogo carregar_catalogo(std::string_view manifesto) {
  auto c = ler_catalogo(manifesto, pasta_modelos());
  if (!c) {
    // The manifest is part of the program: a fault in it is a build fault.
    fmt::print(stderr, "modelos.json válido: {}\n", c.error());
    std::fflush(stderr);
    std::abort();
  }
  return std::move(*c);
}

Catalogo carregar_catalogo() { return carregar_catalogo(manifesto_embutido()); }

std::vector<const Modelo*> modelos_da_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta) {
  std::vector<const Modelo*> r;
  for (const Modelo& m : catalogo.modelos)
    if (m.ferramenta == ferramenta) r.push_back(&m);
  return r;
}

// ---------------------------------------------------------------------------
// Installed test, status and removal

namespace {

fs::path pasta_do_modelo(const fs::path& pasta, std::string_view id) {
  return pasta / fs::path(std::string(id));
}

// Decodes the code point that starts at s[i] (s is valid UTF-8).
char32_t ponto_em(std::string_view s, std::size_t i, std::size_t& tamanho) {
  const auto c = static_cast<unsigned char>(s[i]);
  tamanho = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = tamanho == 1 ? c : tamanho == 2 ? (c & 0x1F) : tamanho == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < tamanho; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Unicode White_Space.
bool espaco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view aparar(std::string_view s) {
  std::size_t tam = 0;
  while (!s.empty() && espaco(ponto_em(s, 0, tam))) s.remove_prefix(tam);
  while (!s.empty()) {
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    if (!espaco(ponto_em(s, i, tam))) break;
    s.remove_suffix(s.size() - i);
  }
  return s;
}

// The whole content of a small file, or nothing.
std::optional<std::string> ler_pequeno(const fs::path& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string r;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    r.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}

}  // namespace

fs::path caminho_selo(const fs::path& pasta, std::string_view id, const Arquivo& arquivo) {
  return pasta_do_modelo(pasta, id) / fmt::format("{}.sha256", arquivo.nome);
}

bool arquivo_instalado(const fs::path& pasta, std::string_view id, const Arquivo& arquivo) {
  const fs::path caminho = pasta_do_modelo(pasta, id) / arquivo.nome;
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return false;
  if (static_cast<std::uint64_t>(st.st_size) != arquivo.bytes) return false;
  const auto selo = ler_pequeno(caminho_selo(pasta, id, arquivo));
  if (!selo || nucleo::utf8_valido(*selo) != *selo) return false;
  return aparar(*selo) == arquivo.sha256;
}

SituacaoFerramenta situacao_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta) {
  SituacaoFerramenta s;
  s.ferramenta = ferramenta;
  s.instalado = true;
  for (const Modelo* m : modelos_da_ferramenta(catalogo, ferramenta)) {
    for (const Arquivo& a : m->arquivos) {
      s.bytes_total += a.bytes;
      if (!arquivo_instalado(catalogo.pasta, m->id, a)) {
        s.bytes_faltando += a.bytes;
        s.instalado = false;
      }
    }
    s.modelos.push_back(m->nome);
    s.licencas.push_back(fmt::format("{} ({})", m->nome, m->licenca));
  }
  return s;
}

std::vector<SituacaoFerramenta> situacao_modelos(const Catalogo& catalogo) {
  std::vector<SituacaoFerramenta> r;
  for (Ferramenta f : FERRAMENTAS) r.push_back(situacao_ferramenta(catalogo, f));
  return r;
}

std::expected<void, std::string> remover_ferramenta(const Catalogo& catalogo,
                                                    Ferramenta ferramenta) {
  for (const Modelo* m : modelos_da_ferramenta(catalogo, ferramenta)) {
    const fs::path pasta = pasta_do_modelo(catalogo.pasta, m->id);
    struct stat st {};
    if (::stat(pasta.c_str(), &st) != 0) continue;  // nothing there (or nothing reachable)
    if (::lstat(pasta.c_str(), &st) != 0)
      return std::unexpected(nucleo::ErroIo::de_errno().texto());
    if (S_ISLNK(st.st_mode)) {
      // A link in place of the folder goes; what it points to stays.
      if (::unlink(pasta.c_str()) != 0) return std::unexpected(nucleo::ErroIo::de_errno().texto());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected(nucleo::ErroIo{ENOTDIR}.texto());
    std::error_code ec;
    fs::remove_all(pasta, ec);  // does not follow links inside
    if (ec) return std::unexpected(nucleo::ErroIo{ec.value()}.texto());
  }
  return {};
}

// ---------------------------------------------------------------------------
// Download

namespace {

// Most bytes taken from the body at a time. libcurl hands the body over in
// pieces of at most 16 KiB, so on a fast link this bounds nothing; the limit
// still holds should a piece ever be larger.
constexpr std::size_t PEDACO = 1 << 20;

struct FimCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FimUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct FimSha {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string frase_arquivo(std::string_view id, std::string_view arquivo, std::string_view erro) {
  return nucleo::frase(id, {{"arquivo", std::string(arquivo)}, {"erro", std::string(erro)}});
}

// The base read now: KAVRIN_MODELOS_URL when set and valid text, else the
// catalogue's, without trailing slashes.
std::string base_agora(const Catalogo& catalogo) {
  std::string base = catalogo.base;
  if (const char* v = std::getenv("KAVRIN_MODELOS_URL")) {
    const std::string_view t(v);
    if (nucleo::utf8_valido(t) == t) base = t;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool escrever_tudo(int fd, const char* dados, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, dados, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    dados += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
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

// Why the transfer of one file stopped, when one of our callbacks stopped it.
enum class Parada { nenhuma, status, criar, cancelado, limite, gravar, prazo };

// What the callbacks share during one call; the per-file part is reset for
// every file.
struct Transferencia {
  const std::atomic<bool>* parar = nullptr;
  const ProgressoBytes* progresso = nullptr;
  std::uint64_t total = 0;
  std::uint64_t concluidos = 0;  // bytes of files finished in this call
  std::chrono::milliseconds prazo{};

  // The file being fetched.
  fs::path parcial;
  std::uint64_t limite = 0;    // its bytes + 1
  std::uint64_t recebidos = 0;
  int fd = -1;
  std::unique_ptr<EVP_MD_CTX, FimSha> sha;
  long codigo = 0;        // status of the answer whose headers are being read
  bool redireciona = false;  // that answer names a Location
  bool corpo = false;     // the final answer's headers are in and the partial file is open
  std::chrono::steady_clock::time_point inicio;
  Parada parada = Parada::nenhuma;
  std::string erro;

  Transferencia() = default;
  Transferencia(const Transferencia&) = delete;
  Transferencia& operator=(const Transferencia&) = delete;
  ~Transferencia() { fechar(); }

  void novo_arquivo(fs::path caminho_parcial, std::uint64_t bytes) {
    parcial = std::move(caminho_parcial);
    limite = bytes + 1;
    recebidos = 0;
    fd = -1;
    codigo = 0;
    redireciona = false;
    corpo = false;
    parada = Parada::nenhuma;
    erro.clear();
  }

  bool cancelado() const { return parar->load(std::memory_order_relaxed); }

  // The headers of the final answer are in: check the status and open the
  // partial file.
  bool comecar_corpo() {
    if (codigo >= 400) {
      parada = Parada::status;
      erro = fmt::format("http status: {}", codigo);
      return false;
    }
    fd = ::open(parcial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      parada = Parada::criar;
      erro = nucleo::ErroIo::de_errno().texto();
      return false;
    }
    sha.reset(EVP_MD_CTX_new());
    if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) {
      std::fputs("SHA-256 indisponível\n", stderr);
      std::abort();
    }
    corpo = true;
    inicio = std::chrono::steady_clock::now();
    return true;
  }

  std::string texto_limite() const {
    return fmt::format("the body is larger than {} bytes", limite - 1);
  }

  void fechar() {
    if (fd >= 0) ::close(fd);
    fd = -1;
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
    t.codigo = 0;
    t.redireciona = false;
    const auto sp = linha.find(' ');
    if (sp != std::string_view::npos)
      for (std::size_t i = sp + 1; i < linha.size() && std::isdigit(static_cast<unsigned char>(linha[i])); ++i)
        t.codigo = t.codigo * 10 + (linha[i] - '0');
  } else if (comeca_sem_caixa(linha, "location:")) {
    t.redireciona = true;
  } else if (linha == "\r\n" || linha == "\n") {
    // End of one answer's headers. Interim answers and redirects the client
    // follows carry no body of ours.
    if (t.codigo / 100 == 1) return len;
    if (t.codigo / 100 == 3 && t.redireciona) return len;
    if (!t.comecar_corpo()) return 0;
  }
  return len;
}

std::size_t ao_corpo(char* dados, std::size_t tam, std::size_t n, void* p) {
  auto& t = *static_cast<Transferencia*>(p);
  const std::size_t len = tam * n;
  if (!t.corpo && !t.comecar_corpo()) return 0;
  std::size_t usados = 0;
  while (usados < len) {
    if (t.cancelado()) {
      t.parada = Parada::cancelado;
      return 0;
    }
    if (t.recebidos == t.limite) {
      t.parada = Parada::limite;
      t.erro = t.texto_limite();
      return 0;
    }
    const std::size_t pedaco =
        static_cast<std::size_t>(std::min<std::uint64_t>({len - usados, PEDACO, t.limite - t.recebidos}));
    EVP_DigestUpdate(t.sha.get(), dados + usados, pedaco);
    if (!escrever_tudo(t.fd, dados + usados, pedaco)) {
      t.parada = Parada::gravar;
      t.erro = nucleo::ErroIo::de_errno().texto();
      return 0;
    }
    usados += pedaco;
    t.recebidos += pedaco;
    if (*t.progresso) (*t.progresso)(t.concluidos + t.recebidos, t.total);
  }
  return len;
}

int ao_andamento(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transferencia*>(p);
  if (!t.corpo) {
    // Waiting for the answer: a cancel need not wait for it.
    if (t.cancelado()) {
      t.parada = Parada::cancelado;
      return 1;
    }
    return 0;
  }
  const auto passado = std::chrono::steady_clock::now() - t.inicio;
  if (passado > t.prazo) {
    t.parada = Parada::prazo;
    t.erro = fmt::format("the body did not arrive within {} ms", t.prazo.count());
    return 1;
  }
  return 0;
}

void iniciar_curl() {
  static std::once_flag uma;
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One client for every file of the call.
std::unique_ptr<CURL, FimCurl> novo_cliente(Transferencia& t, char* erro) {
  iniciar_curl();
  std::unique_ptr<CURL, FimCurl> h(curl_easy_init());
  if (!h) {
    std::fputs("libcurl indisponível\n", stderr);
    std::abort();
  }
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 20'000L);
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

std::expected<void, std::string> falha_io() {
  return std::unexpected(nucleo::ErroIo::de_errno().texto());
}

// Fetches, checks and installs one file.
std::expected<void, std::string> baixar_arquivo(CURL* cliente, char* erro_cliente,
                                                Transferencia& t, const Catalogo& catalogo,
                                                const Modelo& modelo, const Arquivo& arquivo) {
  const fs::path pasta = pasta_do_modelo(catalogo.pasta, modelo.id);
  const fs::path destino = pasta / arquivo.nome;
  t.novo_arquivo(fs::path(destino).replace_extension("parcial"), arquivo.bytes);

  const std::string endereco = fmt::format("{}/{}/{}", base_agora(catalogo), modelo.id, arquivo.nome);
  std::unique_ptr<CURLU, FimUrl> url(curl_url());
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, endereco.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(frase_arquivo("erro-baixar", arquivo.nome, curl_url_strerror(rc)));
  curl_easy_setopt(cliente, CURLOPT_CURLU, url.get());
  erro_cliente[0] = '\0';
  const CURLcode rc = curl_easy_perform(cliente);
  curl_easy_setopt(cliente, CURLOPT_CURLU, nullptr);

  // The end of the body counts as one more read: the checks made before a
  // read apply to it too.
  if (rc == CURLE_OK && t.parada == Parada::nenhuma) {
    if (!t.corpo) t.comecar_corpo();  // an empty body calls no write callback
    if (t.corpo && t.cancelado()) {
      t.parada = Parada::cancelado;
    } else if (t.corpo && t.recebidos == t.limite) {
      t.parada = Parada::limite;
      t.erro = t.texto_limite();
    }
  }

  switch (t.parada) {
    case Parada::status: return std::unexpected(frase_arquivo("erro-baixar", arquivo.nome, t.erro));
    case Parada::criar: return std::unexpected(t.erro);
    case Parada::cancelado:
      if (t.corpo) {
        t.fechar();
        ::unlink(t.parcial.c_str());
      }
      return std::unexpected(std::string("cancelado"));
    case Parada::limite:
    case Parada::prazo:
      t.fechar();
      return std::unexpected(frase_arquivo("erro-download-parou", arquivo.nome, t.erro));
    case Parada::gravar:
      t.fechar();
      return std::unexpected(
          frase_arquivo("erro-gravar-modelo", nucleo::texto_caminho(t.parcial), t.erro));
    case Parada::nenhuma: break;
  }
  if (rc != CURLE_OK) {
    const std::string texto = erro_cliente[0] != '\0' ? std::string(erro_cliente) : curl_easy_strerror(rc);
    if (!t.corpo) return std::unexpected(frase_arquivo("erro-baixar", arquivo.nome, texto));
    t.fechar();
    return std::unexpected(frase_arquivo("erro-download-parou", arquivo.nome, texto));
  }

  if (::fsync(t.fd) != 0) {
    auto r = falha_io();
    t.fechar();
    return r;
  }
  const int fd = t.fd;
  t.fd = -1;
  if (::close(fd) != 0) return falha_io();

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(t.sha.get(), digest, &n);
  if (hex(digest, n) != arquivo.sha256 || t.recebidos != arquivo.bytes) {
    ::unlink(t.parcial.c_str());
    return std::unexpected(nucleo::frase("erro-download-diferente", {{"arquivo", arquivo.nome}}));
  }
  if (::rename(t.parcial.c_str(), destino.c_str()) != 0) return falha_io();

  // The stamp goes last: only now does the file count as installed.
  const fs::path selo = caminho_selo(catalogo.pasta, modelo.id, arquivo);
  const int fd_selo = ::open(selo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_selo < 0) return falha_io();
  if (!escrever_tudo(fd_selo, arquivo.sha256.data(), arquivo.sha256.size())) {
    auto r = falha_io();
    ::close(fd_selo);
    return r;
  }
  if (::close(fd_selo) != 0) return falha_io();
  t.concluidos += arquivo.bytes;
  return {};
}

}  // namespace

std::expected<void, std::string> baixar_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta,
                                                   const std::atomic<bool>& parar,
                                                   const ProgressoBytes& progresso,
                                                   std::chrono::milliseconds prazo_corpo) {
  const auto modelos = modelos_da_ferramenta(catalogo, ferramenta);
  Transferencia t;
  t.parar = &parar;
  t.progresso = &progresso;
  t.prazo = prazo_corpo;
  for (const Modelo* m : modelos)
    for (const Arquivo& a : m->arquivos)
      if (!arquivo_instalado(catalogo.pasta, m->id, a)) t.total += a.bytes;

  char erro_cliente[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, FimCurl> cliente;  // built at the first file that needs it

  for (const Modelo* m : modelos) {
    std::error_code ec;
    fs::create_directories(pasta_do_modelo(catalogo.pasta, m->id), ec);
    if (ec) return std::unexpected(nucleo::ErroIo{ec.value()}.texto());
    for (const Arquivo& a : m->arquivos) {
      if (arquivo_instalado(catalogo.pasta, m->id, a)) continue;
      if (!cliente) cliente = novo_cliente(t, erro_cliente);
      if (auto r = baixar_arquivo(cliente.get(), erro_cliente, t, catalogo, *m, a); !r) return r;
    }
  }
  return {};
}

}  // namespace restauro
