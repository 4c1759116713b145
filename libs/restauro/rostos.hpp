#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "restauro/imagem.hpp"
#include "restauro/rede.hpp"

namespace restauro {

struct Ponto {
  float x = 0, y = 0;
};

struct Retangulo {
  float x = 0, y = 0, largura = 0, altura = 0;
};

// One detected face, in pixels of the photo that was searched (fractional, not
// clamped to the photo). Landmarks: eye on the image's left, eye on the right,
// nose tip, mouth corner on the left, mouth corner on the right.
struct Rosto {
  Retangulo caixa;
  std::array<Ponto, 5> pontos;
  float nota = 0;
};

// Runs the face detector once on `imagem` (the photo or a tile of it at offset
// ox, oy) and returns the faces scoring 0.6 or more, in photo coordinates.
std::expected<std::vector<Rosto>, std::string> detectar_rostos(const Rede& rede, const Imagem& imagem, float ox,
                                                               float oy);

// Searches the whole photo and, when its longer side reaches 1281 pixels,
// overlapping 960-pixel tiles too; returns the faces by score, highest first,
// with duplicates and faces under 16 pixels removed.
std::expected<std::vector<Rosto>, std::string> procurar_rostos(const Rede& rede, const Imagem& foto);

// Highest score first; equal scores keep their order (IEEE total order).
void ordenar_rostos(std::vector<Rosto>& rostos);

// The search's final pass over all candidates: sorts them, keeps a face only
// when it overlaps every face already kept by IoU below 0.3, then drops faces
// narrower or lower than 16 pixels.
std::vector<Rosto> escolher_rostos(std::vector<Rosto> candidatos);

// Intersection over union of two boxes (union floored at 1e-6).
float sobreposicao(const Retangulo& a, const Retangulo& b);

// --- Face restoration -----------------------------------------------------

// Where the five landmarks sit in the 512 x 512 aligned crop: the centre and
// each point's offset from it.
struct Gabarito {
  Ponto centro;
  std::array<Ponto, 5> desvios;
};
inline constexpr Gabarito GABARITO_ROSTO{{256.5737f, 307.34433f},
                                         {{{-63.592316f, -67.39725f},
                                           {62.32907f, -67.15073f},
                                           {0.060455322f, 6.6750183f},
                                           {-55.31253f, 64.0661f},
                                           {56.51535f, 63.806854f}}}};

// Similarity from photo to crop coordinates: u = a·x − b·y + tx,
// v = b·x + a·y + ty.
struct Transformacao {
  float a = 1, b = 0, tx = 0, ty = 0;
};

struct RostoAlinhado {
  Imagem recorte;  // 512 x 512
  Transformacao transformacao;
};

// The pixel at (x, y) with both clamped into the image, which must not be empty.
std::array<float, 3> amostra_bilinear(const Imagem& imagem, std::int64_t x, std::int64_t y);

// Cuts the 512 x 512 crop in which the face's landmarks best fit the template.
RostoAlinhado alinhar_rosto(const Rosto& rosto, const Imagem& foto);

// Runs the face restoration network on an aligned crop.
std::expected<Imagem, std::string> restaurar_rosto(const Rede& rede, const Imagem& recorte);

// Pastes the restored crop back through the face's transform, faded out towards
// the crop's border and weighted by `forca` (not capped at 1).
void colar_rosto(Imagem& foto, const Imagem& restaurado, const Transformacao& t, float forca);

}  // namespace restauro
