#include "eventos.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Tempo = std::chrono::steady_clock::time_point;

struct Gravador : app::Eventos {
  std::vector<std::pair<std::string, std::string>> enviados;
  void emitir(std::string_view evento, std::string json) override {
    enviados.emplace_back(std::string(evento), std::move(json));
  }
};

// A clock the test moves by hand.
struct Relogio {
  Tempo t = Tempo(1000h);
  app::Emissor::Relogio fn() {
    return [this] { return t; };
  }
};

TEST(Emissor, PrimeiroRelatorioSaiNaHoraEDepoisUmACada121ms) {
  Gravador g;
  Relogio r;
  app::Emissor e(g, "previa", r.fn());
  r.t += 10min;  // a long wait for the engine lock does not matter
  emitir_previa(e, 3, 0.5f);
  ASSERT_EQ(g.enviados.size(), 1u);
  EXPECT_EQ(g.enviados[0].first, "previa");
  EXPECT_EQ(g.enviados[0].second, R"({"etapa":"riscos","fracao":0.5})");

  r.t += 120ms;
  emitir_previa(e, 3, 0.6f);
  EXPECT_EQ(g.enviados.size(), 1u) << "120 ms after the send is dropped";
  r.t += 1ms;
  emitir_previa(e, 3, 0.7f);
  EXPECT_EQ(g.enviados.size(), 2u) << "121 ms after the send goes out";
  r.t += 120ms + 999us;
  emitir_previa(e, 3, 0.8f);
  EXPECT_EQ(g.enviados.size(), 2u) << "a fraction of a millisecond does not count";
}

TEST(Emissor, RelatoriosACada50msSaiUmEmTres) {
  Gravador g;
  Relogio r;
  app::Emissor e(g, "previa", r.fn());
  std::vector<int> enviados_em;
  for (int ms = 0; ms <= 600; ms += 50) {
    const auto antes = g.enviados.size();
    emitir_previa(e, 1, 0.0f);
    if (g.enviados.size() != antes) enviados_em.push_back(ms);
    r.t += 50ms;
  }
  EXPECT_EQ(enviados_em, (std::vector<int>{0, 150, 300, 450, 600}));
}

TEST(Emissor, BaixandoCompletoSempreSai) {
  Gravador g;
  Relogio r;
  app::Emissor e(g, "baixando", r.fn());
  emitir_baixando(e, restauro::Ferramenta::rostos, 10, 100);
  r.t += 1ms;
  emitir_baixando(e, restauro::Ferramenta::rostos, 50, 100);
  r.t += 1ms;
  emitir_baixando(e, restauro::Ferramenta::rostos, 100, 100);
  ASSERT_EQ(g.enviados.size(), 2u);
  EXPECT_EQ(g.enviados[1].second, R"({"ferramenta":"rostos","feitos":100,"total":100})");
}

TEST(Emissor, RestaurandoFinalSempreSaiMesmoSemFotos) {
  Gravador g;
  Relogio r;
  app::Emissor e(g, "restaurando", r.fn());
  emitir_restaurando(e, {"a\"b.jpg", 0, 2, 0.25f, restauro::Etapa::riscos});
  r.t += 1ms;
  emitir_restaurando(e, {"c.jpg", 1, 2, 0.0f, restauro::Etapa::abrindo});
  r.t += 1ms;
  emitir_restaurando(e, {"", 2, 2, 1.0f, restauro::Etapa::gravando});
  ASSERT_EQ(g.enviados.size(), 2u);
  EXPECT_EQ(g.enviados[0].first, "restaurando");
  EXPECT_EQ(g.enviados[0].second, R"({"feitos":0,"total":2,"atual":"a\"b.jpg","etapa":"riscos","fracao":0.25})");
  EXPECT_EQ(g.enviados[1].second, R"({"feitos":2,"total":2,"atual":"","etapa":"gravando","fracao":1.0})");

  // A batch of no photos still sends its final report, right after another.
  app::Emissor vazio(g, "restaurando", r.fn());
  emitir_restaurando(vazio, {"", 0, 0, 1.0f, restauro::Etapa::gravando});
  emitir_restaurando(vazio, {"", 0, 0, 1.0f, restauro::Etapa::gravando});
  EXPECT_EQ(g.enviados.size(), 4u);
}

TEST(Emissor, RelogioQueVoltaContaComoZero) {
  Gravador g;
  Relogio r;
  app::Emissor e(g, "previa", r.fn());
  emitir_previa(e, 1, 0.1f);
  r.t -= 5s;
  emitir_previa(e, 1, 0.2f);
  EXPECT_EQ(g.enviados.size(), 1u);
}

}  // namespace
