#include "fotos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "nucleo/frases.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/idioma.hpp"
#include "nucleo/sistema.hpp"
#include "registros.hpp"
#include "restauro/imagem.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

// One folder of the walk in progress.
struct Nivel {
  int fd = -1;                                               // open handle, or -1 while closed to spare handles
  DIR* dir = nullptr;                                        // its listing while it is read from the system (owns fd)
  std::vector<std::pair<std::string, unsigned char>> resto;  // entries read ahead when it was closed
  std::size_t proximo = 0;                                   // next of `resto`
  dev_t dev = 0;
  ino_t ino = 0;
  std::size_t prefixo = 0;  // length of the path text up to and with this folder's separator
  bool perdido = false;     // closed, and it could not be opened again: the rest of it is skipped
  bool incompleta = false;  // its listing broke off with an error

  // Reads what is left of the listing into memory and lets the handle go.
  void guardar_e_fechar() {
    if (dir) {
      errno = 0;
      while (const dirent* e = ::readdir(dir)) {
        const std::string_view nome(e->d_name);
        if (nome != "." && nome != "..") resto.emplace_back(nome, e->d_type);
        errno = 0;
      }
      incompleta = incompleta || errno != 0;
    }
    soltar();
  }
  void soltar() {
    if (dir)
      ::closedir(dir);
    else if (fd >= 0)
      ::close(fd);
    dir = nullptr;
    fd = -1;
  }
};

// At most this many folders of one walk are open at the same time, the one
// being opened included.
constexpr std::size_t ABERTOS = 10;

// An open that fails for lack of handles while nothing of the walk is left
// to close (another thread holds them for a moment) is tried again this
// many times, a millisecond apart.
constexpr int TENTATIVAS = 500;

bool sem_descritores(int erro) { return erro == EMFILE || erro == ENFILE; }

// One walk: every folder is opened relative to its parent's handle, so that
// the depth of the tree is not bounded by the longest path the system
// takes. The paths yielded are the given text joined with the names found.
class Percurso {
 public:
  Percurso(const fs::path& pasta, const AbrirPasta& abrir)
      : raiz_(pasta), abrir_(abrir ? abrir : AbrirPasta(::openat)), texto_((pasta / "").native()) {}
  ~Percurso() {
    for (Nivel& n : pilha_) n.soltar();
  }
  Percurso(const Percurso&) = delete;
  Percurso& operator=(const Percurso&) = delete;

  ResultadoPercurso percorrer() {
    // The starting folder is followed when it is a link; nothing inside is.
    const int raiz = abrir_pasta(AT_FDCWD, raiz_.c_str(), 0);
    if (raiz < 0) {
      if (errno != ENOENT) r_.pulados.push_back(raiz_);
      return std::move(r_);
    }
    if (!empilhar(raiz, texto_.size())) return std::move(r_);  // reported there
    while (!pilha_.empty()) {
      std::string_view nome;
      unsigned char tipo = DT_UNKNOWN;
      if (proxima_entrada(pilha_.back(), nome, tipo))
        visitar(nome, tipo);
      else
        sair_da_pasta();
    }
    return std::move(r_);
  }

 private:
  // The next entry of a folder, from the system or from memory; false when
  // there is none left (or the rest of it cannot be read).
  static bool proxima_entrada(Nivel& n, std::string_view& nome, unsigned char& tipo) {
    if (n.dir) {
      errno = 0;
      while (const dirent* e = ::readdir(n.dir)) {
        nome = e->d_name;
        tipo = e->d_type;
        if (nome != "." && nome != "..") return true;
        errno = 0;
      }
      n.incompleta = n.incompleta || errno != 0;
      return false;
    }
    if (n.fd < 0 || n.proximo >= n.resto.size()) return false;
    const auto& [nm, t] = n.resto[n.proximo++];
    nome = nm;
    tipo = t;
    return true;
  }

  // One entry of the deepest folder: a photo is yielded, a folder entered.
  void visitar(std::string_view nome, unsigned char tipo) {
    Nivel& topo = pilha_.back();
    texto_.resize(topo.prefixo);
    texto_.append(nome);
    const char* nome_no_texto = texto_.c_str() + topo.prefixo;
    if (tipo == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(topo.fd, nome_no_texto, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      tipo = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (tipo == DT_REG) {
      fs::path p(texto_);
      if (restauro::eh_foto(p)) r_.fotos.push_back(std::move(p));
    } else if (tipo == DT_DIR) {
      const int fd = abrir_pasta(topo.fd, nome_no_texto, O_NOFOLLOW);
      if (fd < 0) {
        // Gone meanwhile, or turned into a link: nothing of the tree is lost.
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) r_.pulados.emplace_back(texto_);
        return;
      }
      texto_.push_back('/');
      empilhar(fd, texto_.size());
    }
  }

  // Done with the deepest folder (or with what could be read of it). A
  // parent closed earlier is opened again before the walk goes on in it.
  void sair_da_pasta() {
    Nivel feito = std::move(pilha_.back());
    pilha_.pop_back();
    if (feito.perdido || feito.incompleta) pular(feito.prefixo);
    const bool fechado = !pilha_.empty() && pilha_.back().fd < 0 && !pilha_.back().perdido;
    const bool reaberto = fechado && feito.fd >= 0 && reabrir_por_cima(pilha_.back(), feito.fd);
    if (feito.fd >= 0) {
      feito.soltar();
      --abertos_;
    }
    if (fechado && !reaberto) reabrir_por_nomes(pilha_.size() - 1);
  }

  // Opens a closed folder again through ".." of its child, when that is
  // still the same folder (the child may have been moved away meanwhile).
  bool reabrir_por_cima(Nivel& pai, int filho) {
    const int fd = abrir_pasta(filho, "..", 0);
    if (fd < 0) return false;
    if (mesma_pasta(fd, pai)) {
      pai.fd = fd;
      ++abertos_;
      return true;
    }
    ::close(fd);
    return false;
  }

  // Opens the closed folder pilha_[i] again by the names that lead to it
  // from the nearest open folder above it (or from the starting folder's
  // path), each one checked against the folder the walk saw there. When
  // that fails too, the folder cannot be reached: the rest of it is
  // skipped and reported, and its own parent is still taken up again when
  // the walk gets back there.
  void reabrir_por_nomes(std::size_t i) {
    std::size_t k = i;
    while (k > 0 && pilha_[k - 1].fd < 0) --k;
    int fd = -1;
    if (k == 0) {
      fd = abrir_pasta(AT_FDCWD, raiz_.c_str(), 0);
    } else {
      --k;
      fd = abrir_pasta(pilha_[k].fd, ".", 0);
    }
    if (fd >= 0) ++abertos_;
    for (; fd >= 0; ++k) {
      if (!mesma_pasta(fd, pilha_[k])) break;
      if (k == i) {
        pilha_[i].fd = fd;
        return;
      }
      const std::size_t ini = pilha_[k].prefixo;
      const std::string nome = texto_.substr(ini, pilha_[k + 1].prefixo - 1 - ini);
      const int proximo = abrir_pasta(fd, nome.c_str(), O_NOFOLLOW);
      ::close(fd);
      fd = proximo;
      if (fd < 0) --abertos_;
    }
    if (fd >= 0) {
      ::close(fd);
      --abertos_;
    }
    pilha_[i].perdido = true;
  }

  // Reports the folder whose path text ends at `prefixo` (its separator
  // left out).
  void pular(std::size_t prefixo) { r_.pulados.emplace_back(texto_.substr(0, prefixo - 1)); }

  static bool mesma_pasta(int fd, const Nivel& n) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == n.dev && st.st_ino == n.ino;
  }

  // Closes the oldest open folder of the stack but the deepest, whose handle
  // the next open goes through (its entries still to visit are kept in
  // memory); false when no other folder is open.
  bool fechar_o_mais_antigo() {
    for (std::size_t i = 0; i + 1 < pilha_.size(); ++i)
      if (pilha_[i].fd >= 0) {
        pilha_[i].guardar_e_fechar();
        --abertos_;
        return true;
      }
    return false;
  }

  // Opens the folder `nome` under the handle `de`, never with more than
  // ABERTOS open: the oldest one is closed first when they are all in use.
  // When the process is out of handles, older folders are closed one by one
  // and the open tried again; with none left to close, it is tried again a
  // little later.
  int abrir_pasta(int de, const char* nome, int opcoes) {
    if (abertos_ >= ABERTOS) fechar_o_mais_antigo();
    for (int tentativa = 0;;) {
      const int fd = abrir_(de, nome, O_RDONLY | O_DIRECTORY | O_CLOEXEC | opcoes);
      if (fd >= 0 || !sem_descritores(errno)) return fd;
      if (fechar_o_mais_antigo()) continue;
      if (++tentativa >= TENTATIVAS) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Puts an opened folder on the stack; a folder that cannot be listed is
  // reported, and one met again below itself (a bind mount of an ancestor)
  // is left: its photos are listed once already.
  bool empilhar(int fd, std::size_t prefixo) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && std::any_of(pilha_.begin(), pilha_.end(), [&](const Nivel& n) {
          return n.dev == st.st_dev && n.ino == st.st_ino;
        })) {
      ::close(fd);
      return false;
    }
    DIR* dir = st.st_ino != 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
      ::close(fd);
      pular(prefixo);
      return false;
    }
    pilha_.push_back(Nivel{fd, dir, {}, 0, st.st_dev, st.st_ino, prefixo, false, false});
    ++abertos_;
    return true;
  }

  const fs::path& raiz_;
  AbrirPasta abrir_;
  std::string texto_;
  std::vector<Nivel> pilha_;
  std::size_t abertos_ = 0;
  ResultadoPercurso r_;
};

}  // namespace

bool antes_na_ordem(const fs::path& a, const fs::path& b) {
  const auto ca = nucleo::componentes_caminho(a);
  const auto cb = nucleo::componentes_caminho(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

std::array<std::string, 9> nomes_pasta_saida() {
  std::array<std::string, 9> nomes;
  for (std::size_t i = 0; i < nomes.size(); ++i)
    nomes[i] = nucleo::nome_gravavel(nucleo::frase_em(nucleo::IDIOMAS[i], "pasta-restauradas"));
  return nomes;
}

ResultadoPercurso percorrer_pasta(const fs::path& pasta, const AbrirPasta& abrir) {
  return Percurso(pasta, abrir).percorrer();
}

std::vector<fs::path> caminhos_novos(const std::vector<fs::path>& origens, std::vector<fs::path>* pulados) {
  std::vector<fs::path> novos;
  for (const fs::path& origem : origens) {
    std::error_code ec;
    if (fs::is_directory(origem, ec)) {
      auto [da_pasta, nao_lidas] = percorrer_pasta(origem);
      if (pulados) pulados->insert(pulados->end(), nao_lidas.begin(), nao_lidas.end());
      std::stable_sort(da_pasta.begin(), da_pasta.end(), antes_na_ordem);
      novos.insert(novos.end(), std::make_move_iterator(da_pasta.begin()), std::make_move_iterator(da_pasta.end()));
    } else if (restauro::eh_foto(origem)) {
      novos.push_back(origem);
    }
  }

  const auto nomes = nomes_pasta_saida();
  std::erase_if(novos, [&](const fs::path& p) {
    for (const std::string_view c : nucleo::componentes_caminho(p))
      if (std::find(nomes.begin(), nomes.end(), c) != nomes.end()) return true;
    return false;
  });

  novos.erase(std::unique(novos.begin(), novos.end(),
                          [](const fs::path& a, const fs::path& b) { return nucleo::mesmo_caminho(a, b); }),
              novos.end());
  return novos;
}

void juntar_fotos(ListaFotos& lista, std::vector<fs::path> novos) {
  // Every path of the list, found by the hash of its components; a match of
  // the hash is confirmed by comparing the components themselves.
  struct Hash {
    std::size_t operator()(const fs::path* p) const { return nucleo::hash_caminho(*p); }
  };
  struct Igual {
    bool operator()(const fs::path* a, const fs::path* b) const { return nucleo::mesmo_caminho(*a, *b); }
  };
  lista.reserve(lista.size() + novos.size());  // the pointers below stay valid
  std::unordered_set<const fs::path*, Hash, Igual> vistos;
  vistos.reserve(lista.size() + novos.size());
  for (const fs::path& p : lista) vistos.insert(&p);
  for (fs::path& p : novos) {
    if (vistos.contains(&p)) continue;
    lista.push_back(std::move(p));
    vistos.insert(&lista.back());
  }
}

std::string texto_pastas_puladas(const std::vector<fs::path>& pulados) {
  constexpr std::size_t NOMEADAS = 3;
  std::string pastas;
  for (std::size_t i = 0; i < pulados.size() && i < NOMEADAS; ++i)
    pastas += (i ? ", " : "") + nucleo::texto_caminho(pulados[i]);
  if (pulados.size() > NOMEADAS) pastas += ", …";
  return nucleo::frase("erro-pastas-puladas", {{"pastas", pastas}});
}

void adicionar_fotos(Estado& estado, const std::vector<fs::path>& origens, Resposta& resposta, Eventos* eventos) {
  std::vector<fs::path> pulados;
  std::vector<fs::path> novos = caminhos_novos(origens, &pulados);
  // The photos that were found are added all the same; the page tells the
  // user what was left out, before the new list comes.
  if (!pulados.empty() && eventos) {
    std::string aviso;
    ObjetoJson o(aviso);
    o.texto("mensagem", texto_pastas_puladas(pulados));
    o.fechar();
    eventos->emitir("fotos-puladas", std::move(aviso));
  }
  auto lista = estado.fotos->travar();
  if (lista.envenenada()) return responder_fotos(resposta, std::unexpected(texto_trava_envenenada(std::move(lista))));
  juntar_fotos(*lista, std::move(novos));
  std::vector<Foto> fotos = listar_fotos(*lista);
  lista.soltar();
  responder_fotos(resposta, std::move(fotos));
}

void tirar_foto(Estado& estado, std::uint64_t indice, Resposta& resposta) {
  auto lista = estado.fotos->travar();
  if (lista.envenenada()) return responder_fotos(resposta, std::unexpected(texto_trava_envenenada(std::move(lista))));
  if (indice < lista->size()) lista->erase(lista->begin() + static_cast<std::ptrdiff_t>(indice));
  std::vector<Foto> fotos = listar_fotos(*lista);
  lista.soltar();
  responder_fotos(resposta, std::move(fotos));
}

void limpar(Estado& estado, Resposta& resposta) {
  {
    auto lista = estado.fotos->travar();
    if (!lista.envenenada()) lista->clear();
  }
  resposta.resolver("null");
}

}  // namespace app
