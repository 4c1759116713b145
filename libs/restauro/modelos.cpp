/*
 * Parses the built-in JSON model manifest into a Catalogo, checking each field strictly. It also
 * finds the models folder from the environment. A model file counts as installed when its size and
 * the text of a sidecar stamp file match the manifest. ler_catalogo turns every parse or shape
 * fault into an error text, and carregar_catalogo makes that fatal. Status and removal both go
 * through modelos_da_ferramenta and interno::pasta_do_modelo, so they cover the same folders.
 */
#include "restauro/modelos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modelos_manifesto.hpp"
#include "nucleo/abortar.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/modelos/interno.hpp"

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
  // One key set per open object. object_start pushes a set and object_end pops it, so keys are
  // only compared within the same object: {"a":{"a":1}} passes, while {"a":1,"a":2} throws.
  std::vector<std::set<std::string>> abertos;  // the keys of each object being read
  auto ver = [&abertos](int, json::parse_event_t evento, json& valor) {
    switch (evento) {
      case json::parse_event_t::object_start: abertos.emplace_back(); break;
      case json::parse_event_t::object_end: abertos.pop_back(); break;
      case json::parse_event_t::key: {
        const auto& chave = valor.get_ref<const std::string&>();
        // insert's second is false when the key was already seen in the innermost open object; the
        // throw leaves parse and is caught in ler_catalogo.
        if (!abertos.back().insert(chave).second) throw ErroManifesto(fmt::format("duplicate key \"{}\"", chave));
        break;
      }
      default: break;
    }
    // Returning true keeps every value; the callback rejects only by throwing.
    return true;
  };
  return json::parse(texto.begin(), texto.end(), ver);
}

// onde is the dotted location used in messages, for example "modelos[2].arquivos[0]", so an error
// names the exact entry.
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

// Negative numbers are stored as signed and fractions as floats, so both fail here, as in -1 or
// 3.0. Passing the uint32 maximum for versao guarantees the cast at the call cannot truncate.
std::uint64_t inteiro(const json& objeto, const std::string& chave, std::string_view onde, std::uint64_t maximo) {
  const json& v = campo(objeto, chave, onde);
  // Non-negative integers are the only values nlohmann stores as unsigned.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > maximo)
    throw ErroManifesto(fmt::format("{}.{}: expected a whole number from 0 to {}", onde, chave, maximo));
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

// pasta is stored as given; nothing checks that it exists.
std::expected<Catalogo, std::string> ler_catalogo(std::string_view manifesto, fs::path pasta) {
  try {
    const json raiz = analisar(manifesto);
    exigir_objeto(raiz, "manifest");
    Catalogo c;
    c.pasta = std::move(pasta);
    c.versao =
        static_cast<std::uint32_t>(inteiro(raiz, "versao", "manifest", std::numeric_limits<std::uint32_t>::max()));
    c.base = texto(raiz, "base", "manifest");
    const json& modelos = lista(raiz, "modelos", "manifest");
    // Entries are read in order and the first fault ends the read, so the message names the first
    // bad index only.
    for (std::size_t i = 0; i < modelos.size(); ++i) {
      const std::string onde = fmt::format("modelos[{}]", i);
      const json& jm = modelos[i];
      exigir_objeto(jm, onde);
      Modelo m;
      m.id = texto(jm, "id", onde);
      const std::string ferramenta = texto(jm, "ferramenta", onde);
      // Only the exact lower-case names of texto_ferramenta match.
      const auto f = ler_ferramenta_texto(ferramenta);
      if (!f)
        throw ErroManifesto(
            fmt::format("{}.ferramenta: \"{}\" is not one of riscos, rostos, colorir, ampliar", onde, ferramenta));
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
  // The first variable set wins, and no candidate is checked for existence. For example, with only
  // HOME=/home/u this gives /home/u/.local/share/Kavrin/Ormelle/modelos.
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
    nucleo::abortar(fmt::format("modelos.json válido: {}", c.error()));
  }
  return std::move(*c);
}

Catalogo carregar_catalogo() { return carregar_catalogo(manifesto_embutido()); }

// The pointers point into catalogo.modelos and are valid only while that vector is alive and
// unchanged.
std::vector<const Modelo*> modelos_da_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta) {
  std::vector<const Modelo*> r;
  for (const Modelo& m : catalogo.modelos)
    if (m.ferramenta == ferramenta) r.push_back(&m);
  return r;
}

// ---------------------------------------------------------------------------
// Installed test, status and removal

namespace {

using interno::pasta_do_modelo;

// Decodes the code point that starts at s[i] (s is valid UTF-8).
char32_t ponto_em(std::string_view s, std::size_t i, std::size_t& tamanho) {
  // The lead byte gives the length and its payload bits. For C2 A0: 0xC2 < 0xE0 gives length 2, cp
  // = 0x02, then (0x02<<6)|(0xA0&0x3F) = 0xA0. Valid UTF-8 is required so that s[i+k] stays in
  // range.
  const auto c = static_cast<unsigned char>(s[i]);
  tamanho = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = tamanho == 1 ? c : tamanho == 2 ? (c & 0x1F) : tamanho == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < tamanho; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Unicode White_Space.
bool espaco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Strips whole white-space code points from both ends. From the back it steps over continuation
// bytes (10xxxxxx) to the start of the last code point before testing it.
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
  // O_CLOEXEC keeps the descriptor out of started programs. A read interrupted by a signal is
  // retried; any other read error closes the file and yields nothing.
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
  // stat follows links. A wrong size fails before the stamp is even opened.
  if (::stat(caminho.c_str(), &st) != 0) return false;
  if (static_cast<std::uint64_t>(st.st_size) != arquivo.bytes) return false;
  const auto selo = ler_pequeno(caminho_selo(pasta, id, arquivo));
  // The stamp must come back unchanged from utf8_valido, which guarantees that aparar only decodes
  // valid UTF-8.
  if (!selo || nucleo::utf8_valido(*selo) != *selo) return false;
  // The comparison is exact text after trimming: a trailing newline is tolerated, but an
  // upper-case digest does not match.
  return aparar(*selo) == arquivo.sha256;
}

SituacaoFerramenta situacao_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta) {
  SituacaoFerramenta s;
  s.ferramenta = ferramenta;
  // Starts true, so a tool with no models reads as installed with zero bytes.
  s.instalado = true;
  for (const Modelo* m : modelos_da_ferramenta(catalogo, ferramenta)) {
    for (const Arquivo& a : m->arquivos) {
      // Every file adds to the total, but only those that fail the test add to faltando. For
      // example, files of 10 and 5 bytes with the second missing give total 15 and faltando 5.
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
  // Follows FERRAMENTAS, so the result always has four entries in that order.
  for (Ferramenta f : FERRAMENTAS) r.push_back(situacao_ferramenta(catalogo, f));
  return r;
}

std::expected<void, std::string> remover_ferramenta(const Catalogo& catalogo, Ferramenta ferramenta) {
  for (const Modelo* m : modelos_da_ferramenta(catalogo, ferramenta)) {
    const fs::path pasta = pasta_do_modelo(catalogo.pasta, m->id);
    struct stat st {};
    // A missing folder is skipped. So is a link whose target is gone, because stat follows it.
    // lstat then looks at the entry itself.
    if (::stat(pasta.c_str(), &st) != 0) continue;  // nothing there (or nothing reachable)
    if (::lstat(pasta.c_str(), &st) != 0) return std::unexpected(nucleo::ErroIo::de_errno().texto());
    if (S_ISLNK(st.st_mode)) {
      // A link in place of the folder goes; what it points to stays.
      if (::unlink(pasta.c_str()) != 0) return std::unexpected(nucleo::ErroIo::de_errno().texto());
      continue;
    }
    // Any other kind of entry, such as a regular file, is left in place and reported as ENOTDIR.
    if (!S_ISDIR(st.st_mode)) return std::unexpected(nucleo::ErroIo{ENOTDIR}.texto());
    std::error_code ec;
    fs::remove_all(pasta, ec);  // does not follow links inside
    if (ec) return std::unexpected(nucleo::ErroIo{ec.value()}.texto());
  }
  // Success also when no model had a folder.
  return {};
}

}  // namespace restauro
