// Test support for the command core: a reply channel and an event sink that
// record what they get, a gate that holds a worker where the test wants it,
// scratch folders, photo files and models folders.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "comandos.hpp"
#include "estado.hpp"
#include "app/ponte.hpp"
#include "restauro/imagem.hpp"
#include "restauro/modelos.hpp"
#include "teste/temporaria.hpp"

namespace app::teste {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a test waits for something that must happen; only a broken
// program ever reaches it.
inline constexpr auto PRAZO = 60s;

// Records every answer; a second answer is a fault the tests look for.
class RespostaTeste : public Resposta {
 public:
  void resolver(std::string json) override { anotar(true, std::move(json)); }
  void rejeitar(std::string json) override { anotar(false, std::move(json)); }

  // Waits for the first answer; false when none came in time.
  bool esperar(std::chrono::steady_clock::duration prazo = PRAZO) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, prazo, [&] { return respostas_ > 0; });
  }
  bool respondida() {
    std::lock_guard lk(mu_);
    return respostas_ > 0;
  }
  int respostas() {
    std::lock_guard lk(mu_);
    return respostas_;
  }
  bool resolvida() {
    std::lock_guard lk(mu_);
    return resolvida_;
  }
  std::string json() {
    std::lock_guard lk(mu_);
    return json_;
  }
  nlohmann::ordered_json valor() { return nlohmann::ordered_json::parse(json()); }

 private:
  void anotar(bool resolvida, std::string json) {
    std::lock_guard lk(mu_);
    if (++respostas_ == 1) {
      resolvida_ = resolvida;
      json_ = std::move(json);
    }
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  int respostas_ = 0;
  bool resolvida_ = false;
  std::string json_;
};

// Records every event; `ao_emitir` runs on the sending worker after the
// event was recorded (it may hold the worker there, or throw).
class EventosTeste : public Eventos {
 public:
  void emitir(std::string_view evento, std::string json) override {
    std::function<void(std::string_view, const std::string&)> f;
    {
      std::lock_guard lk(mu_);
      recebidos_.emplace_back(std::string(evento), json);
      f = ao_emitir_;
    }
    if (f) f(evento, json);
  }
  void ao_emitir(std::function<void(std::string_view, const std::string&)> f) {
    std::lock_guard lk(mu_);
    ao_emitir_ = std::move(f);
  }
  std::vector<std::string> de(std::string_view evento) {
    std::lock_guard lk(mu_);
    std::vector<std::string> r;
    for (const auto& [e, j] : recebidos_)
      if (e == evento) r.push_back(j);
    return r;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> recebidos_;
  std::function<void(std::string_view, const std::string&)> ao_emitir_;
};

// Holds whoever passes until it is opened.
class Portao {
 public:
  void passar() {
    std::unique_lock lk(mu_);
    ++chegadas_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return aberto_; });
  }
  bool esperar_chegadas(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, PRAZO, [&] { return chegadas_ >= n; });
  }
  void abrir() {
    std::lock_guard lk(mu_);
    aberto_ = true;
    cv_.notify_all();
  }
  ~Portao() { abrir(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int chegadas_ = 0;
  bool aberto_ = false;
};

// One call through the handler; the test then waits on the reply.
struct Chamador {
  std::shared_ptr<Estado> estado;
  std::shared_ptr<EventosTeste> eventos = std::make_shared<EventosTeste>();

  std::shared_ptr<RespostaTeste> chamar(std::string comando, std::string argumentos = "{}") {
    auto r = std::make_shared<RespostaTeste>();
    const bool tratado = despachar_comando(estado, Chamada{std::move(comando), std::move(argumentos), r}, eventos);
    if (!tratado) ADD_FAILURE() << "command not handled";
    return r;
  }
  // Calls and waits for the answer.
  std::shared_ptr<RespostaTeste> responder(std::string comando, std::string argumentos = "{}") {
    auto r = chamar(std::move(comando), std::move(argumentos));
    if (!r->esperar()) ADD_FAILURE() << "no answer";
    return r;
  }
};

// A fresh folder, deleted with everything in it at the end of the scope.
class Pasta : public nucleo::teste::Temporaria {
 public:
  Pasta() : Temporaria("ormelle-app") {}
};

inline void gravar(const fs::path& caminho, std::string_view conteudo) {
  fs::create_directories(caminho.parent_path());
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
}

// A JPEG of a smooth colour ramp.
inline std::string jpeg(std::uint32_t largura, std::uint32_t altura) {
  restauro::Imagem img(largura, altura);
  for (std::uint32_t y = 0; y < altura; ++y)
    for (std::uint32_t x = 0; x < largura; ++x) {
      float* p = img.pixel(x, y);
      p[0] = static_cast<float>(x) / static_cast<float>(largura);
      p[1] = static_cast<float>(y) / static_cast<float>(altura);
      p[2] = 0.4f;
    }
  auto bytes = restauro::gravar_jpeg(img, 90, std::nullopt, std::nullopt);
  if (!bytes) throw std::runtime_error(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

inline std::string ler(const fs::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The catalogue of the generated test networks, in `pasta`: copied there
// when `instalar`, else an empty models folder.
inline restauro::Catalogo catalogo_teste(const fs::path& pasta, bool instalar) {
  const fs::path redes(ORMELLE_REDES_TESTE);
  if (instalar) fs::copy(redes, pasta, fs::copy_options::recursive);
  auto c = restauro::ler_catalogo(ler(redes / "modelos.json"), pasta);
  if (!c) throw std::runtime_error(c.error());
  return *c;
}

// Makes the next holder of `trava` fail, as a worker that ends by an
// exception does.
template <typename T>
void envenenar(Trava<T>& trava) {
  try {
    auto g = trava.travar();
    throw std::runtime_error("falha de teste");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace app::teste
