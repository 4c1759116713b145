#include "nucleo/hash.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include "nucleo/digest.hpp"
#include "nucleo/frases.hpp"

namespace nucleo {

namespace {

constexpr std::size_t TAMANHO_BLOCO = 4u << 20;

MarcaArquivo marca_de(const struct stat& st) {
  return MarcaArquivo{static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec,
                      st.st_ctim.tv_nsec};
}

}  // namespace

std::expected<std::string, ErroIo> sha256_arquivo(const std::filesystem::path& caminho,
                                                  const std::atomic<bool>* parar, MarcaArquivo* marca) {
  auto arq = abrir_sem_bloquear(caminho);
  if (!arq) return std::unexpected(arq.error());
  if (!arq->regular) return std::unexpected(ErroIo{arq->pasta ? EISDIR : EINVAL});
  const int fd = arq->descritor.get();
  if (marca) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(ErroIo::de_errno());
    *marca = marca_de(st);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // One zero-filled buffer for the whole file, released on every path.
  std::unique_ptr<unsigned char[]> bloco(new unsigned char[TAMANHO_BLOCO]());
  const ContextoDigest c = novo_digest();
  if (!c || EVP_DigestInit_ex(c.get(), EVP_sha256(), nullptr) != 1) return std::unexpected(ErroIo{ENOMEM});

  // The block fills in pieces, so that a slow source still sees a cancel soon.
  for (bool fim = false; !fim;) {
    std::size_t cheio = 0;
    while (cheio < TAMANHO_BLOCO) {
      if (parar && parar->load(std::memory_order_relaxed)) return std::unexpected(ErroIo{ECANCELED});
      const ssize_t lidos = ::read(fd, bloco.get() + cheio, std::min(TAMANHO_BLOCO - cheio, PEDACO_DE_ES));
      if (lidos < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(ErroIo::de_errno());
      }
      if (lidos == 0) {
        fim = true;
        break;
      }
      cheio += static_cast<std::size_t>(lidos);
    }
    EVP_DigestUpdate(c.get(), bloco.get(), cheio);
  }

  unsigned char resumo[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(c.get(), resumo, &n);
  static constexpr char hex[] = "0123456789abcdef";
  std::string texto(2 * n, '0');
  for (unsigned int i = 0; i < n; ++i) {
    texto[2 * i] = hex[resumo[i] >> 4];
    texto[2 * i + 1] = hex[resumo[i] & 0x0F];
  }
  return texto;
}

std::string ErroArquivo::texto() const {
  struct Visita {
    std::string operator()(const NaoEncontrado& e) const {
      return frase("erro-original-nao-encontrado", {{"caminho", texto_caminho(e.caminho)}});
    }
    std::string operator()(const NaoEArquivo& e) const {
      return frase("erro-original-nao-e-arquivo", {{"caminho", texto_caminho(e.caminho)}});
    }
    std::string operator()(const Leitura& e) const {
      return frase("erro-original-leitura", {{"erro", e.erro.texto()}});
    }
    std::string operator()(const Mudou& e) const {
      return frase("erro-original-mudou", {{"antes", e.hash_antes}, {"depois", e.hash_depois}});
    }
  };
  return std::visit(Visita{}, caso);
}

std::expected<std::string, ErroArquivo> hash_original(const std::filesystem::path& caminho,
                                                      const std::atomic<bool>* parar, MarcaArquivo* marca) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return std::unexpected(ErroArquivo{ErroArquivo::NaoEncontrado{caminho}});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ErroArquivo{ErroArquivo::NaoEArquivo{caminho}});
  auto h = sha256_arquivo(caminho, parar, marca);
  if (!h) return std::unexpected(ErroArquivo{ErroArquivo::Leitura{h.error()}});
  return std::move(*h);
}

std::expected<void, ErroArquivo> conferir_original(const std::filesystem::path& caminho, std::string_view hash_antes,
                                                   const std::atomic<bool>* parar, MarcaArquivo* marca) {
  auto h = sha256_arquivo(caminho, parar, marca);
  if (!h) return std::unexpected(ErroArquivo{ErroArquivo::Leitura{h.error()}});
  if (*h != hash_antes)
    return std::unexpected(ErroArquivo{ErroArquivo::Mudou{std::string(hash_antes), std::move(*h)}});
  return {};
}

bool mesma_marca(const std::filesystem::path& caminho, const MarcaArquivo& antes) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode) && marca_de(st) == antes;
}

std::string nome_gravavel(std::string_view nome) {
  std::string r = utf8_valido(nome);
  for (char& c : r) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of several-byte characters are all 0x80 or above, so no part of
    // one is taken for an ASCII character.
    if (u < 0x20 || u == 0x7F || std::string_view(R"(\/:*?"<>|)").find(c) != std::string_view::npos)
      c = SUBSTITUTO_NOME;
  }
  // Windows drops a final dot or blank, so the name would not be the one written.
  if (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.back() = SUBSTITUTO_NOME;
  return r;
}

std::string_view cortar_nome(std::string_view texto, std::size_t bytes) {
  if (texto.size() <= bytes) return texto;
  std::size_t fim = 0;
  UErrorCode e = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, texto.data(), static_cast<std::int64_t>(texto.size()), &e);
  UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &e);
  if (U_SUCCESS(e)) ubrk_setUText(bi, ut, &e);
  // The last code point that starts within the bound; ICU moves an offset
  // inside a code point to that code point's start anyway.
  std::size_t ponto = bytes;
  while (ponto > 0 && (static_cast<unsigned char>(texto[ponto]) & 0xC0) == 0x80) --ponto;
  if (U_SUCCESS(e)) {
    // Over UTF-8 text the boundaries are byte offsets.
    const auto k = static_cast<std::int32_t>(ponto);
    const std::int32_t antes = ubrk_isBoundary(bi, k) ? k : ubrk_preceding(bi, k);
    if (antes != UBRK_DONE && antes > 0) fim = static_cast<std::size_t>(antes);
  }
  ubrk_close(bi);
  utext_close(ut);
  return texto.substr(0, fim == 0 ? ponto : fim);
}

std::filesystem::path montar_caminho(const std::filesystem::path& pasta, std::string_view base,
                                     std::string_view sufixo, std::string_view extensao) {
  const std::size_t resto = sufixo.size() + (extensao.empty() ? 0 : 1 + extensao.size());
  const std::string inteira = utf8_valido(base);
  std::string nome(cortar_nome(inteira, resto < MAIOR_NOME ? MAIOR_NOME - resto : 0));
  nome.append(sufixo);
  if (!extensao.empty()) nome.append(".").append(extensao);
  return pasta / nome_gravavel(nome);
}

namespace {

// The names in `pasta`, case-folded; empty when it cannot be listed.
std::unordered_set<std::string> nomes_dobrados(const std::filesystem::path& pasta) {
  std::unordered_set<std::string> nomes;
  DIR* dir = ::opendir(pasta.empty() ? "." : pasta.c_str());
  if (!dir) return nomes;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n(e->d_name);
    if (n != "." && n != "..") nomes.insert(dobrar_caixa(n));
  }
  ::closedir(dir);
  return nomes;
}

}  // namespace

std::string dobrar_caixa(std::string_view texto) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<std::int32_t>(texto.size())));
  std::string r;
  u.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(r);
  return r;
}

std::expected<std::filesystem::path, ErroIo> caminho_livre(const std::filesystem::path& pasta, std::string_view base,
                                                           std::string_view extensao,
                                                           const std::atomic<bool>* parar) {
  // The system would read such a path only up to the NUL, where something
  // may well stand under every name tried.
  if (tem_nul(pasta.native()) || tem_nul(base) || tem_nul(extensao)) return std::unexpected(ErroIo{EINVAL});
  const std::unordered_set<std::string> presentes = nomes_dobrados(pasta);
  // lstat, not stat: a dangling symbolic link is an entry too. Taking its name would
  // make the caller's write either fail or land wherever the link points.
  // A name too long for the system is never free: nothing could be written
  // under it, and no later name is shorter.
  const auto ocupado = [&](const std::filesystem::path& p) -> std::expected<bool, ErroIo> {
    const std::string nome = p.filename().native();
    if (nome.size() > MAIOR_NOME) return std::unexpected(ErroIo{ENAMETOOLONG});
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return true;
    if (errno == ENAMETOOLONG) return std::unexpected(ErroIo{ENAMETOOLONG});
    return presentes.contains(dobrar_caixa(nome));
  };
  std::filesystem::path candidato = montar_caminho(pasta, base, "", extensao);
  for (std::uint64_t i = 2;; ++i) {
    const auto tomado = ocupado(candidato);
    if (!tomado) return std::unexpected(tomado.error());
    if (!*tomado) return candidato;
    if (parar && parar->load(std::memory_order_relaxed)) return std::unexpected(ErroIo{ECANCELED});
    if (i > TENTATIVAS_NOME_LIVRE) return std::unexpected(ErroIo{EEXIST});
    candidato = montar_caminho(pasta, base, fmt::format(" ({})", i), extensao);
  }
}

}  // namespace nucleo
