#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace app {

// The reply channel of one command call. Exactly one of resolver/rejeitar is
// called, once, from any thread; the value is JSON text.
class Resposta {
 public:
  virtual ~Resposta() = default;
  virtual void resolver(std::string json) = 0;
  virtual void rejeitar(std::string json) = 0;
};

// One command call from the page.
struct Chamada {
  std::string comando;
  std::string argumentos;  // JSON object text
  std::shared_ptr<Resposta> resposta;
};

// Where events for the page go; may be called from any thread.
class Eventos {
 public:
  virtual ~Eventos() = default;
  virtual void emitir(std::string_view evento, std::string json) = 0;
};

}  // namespace app
