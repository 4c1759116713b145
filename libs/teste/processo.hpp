#pragma once
// Test support for the pipeline and the batch: a models folder of its own
// with the generated networks installed, and small photos.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "restauro/processo.hpp"
#include "teste/redes.hpp"
#include "teste/temporaria.hpp"

namespace restauro::teste {

namespace fs = std::filesystem;

inline fs::path pasta_temporaria(const char* prefixo) { return nucleo::teste::criar_pasta_temporaria(prefixo); }

// A models folder holding a copy of the generated networks, all installed.
struct PastaModelos {
  fs::path pasta;
  Catalogo catalogo;

  PastaModelos() : pasta(pasta_temporaria("ormelle-modelos")) {
    fs::copy(pasta_redes_teste(), pasta, fs::copy_options::recursive);
    std::ifstream f(pasta / "modelos.json", std::ios::binary);
    const std::string manifesto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto c = ler_catalogo(manifesto, pasta);
    if (!c) ADD_FAILURE() << c.error();
    catalogo = c.value_or(Catalogo{});
  }
  ~PastaModelos() {
    std::error_code ec;
    fs::remove_all(pasta, ec);
  }
  PastaModelos(const PastaModelos&) = delete;
  PastaModelos& operator=(const PastaModelos&) = delete;

  // Takes a model's stamps away: its files no longer count as installed.
  void desinstalar(std::string_view id) const {
    for (const auto& e : fs::directory_iterator(pasta / id))
      if (e.path().extension() == ".sha256") fs::remove(e.path());
  }

  // The engine tries the processor only: there is no DirectML here anyway.
  Motor motor() const { return Motor{catalogo, {}, false}; }
};

// Every call of the pipeline's progress callback.
struct Relatos {
  std::vector<std::pair<std::uint8_t, float>> chamadas;
  Progresso funcao() {
    return [this](std::uint8_t e, float f) { chamadas.emplace_back(e, f); };
  }
  std::vector<std::uint8_t> etapas() const {
    std::vector<std::uint8_t> v;
    for (const auto& c : chamadas) v.push_back(c.first);
    return v;
  }
  bool contem(Etapa e) const {
    for (const auto& c : chamadas)
      if (c.first == static_cast<std::uint8_t>(e)) return true;
    return false;
  }
};

// Grey ramp from `de` to `ate` along x. Below 0.6 the stand-in face detector
// finds nothing in it.
inline Imagem rampa(std::uint32_t w, std::uint32_t h, float de = 0.3f, float ate = 0.5f) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      p[0] = p[1] = p[2] = de + (ate - de) * float(x) / float(std::max(w, 2u) - 1);
    }
  return img;
}

// The ramp with a dark hair one pixel high across [x0, x1) on row y.
inline Imagem com_fio(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t x1, std::uint32_t y) {
  Imagem img = rampa(w, h);
  for (std::uint32_t x = x0; x < x1; ++x)
    for (int c = 0; c < 3; ++c) img.pixel(x, y)[c] -= 0.3f;
  return img;
}

// Clearly coloured: red and blue halves.
inline Imagem colorida(std::uint32_t w, std::uint32_t h) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      const bool esq = x < w / 2;
      p[0] = esq ? 0.55f : 0.2f;
      p[1] = 0.3f;
      p[2] = esq ? 0.2f : 0.5f;
    }
  return img;
}

// Grey noise between `de` and `ate`, the same for the same seed: it
// compresses badly, so its files are large for their size.
inline Imagem ruido(std::uint32_t w, std::uint32_t h, unsigned semente, float de = 0.3f, float ate = 0.5f) {
  Imagem img(w, h);
  std::mt19937 g(semente);
  std::uniform_real_distribution<float> u(de, ate);
  for (float& v : img.dados) v = u(g);
  return img;
}

// Settings with every step off.
inline Ajustes nada() {
  Ajustes a;
  a.recortar_borda = false;
  a.desbotado = 0;
  a.riscos = false;
  a.rostos = false;
  a.colorir = false;
  a.tirar_tom = false;
  a.ampliar = 1;
  return a;
}

inline std::vector<std::string_view> ids(const std::vector<Passo>& passos) {
  std::vector<std::string_view> v;
  for (const Passo& p : passos) v.push_back(p.id);
  return v;
}

// An environment variable set (or removed) for one scope.
class Ambiente {
 public:
  Ambiente(const char* nome, const char* valor) : nome_(nome) {
    if (const char* antes = std::getenv(nome)) antes_ = antes;
    if (valor)
      ::setenv(nome, valor, 1);
    else
      ::unsetenv(nome);
  }
  ~Ambiente() {
    if (antes_)
      ::setenv(nome_.c_str(), antes_->c_str(), 1);
    else
      ::unsetenv(nome_.c_str());
  }
  Ambiente(const Ambiente&) = delete;
  Ambiente& operator=(const Ambiente&) = delete;

 private:
  std::string nome_;
  std::optional<std::string> antes_;
};

}  // namespace restauro::teste
