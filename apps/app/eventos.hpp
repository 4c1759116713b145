#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/ponte.hpp"
#include "restauro/lote.hpp"
#include "restauro/modelos.hpp"

namespace app {

// One throttled event stream: a report goes out when it is forced or when at
// least 121 whole milliseconds have passed since the previous send attempt.
// Dropped reports are never sent later. Owned and used by one worker.
class Emissor {
 public:
  using Relogio = std::function<std::chrono::steady_clock::time_point()>;

  Emissor(Eventos& eventos, std::string_view nome, Relogio relogio = {});

  // Sends the payload that monta() writes, unless throttled. The payload is
  // built only when the report goes out.
  template <typename Montar>
  void enviar(bool forcado, Montar&& monta) {
    if (!forcado && !passou_intervalo()) return;
    eventos_.emitir(nome_, monta());
    ultimo_ = agora();
  }

 private:
  bool passou_intervalo() const;
  std::chrono::steady_clock::time_point agora() const;

  Eventos& eventos_;
  std::chrono::steady_clock::time_point ultimo_;
  std::string_view nome_;
  Relogio relogio_;
};

// {"etapa":…,"fracao":…}; never forced.
void emitir_previa(Emissor& emissor, std::uint8_t etapa, float fracao);

// {"feitos":…,"total":…,"atual":…,"etapa":…,"fracao":…}; forced when
// feitos == total (the batch's final report).
void emitir_restaurando(Emissor& emissor, restauro::ProgressoLote progresso);

// {"ferramenta":…,"feitos":…,"total":…}; forced when feitos == total.
void emitir_baixando(Emissor& emissor, restauro::Ferramenta ferramenta, std::uint64_t feitos, std::uint64_t total);

// {"ferramenta":…,"esperando":true}: the tool's download waits for another
// download of one of its models (another window's); always forced.
void emitir_esperando(Emissor& emissor, restauro::Ferramenta ferramenta);

}  // namespace app
