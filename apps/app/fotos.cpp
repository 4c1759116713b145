#include "fotos.hpp"

#include <ftw.h>

#include <algorithm>
#include <string_view>

#include "nucleo/frases.hpp"
#include "nucleo/idioma.hpp"
#include "registros.hpp"
#include "restauro/imagem.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

// A path's components: the root "/" when there is one, then every name;
// empty names (doubled or trailing separators) and "." after the first
// component are left out.
std::vector<std::string_view> componentes(const fs::path& caminho) {
  const std::string& s = caminho.native();
  std::vector<std::string_view> r;
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    r.emplace_back("/");
    while (i < s.size() && s[i] == '/') ++i;
  }
  while (i < s.size()) {
    std::size_t fim = s.find('/', i);
    if (fim == std::string::npos) fim = s.size();
    const std::string_view nome(s.data() + i, fim - i);
    if (!nome.empty() && !(nome == "." && !r.empty())) r.push_back(nome);
    i = fim;
    while (i < s.size() && s[i] == '/') ++i;
  }
  return r;
}

// What the walk in progress on this thread collects (nftw takes no context).
thread_local std::vector<fs::path>* coletados = nullptr;

int ao_visitar(const char* caminho, const struct stat* st, int tipo, struct FTW*) {
  // FTW_F is a regular file or anything else that is not a folder or a link;
  // only regular files count. Folders that cannot be read (FTW_DNR) and
  // entries whose type cannot be read (FTW_NS) are skipped.
  if (tipo != FTW_F || !S_ISREG(st->st_mode)) return 0;
  const fs::path p(caminho);
  if (restauro::eh_foto(p)) coletados->push_back(p);
  return 0;
}

}  // namespace

bool mesmo_caminho(const fs::path& a, const fs::path& b) { return componentes(a) == componentes(b); }

bool antes_na_ordem(const fs::path& a, const fs::path& b) {
  const auto ca = componentes(a);
  const auto cb = componentes(b);
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

std::array<std::string, 9> nomes_pasta_saida() {
  std::array<std::string, 9> nomes;
  for (std::size_t i = 0; i < nomes.size(); ++i)
    nomes[i] = nucleo::frase_em(nucleo::IDIOMAS[i], "pasta-restauradas");
  return nomes;
}

std::vector<fs::path> percorrer_pasta(const fs::path& pasta) {
  // Walked through "<pasta>/." so that a starting folder that is a link is
  // followed; every path found is then rebuilt under `pasta` itself.
  const std::string inicio = pasta.native() + "/.";
  std::vector<fs::path> achados;
  coletados = &achados;
  ::nftw(inicio.c_str(), ao_visitar, 10, FTW_PHYS);
  coletados = nullptr;
  for (fs::path& p : achados) {
    std::string_view resto(p.native());
    resto.remove_prefix(inicio.size());
    while (!resto.empty() && resto.front() == '/') resto.remove_prefix(1);
    p = pasta / fs::path(resto);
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
      novos.insert(novos.end(), std::make_move_iterator(da_pasta.begin()),
                   std::make_move_iterator(da_pasta.end()));
    } else if (restauro::eh_foto(origem)) {
      novos.push_back(origem);
    }
  }

  const auto nomes = nomes_pasta_saida();
  std::erase_if(novos, [&](const fs::path& p) {
    for (const std::string_view c : componentes(p))
      if (std::find(nomes.begin(), nomes.end(), c) != nomes.end()) return true;
    return false;
  });

  novos.erase(std::unique(novos.begin(), novos.end(), mesmo_caminho), novos.end());
  return novos;
}

void adicionar_fotos(Estado& estado, const std::vector<fs::path>& origens, Resposta& resposta) {
  std::vector<fs::path> novos = caminhos_novos(origens);
  auto lista = estado.fotos->travar();
  if (lista.envenenada()) return responder_fotos(resposta, std::unexpected(texto_trava_envenenada(std::move(lista))));
  for (fs::path& p : novos) {
    const bool ja_existe =
        std::any_of(lista->begin(), lista->end(), [&](const fs::path& q) { return mesmo_caminho(p, q); });
    if (!ja_existe) lista->push_back(std::move(p));
  }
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
