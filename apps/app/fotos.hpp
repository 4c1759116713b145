#pragma once
// The photo list commands and the path rules they rest on.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "estado.hpp"
#include "app/ponte.hpp"

namespace app {

// Paths are equal as nucleo::mesmo_caminho says.

// Path order: component by component, names by their bytes; a path whose
// components run out first comes first (so "a/z" sorts before "a b/c").
bool antes_na_ordem(const std::filesystem::path& a, const std::filesystem::path& b);

// The output folder's name in each of the nine languages, in language
// order, as the batch gives it (nucleo::nome_gravavel).
std::array<std::string, 9> nomes_pasta_saida();

// How the walk opens a folder: openat(de, nome, opcoes) (tests put faults
// there).
using AbrirPasta = std::function<int(int de, const char* nome, int opcoes)>;

struct ResultadoPercurso {
  std::vector<std::filesystem::path> fotos;
  // Folders whose contents (all or the rest) could not be read.
  std::vector<std::filesystem::path> pulados;
};

// Every regular photo file under `pasta`, in the order the file system lists
// them: links inside the tree are not followed (the folder itself is, when it
// is a link), a folder met again below itself (a bind mount) is not entered
// twice, and at most 10 folders are open at once. Folders are opened
// relative to their parent, so a tree deeper than the longest path the
// system takes is walked whole; a folder closed on the way down is opened
// again through its child's ".." or, failing that, by its names, and a
// momentary lack of handles is waited out. What still cannot be read is
// skipped and named in `pulados`.
ResultadoPercurso percorrer_pasta(const std::filesystem::path& pasta, const AbrirPasta& abrir = {});

// What a call of adicionar_fotos brings: files and the sorted contents of
// folders, in the order given, without photos inside output folders and
// without a path equal to the one just before it; the folders that could
// not be read whole go to `pulados`, when given. Takes no lock.
std::vector<std::filesystem::path> caminhos_novos(const std::vector<std::filesystem::path>& origens,
                                                  std::vector<std::filesystem::path>* pulados = nullptr);

// Appends each new path that is not yet in the list (nor among those just
// appended), in order.
void juntar_fotos(ListaFotos& lista, std::vector<std::filesystem::path> novos);

// The text that tells the user which folders could not be read whole (the
// first three of them).
std::string texto_pastas_puladas(const std::vector<std::filesystem::path>& pulados);

// The three commands; each answers the call once. When folders could not be
// read whole, adicionar_fotos also sends the event "fotos-puladas"
// ({"mensagem": texto_pastas_puladas}) before it answers.
void adicionar_fotos(Estado& estado, const std::vector<std::filesystem::path>& origens, Resposta& resposta,
                     Eventos* eventos = nullptr);
void tirar_foto(Estado& estado, std::uint64_t indice, Resposta& resposta);
void limpar(Estado& estado, Resposta& resposta);

}  // namespace app
