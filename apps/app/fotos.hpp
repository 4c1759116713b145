#pragma once
// The photo list commands and the path rules they rest on.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "estado.hpp"
#include "app/ponte.hpp"

namespace app {

// Paths are equal as nucleo::mesmo_caminho says.

// Path order: component by component, names by their bytes; a path whose
// components run out first comes first (so "a/z" sorts before "a b/c").
bool antes_na_ordem(const std::filesystem::path& a, const std::filesystem::path& b);

// The output folder's name in each of the nine languages, in language order.
std::array<std::string, 9> nomes_pasta_saida();

// Every regular photo file under `pasta`, in the order the file system lists
// them: links inside the tree are not followed (the folder itself is, when it
// is a link), at most 10 folders are open at once, and entries that cannot
// be read are skipped. Folders are opened relative to their parent, so a
// tree deeper than the longest path the system takes is walked whole.
std::vector<std::filesystem::path> percorrer_pasta(const std::filesystem::path& pasta);

// What a call of adicionar_fotos brings: files and the sorted contents of
// folders, in the order given, without photos inside output folders and
// without a path equal to the one just before it. Takes no lock.
std::vector<std::filesystem::path> caminhos_novos(const std::vector<std::filesystem::path>& origens);

// Appends each new path that is not yet in the list (nor among those just
// appended), in order.
void juntar_fotos(ListaFotos& lista, std::vector<std::filesystem::path> novos);

// The three commands; each answers the call once.
void adicionar_fotos(Estado& estado, const std::vector<std::filesystem::path>& origens, Resposta& resposta);
void tirar_foto(Estado& estado, std::uint64_t indice, Resposta& resposta);
void limpar(Estado& estado, Resposta& resposta);

}  // namespace app
