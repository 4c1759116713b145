#include "fotos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "nucleo/frases.hpp"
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

  // Reads what is left of the listing into memory and lets the handle go.
  void guardar_e_fechar() {
    if (dir) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string_view nome(e->d_name);
        if (nome != "." && nome != "..") resto.emplace_back(nome, e->d_type);
      }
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

}  // namespace

bool antes_na_ordem(const fs::path& a, const fs::path& b) {
  const auto ca = nucleo::componentes_caminho(a);
  const auto cb = nucleo::componentes_caminho(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

std::array<std::string, 9> nomes_pasta_saida() {
  std::array<std::string, 9> nomes;
  for (std::size_t i = 0; i < nomes.size(); ++i) nomes[i] = nucleo::frase_em(nucleo::IDIOMAS[i], "pasta-restauradas");
  return nomes;
}

std::vector<fs::path> percorrer_pasta(const fs::path& pasta) {
  // Every folder is opened relative to its parent's handle, so that the
  // depth of the tree is not bounded by the longest path the system takes.
  // The paths yielded are the given text joined with the names found.
  std::vector<fs::path> achados;
  std::string texto = (pasta / "").native();

  std::vector<Nivel> pilha;
  struct Soltar {
    std::vector<Nivel>& pilha;
    ~Soltar() {
      for (Nivel& n : pilha) n.soltar();
    }
  } soltar_tudo{pilha};  // also when an allocation fails midway
  std::size_t abertos = 0;
  // Closes the oldest open folder of the stack but the deepest, whose handle
  // the next open goes through (its entries still to visit are kept in
  // memory); false when no other folder is open.
  const auto fechar_o_mais_antigo = [&] {
    for (std::size_t i = 0; i + 1 < pilha.size(); ++i)
      if (pilha[i].fd >= 0) {
        pilha[i].guardar_e_fechar();
        --abertos;
        return true;
      }
    return false;
  };
  // Opens the folder `nome` under the handle `de`, never with more than
  // ABERTOS open: the oldest one is closed first when they are all in use.
  // When the process is out of handles, older folders are closed one by one
  // and the open tried again, so a subtree is given up only when nothing
  // else is left to close.
  const auto abrir_pasta = [&](int de, const char* nome, int opcoes) {
    if (abertos >= ABERTOS) fechar_o_mais_antigo();
    for (;;) {
      const int fd = ::openat(de, nome, O_RDONLY | O_DIRECTORY | O_CLOEXEC | opcoes);
      if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !fechar_o_mais_antigo()) return fd;
    }
  };
  // Puts an opened folder on the stack; a folder that cannot be listed is
  // skipped.
  const auto empilhar = [&](int fd, std::size_t prefixo) {
    struct stat st {};
    DIR* dir = ::fstat(fd, &st) == 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
      ::close(fd);
      return;
    }
    pilha.push_back(Nivel{fd, dir, {}, 0, st.st_dev, st.st_ino, prefixo});
    ++abertos;
  };

  // The starting folder is followed when it is a link; nothing inside is.
  const int raiz = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raiz < 0) return achados;
  empilhar(raiz, texto.size());

  while (!pilha.empty()) {
    Nivel& topo = pilha.back();
    // The next entry of the deepest folder, from the system or from memory.
    std::string_view nome;
    unsigned char tipo = DT_UNKNOWN;
    bool tem = false;
    if (topo.dir) {
      while (const dirent* e = ::readdir(topo.dir)) {
        nome = e->d_name;
        if (nome == "." || nome == "..") continue;
        tipo = e->d_type;
        tem = true;
        break;
      }
    } else if (topo.fd >= 0 && topo.proximo < topo.resto.size()) {
      const auto& [n, t] = topo.resto[topo.proximo++];
      nome = n;
      tipo = t;
      tem = true;
    }

    if (!tem) {
      // Done with this folder (or it could not be opened again). A parent
      // closed earlier is opened again through "..", but only when that is
      // still the same folder (it may have been moved away meanwhile);
      // otherwise what was left of it is skipped.
      Nivel feito = std::move(pilha.back());
      pilha.pop_back();
      if (feito.fd >= 0) {
        if (!pilha.empty() && pilha.back().fd < 0) {
          Nivel& pai = pilha.back();
          const int fd = abrir_pasta(feito.fd, "..", 0);
          struct stat st {};
          if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == pai.dev && st.st_ino == pai.ino) {
            pai.fd = fd;
            ++abertos;
          } else if (fd >= 0) {
            ::close(fd);
          }
        }
        feito.soltar();
        --abertos;
      }
      continue;
    }

    texto.resize(topo.prefixo);
    texto.append(nome);
    const std::string_view nome_no_texto = std::string_view(texto).substr(topo.prefixo);
    if (tipo == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(topo.fd, nome_no_texto.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      tipo = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (tipo == DT_REG) {
      fs::path p(texto);
      if (restauro::eh_foto(p)) achados.push_back(std::move(p));
    } else if (tipo == DT_DIR) {
      const int fd = abrir_pasta(topo.fd, nome_no_texto.data(), O_NOFOLLOW);
      if (fd < 0) continue;
      texto.push_back('/');
      empilhar(fd, texto.size());
    }
  }
  return achados;
}

std::vector<fs::path> caminhos_novos(const std::vector<fs::path>& origens) {
  std::vector<fs::path> novos;
  for (const fs::path& origem : origens) {
    std::error_code ec;
    if (fs::is_directory(origem, ec)) {
      std::vector<fs::path> da_pasta = percorrer_pasta(origem);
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

void adicionar_fotos(Estado& estado, const std::vector<fs::path>& origens, Resposta& resposta) {
  std::vector<fs::path> novos = caminhos_novos(origens);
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
