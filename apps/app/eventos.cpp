/*
 * Throttles each named progress stream and builds its JSON payloads. An Emissor remembers its last
 * send time and lets a report through only when it is forced or enough time has passed. The four
 * emitir functions each write one payload shape with ObjetoJson and decide when a report is
 * forced. The clock can be injected, for tests.
 */
#include "eventos.hpp"

#include "registros.hpp"

namespace app {

Emissor::Emissor(Eventos& eventos, std::string_view nome, Relogio relogio)
    : eventos_(eventos), nome_(nome), relogio_(std::move(relogio)) {
  // A second in the past, so that the first report is never throttled.
  ultimo_ = agora() - std::chrono::seconds(1);
}

std::chrono::steady_clock::time_point Emissor::agora() const {
  return relogio_ ? relogio_() : std::chrono::steady_clock::now();
}

bool Emissor::passou_intervalo() const {
  const auto t = agora();
  // A clock that appears to run backwards counts as no time passed, so the report is throttled.
  const auto decorrido = t < ultimo_ ? std::chrono::nanoseconds(0) : t - ultimo_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(decorrido).count();
  // Whole milliseconds after truncation: 120.9 ms counts as 120 and is throttled, while 121 ms
  // goes out.
  return ms > 120;
}

void emitir_previa(Emissor& emissor, std::uint8_t etapa, float fracao) {
  emissor.enviar(false, [&] {
    std::string out;
    ObjetoJson o(out);
    escrever_etapa(o, etapa);
    escrever_fracao(o, fracao);
    o.fechar();
    return out;
  });
}

void emitir_restaurando(Emissor& emissor, restauro::ProgressoLote progresso) {
  // Forced when feitos equals total, which also includes an empty batch where both are 0.
  emissor.enviar(progresso.feitos == progresso.total, [&] {
    std::string out;
    ObjetoJson o(out);
    o.inteiro("feitos", progresso.feitos);
    o.inteiro("total", progresso.total);
    o.texto("atual", progresso.atual);
    escrever_etapa(o, static_cast<std::uint8_t>(progresso.etapa));
    escrever_fracao(o, progresso.fracao);
    o.fechar();
    return out;
  });
}

void emitir_baixando(Emissor& emissor, restauro::Ferramenta ferramenta, std::uint64_t feitos, std::uint64_t total) {
  emissor.enviar(feitos == total, [&] {
    std::string out;
    ObjetoJson o(out);
    escrever_ferramenta(o, ferramenta);
    o.inteiro("feitos", feitos);
    o.inteiro("total", total);
    o.fechar();
    return out;
  });
}

void emitir_esperando(Emissor& emissor, restauro::Ferramenta ferramenta) {
  emissor.enviar(true, [&] {
    std::string out;
    ObjetoJson o(out);
    escrever_ferramenta(o, ferramenta);
    o.booleano("esperando", true);
    o.fechar();
    return out;
  });
}

}  // namespace app
