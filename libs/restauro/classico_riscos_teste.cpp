// Scratch mask: filters, local means, components and the detector as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "restauro/classico.hpp"

using namespace restauro;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Smooth grey ramp from 0.3 to 0.7 along x: nothing in it stands out.
Imagem gradiente(std::uint32_t w, std::uint32_t h) {
  Imagem img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      float* p = img.pixel(x, y);
      p[0] = p[1] = p[2] = 0.3f + 0.4f * float(x) / float(std::max(w, 2u) - 1);
    }
  return img;
}

// Darkens [x0, x1) x [y0, y1) by 0.4.
void escurecer(Imagem& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) img.pixel(x, y)[c] -= 0.4f;
}

struct Ret {
  std::uint32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

Mascara mascara_de(std::uint32_t w, std::uint32_t h, std::initializer_list<Ret> rets) {
  Mascara m(w, h);
  for (const Ret& r : rets)
    for (std::uint32_t y = r.y0; y < r.y1; ++y)
      for (std::uint32_t x = r.x0; x < r.x1; ++x) m.em(x, y) = 255;
  return m;
}

std::size_t marcados(const Mascara& m) {
  return std::size_t(std::count(m.dados.begin(), m.dados.end(), std::uint8_t(255)));
}

// ---------------------------------------------------------------------------

std::vector<float> min_max_ref(const std::vector<float>& v, std::uint32_t w, std::uint32_t h, std::uint32_t r,
                               Extremo e) {
  std::vector<float> s(v.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      float best = NaN;
      for (std::int64_t yy = std::max<std::int64_t>(0, y - r); yy <= std::min<std::int64_t>(h - 1, y + r); ++yy)
        for (std::int64_t xx = std::max<std::int64_t>(0, x - r); xx <= std::min<std::int64_t>(w - 1, x + r); ++xx) {
          const float c = v[yy * w + xx];
          if (std::isnan(c)) continue;
          if (std::isnan(best) || (e == Extremo::minimo ? c < best : c > best)) best = c;
        }
      s[y * w + x] = best;
    }
  return s;
}

std::vector<double> media_ref(const std::vector<float>& v, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
  std::vector<double> s(v.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      double soma = 0;
      int n = 0;
      for (std::int64_t yy = std::max<std::int64_t>(0, y - r); yy <= std::min<std::int64_t>(h - 1, y + r); ++yy)
        for (std::int64_t xx = std::max<std::int64_t>(0, x - r); xx <= std::min<std::int64_t>(w - 1, x + r); ++xx) {
          soma += v[yy * w + xx];
          ++n;
        }
      s[y * w + x] = soma / n;
    }
  return s;
}

struct Mapa {
  std::uint32_t w, h, r;
};
const Mapa MAPAS[] = {{1, 1, 0},   {1, 1, 3},   {7, 5, 0},     {7, 5, 1},    {7, 5, 3},    {3, 150, 4},
                      {150, 3, 4}, {64, 48, 5}, {130, 70, 18}, {61, 97, 30}, {200, 131, 7}};

std::vector<float> aleatorio(std::size_t n, unsigned semente, double parte_nan) {
  std::mt19937 g(semente);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> v(n);
  for (float& x : v) x = u(g) < parte_nan ? NaN : u(g);
  return v;
}

bool iguais(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(FiltroMinMax, IgualAJanelaInteiraRecortada) {
  unsigned semente = 1;
  for (const Mapa& m : MAPAS)
    for (double parte_nan : {0.0, 0.2})
      for (Extremo e : {Extremo::minimo, Extremo::maximo}) {
        const auto v = aleatorio(std::size_t(m.w) * m.h, semente++, parte_nan);
        const auto ref = min_max_ref(v, m.w, m.h, m.r, e);
        const auto r = filtro_min_max(v, m.w, m.h, m.r, e);
        ASSERT_EQ(r.size(), ref.size());
        for (std::size_t i = 0; i < r.size(); ++i)
          ASSERT_TRUE(iguais(r[i], ref[i])) << m.w << "x" << m.h << " r=" << m.r << " nan=" << parte_nan
                                            << " max=" << (e == Extremo::maximo) << " i=" << i;
      }
}

TEST(FiltroMinMax, NaNSoQuandoAJanelaInteiraENaN) {
  std::vector<float> v(9 * 9, NaN);
  v[4 * 9 + 4] = 0.25f;
  const auto r = filtro_min_max(v, 9, 9, 2, Extremo::maximo);
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 9; ++x) {
      const bool perto = std::abs(int(x) - 4) <= 2 && std::abs(int(y) - 4) <= 2;
      if (perto) {
        EXPECT_EQ(r[y * 9 + x], 0.25f);
      } else {
        EXPECT_TRUE(std::isnan(r[y * 9 + x]));
      }
    }
  EXPECT_TRUE(filtro_min_max({}, 0, 0, 3, Extremo::minimo).empty());
}

TEST(MediaLocal, IgualAMediaDaJanelaRecortada) {
  unsigned semente = 100;
  for (const Mapa& m : MAPAS) {
    const auto v = aleatorio(std::size_t(m.w) * m.h, semente++, 0);
    const auto ref = media_ref(v, m.w, m.h, m.r);
    const auto r = media_local(v, m.w, m.h, m.r);
    ASSERT_EQ(r.size(), ref.size());
    for (std::size_t i = 0; i < r.size(); ++i)
      ASSERT_NEAR(r[i], ref[i], 1e-6) << m.w << "x" << m.h << " r=" << m.r << " i=" << i;
  }
}

TEST(MediaLocal, MapaDeZerosEUnsEExato) {
  // Counts are exact in f64, so the mean is the exact quotient rounded once.
  std::vector<float> v(40 * 30, 0);
  for (std::size_t i = 0; i < v.size(); i += 7) v[i] = 1;
  const auto ref = media_ref(v, 40, 30, 12);
  const auto r = media_local(v, 40, 30, 12);
  for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], float(ref[i])) << i;
}

TEST(Componentes, OrdemDaVarreduraEDaPilha) {
  // 1 1 0 0
  // 0 1 0 1
  // 0 0 0 1
  const std::vector<std::uint8_t> mapa = {1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1};
  const auto cs = etapas_riscos::componentes(mapa, 4, 3);
  ASSERT_EQ(cs.size(), 2u);
  // From (0,0) both (1,0) and (1,1) are pushed; the last pushed is taken first.
  EXPECT_EQ(cs[0].pixels, (std::vector<std::uint32_t>{0, 5, 1}));
  EXPECT_EQ(cs[0].esquerda, 0u);
  EXPECT_EQ(cs[0].topo, 0u);
  EXPECT_EQ(cs[0].largura, 2u);
  EXPECT_EQ(cs[0].altura, 2u);
  EXPECT_EQ(cs[1].pixels, (std::vector<std::uint32_t>{7, 11}));
  EXPECT_EQ(cs[1].esquerda, 3u);
  EXPECT_EQ(cs[1].topo, 1u);
  EXPECT_EQ(cs[1].largura, 1u);
  EXPECT_EQ(cs[1].altura, 2u);
}

TEST(Componentes, DiagonaisLigam) {
  // A diagonal staircase is one component; separate cells are not.
  std::vector<std::uint8_t> mapa(6 * 6, 0);
  for (std::uint32_t i = 0; i < 5; ++i) mapa[i * 6 + i] = 1;
  mapa[5] = 1;
  const auto cs = etapas_riscos::componentes(mapa, 6, 6);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].pixels.size(), 5u);
  EXPECT_EQ(cs[0].largura, 5u);
  EXPECT_EQ(cs[1].pixels, (std::vector<std::uint32_t>{5}));
}

TEST(AnalisarEscala, RespostaELimiar) {
  Imagem img(50, 40);
  std::fill(img.dados.begin(), img.dados.end(), 0.3f);
  const AnaliseEscala plana = analisar_escala(img, 1600, 3, 4);
  ASSERT_EQ(plana.largura, 50u);
  ASSERT_EQ(plana.altura, 40u);
  for (float v : plana.resp) ASSERT_EQ(v, 0.0f);
  for (float v : plana.limiar) ASSERT_EQ(v, 0.1f);

  // A bright dot and a dark dot stand out by their contrast.
  for (int c = 0; c < 3; ++c) img.pixel(20, 20)[c] = 0.8f;
  for (int c = 0; c < 3; ++c) img.pixel(30, 10)[c] = 0.1f;
  const AnaliseEscala a = analisar_escala(img, 1600, 3, 4);
  EXPECT_NEAR(a.resp[20 * 50 + 20], 0.5f, 1e-6f);
  EXPECT_NEAR(a.resp[10 * 50 + 30], 0.2f, 1e-6f);
  EXPECT_EQ(a.resp[0], 0.0f);
  EXPECT_EQ(a.limiar[20 * 50 + 20], 0.1f);  // 4 x a small mean stays under the floor
  // With a large k the threshold is k times the local mean.
  const AnaliseEscala b = analisar_escala(img, 1600, 3, 1000);
  const auto media = media_local(a.resp, 50, 40, 18);
  EXPECT_EQ(b.limiar[20 * 50 + 20], 1000 * media[20 * 50 + 20]);
}

TEST(AnalisarEscala, ReduzSoQuandoNaoCabe) {
  const Imagem img = gradiente(2000, 1000);
  const AnaliseEscala a = analisar_escala(img, 1600, 3, 4);
  EXPECT_EQ(a.largura, 1600u);
  EXPECT_EQ(a.altura, 800u);
  EXPECT_EQ(a.resp.size(), 1600u * 800u);
  EXPECT_EQ(a.limiar.size(), 1600u * 800u);
  const AnaliseEscala b = analisar_escala(img, 2000, 3, 4);
  EXPECT_EQ(b.largura, 2000u);
  EXPECT_EQ(b.altura, 1000u);
}

// ---------------------------------------------------------------------------

struct Cenario {
  const char* nome;
  Imagem foto;
  std::vector<Caixa> rostos;
  std::optional<Mascara> esperado;
};

Imagem com_escuro(std::uint32_t w, std::uint32_t h, std::initializer_list<Ret> rets) {
  Imagem img = gradiente(w, h);
  for (const Ret& r : rets) escurecer(img, r.x0, r.y0, r.x1, r.y1);
  return img;
}

// Full-width dark lines at the given rows.
Imagem linhas(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& ys) {
  Imagem img = gradiente(w, h);
  for (std::uint32_t y : ys) escurecer(img, 0, y, w, y + 1);
  return img;
}

std::vector<std::uint32_t> de_em(std::uint32_t ini, std::uint32_t fim, std::uint32_t passo) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t y = ini; y < fim; y += passo) v.push_back(y);
  return v;
}

TEST(MascaraRiscos, Cenarios) {
  constexpr std::uint32_t W = 400, H = 300;
  std::vector<Cenario> cenarios;
  // A dark hair 1 pixel wide and 200 long on a smooth ramp: a line, dilated by one.
  cenarios.push_back({"hair", com_escuro(W, H, {{100, 150, 300, 151}}), {}, mascara_de(W, H, {{99, 149, 301, 152}})});
  // Dust specks in calm surroundings with a strong response.
  cenarios.push_back(
      {"3x3 speck", com_escuro(W, H, {{200, 150, 203, 153}}), {}, mascara_de(W, H, {{199, 149, 204, 154}})});
  cenarios.push_back(
      {"2-pixel speck", com_escuro(W, H, {{200, 150, 202, 151}}), {}, mascara_de(W, H, {{199, 149, 203, 152}})});
  cenarios.push_back(
      {"7-long speck", com_escuro(W, H, {{100, 150, 107, 151}}), {}, mascara_de(W, H, {{99, 149, 108, 152}})});
  // The same speck in dense surroundings is texture: two 10-long dashes (medium
  // blobs, themselves never accepted) lift the candidate density around it to
  // 27 / 625. Nothing at all is accepted, so there is no mask.
  cenarios.push_back({"3x3 speck amid texture",
                      com_escuro(W, H, {{200, 150, 203, 153}, {188, 141, 198, 142}, {205, 161, 215, 162}}),
                      {},
                      std::nullopt});
  // A speck is judged by the density at the middle pixel of its fill order.
  // The vertical speck (200, 100..106) fills top-down, so that is (200, 103),
  // whose window reaches the 3 x 12 blob below (density 34 / 625); the window
  // of its first pixel would not (7 / 625). The blob itself is 12 long.
  cenarios.push_back(
      {"speck near a blob", com_escuro(W, H, {{200, 100, 201, 107}, {204, 113, 216, 116}}), {}, std::nullopt});
  // Single pixels, and components from 8 to 19 long, are never accepted.
  cenarios.push_back({"single pixel", com_escuro(W, H, {{200, 150, 201, 151}}), {}, std::nullopt});
  cenarios.push_back({"8 long", com_escuro(W, H, {{100, 150, 108, 151}}), {}, std::nullopt});
  cenarios.push_back({"15 long", com_escuro(W, H, {{100, 150, 115, 151}}), {}, std::nullopt});
  cenarios.push_back({"15 long, 3 thick", com_escuro(W, H, {{100, 150, 115, 153}}), {}, std::nullopt});
  cenarios.push_back({"19 long", com_escuro(W, H, {{100, 150, 119, 151}}), {}, std::nullopt});
  cenarios.push_back(
      {"20 long", com_escuro(W, H, {{100, 150, 120, 151}}), {}, mascara_de(W, H, {{99, 149, 121, 152}})});
  // Faces: nothing inside a box is masked; the rest of the hair still is.
  cenarios.push_back(
      {"hair inside a face", com_escuro(W, H, {{100, 150, 300, 151}}), {{90, 140, 230, 30}}, std::nullopt});
  cenarios.push_back({"hair just outside a face",
                      com_escuro(W, H, {{100, 150, 300, 151}}),
                      {{90, 151, 230, 30}},
                      mascara_de(W, H, {{99, 149, 301, 152}})});
  cenarios.push_back({"hair half inside a face",
                      com_escuro(W, H, {{100, 150, 300, 151}}),
                      {{90, 140, 110, 30}},
                      mascara_de(W, H, {{199, 149, 301, 152}})});
  // Edge margin: min(400, 300) / 80 = 3; nothing closer to the edge counts.
  cenarios.push_back({"hair on row 0", com_escuro(W, H, {{100, 0, 300, 1}}), {}, std::nullopt});
  cenarios.push_back({"hair on row 2", com_escuro(W, H, {{100, 2, 300, 3}}), {}, std::nullopt});
  cenarios.push_back(
      {"hair on row 3", com_escuro(W, H, {{100, 3, 300, 4}}), {}, mascara_de(W, H, {{99, 2, 301, 5}})});
  cenarios.push_back({"hair on the last row", com_escuro(W, H, {{100, H - 1, 300, H}}), {}, std::nullopt});
  cenarios.push_back({"hair on column 1", com_escuro(W, H, {{1, 50, 2, 250}}), {}, std::nullopt});
  cenarios.push_back({"hair 4 from the bottom",
                      com_escuro(W, H, {{100, H - 4, 300, H - 3}}),
                      {},
                      mascara_de(W, H, {{99, H - 5, 301, H - 2}})});
  // Too much masked at every one of the five thresholds: no mask at all.
  cenarios.push_back({"15 lines: too much at every attempt", linhas(W, H, de_em(10, 300, 20)), {}, std::nullopt});
  {
    std::vector<std::uint32_t> ys = de_em(10, 110, 20);
    Ret rets[5];
    for (std::size_t i = 0; i < ys.size(); ++i) rets[i] = {2, ys[i] - 1, W - 2, ys[i] + 2};
    Mascara m = mascara_de(W, H, {rets[0], rets[1], rets[2], rets[3], rets[4]});
    cenarios.push_back({"5 lines: little enough", linhas(W, H, ys), {}, m});
  }
  // Smallest photos.
  // (Flat: a ramp this steep would itself stand out next to the speck.)
  cenarios.push_back({"32 x 32",
                      [] {
                        Imagem img(32, 32);
                        std::fill(img.dados.begin(), img.dados.end(), 0.5f);
                        escurecer(img, 15, 15, 18, 18);
                        return img;
                      }(),
                      {},
                      mascara_de(32, 32, {{14, 14, 19, 19}})});
  cenarios.push_back({"31 x 2000", com_escuro(31, 2000, {{15, 100, 16, 400}}), {}, std::nullopt});
  cenarios.push_back({"2000 x 31", com_escuro(2000, 31, {{100, 15, 400, 16}}), {}, std::nullopt});
  cenarios.push_back({"empty", Imagem(), {}, std::nullopt});
  cenarios.push_back({"clean", gradiente(W, H), {}, std::nullopt});

  for (const Cenario& c : cenarios) {
    const auto m = mascara_riscos(c.foto, c.rostos);
    ASSERT_EQ(m.has_value(), c.esperado.has_value()) << c.nome;
    if (!m) continue;
    EXPECT_EQ(m->largura, c.foto.largura) << c.nome;
    EXPECT_EQ(m->altura, c.foto.altura) << c.nome;
    EXPECT_TRUE(m->dados == c.esperado->dados)
        << c.nome << ": " << marcados(*m) << " marked, " << marcados(*c.esperado) << " expected";
  }
}

TEST(MascaraRiscos, FatorCresceAteSobrarSoOQueEFino) {
  // Dense lines every 8 rows at the top cover far more than 2.5 % at k = 4;
  // their local mean is high, so a larger k drops them and keeps the sparse
  // lines at the bottom.
  std::vector<std::uint32_t> ys = de_em(8, 128, 8);
  for (std::uint32_t y : {200u, 240u, 280u}) ys.push_back(y);
  const auto m = mascara_riscos(linhas(400, 300, ys), {});
  ASSERT_TRUE(m.has_value());
  for (std::uint32_t y : {200u, 240u, 280u})
    for (std::uint32_t x = 3; x < 397; ++x) ASSERT_EQ(m->em(x, y), 255) << x << "," << y;
  for (std::uint32_t y = 20; y < 100; ++y)
    for (std::uint32_t x = 0; x < 400; ++x) ASSERT_EQ(m->em(x, y), 0) << x << "," << y;
}

TEST(MascaraRiscos, FotoMaiorQue1600TemMascaraDoSeuTamanho) {
  // A hair 2 pixels thick and 1000 long on 1800 x 1000; analysed at 1600 x 889.
  const Imagem foto = com_escuro(1800, 1000, {{400, 500, 1400, 502}});
  const auto m = mascara_riscos(foto, {});
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->largura, 1800u);
  ASSERT_EQ(m->altura, 1000u);
  for (std::uint32_t y = 0; y < 1000; ++y)
    for (std::uint32_t x = 0; x < 1800; ++x) {
      const std::uint8_t v = m->em(x, y);
      ASSERT_TRUE(v == 0 || v == 255);
      const bool no_fio = x >= 405 && x < 1395 && y >= 499 && y < 503;
      const bool longe = y < 492 || y > 509 || x < 390 || x > 1410;
      if (no_fio) {
        ASSERT_EQ(v, 255) << x << "," << y;
      }
      if (longe) {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
    }
  // Face boxes are scaled to the analysis grid: a box over the hair hides it.
  EXPECT_FALSE(mascara_riscos(foto, std::vector<Caixa>{{350, 460, 1100, 80}}).has_value());
}

TEST(MascaraRiscos, FinalizarDilataEAmplia) {
  std::vector<std::uint8_t> aceitos(10 * 8, 0);
  aceitos[0] = 1;           // corner: the dilation is clipped
  aceitos[4 * 10 + 5] = 1;  // inside
  const Mascara m = etapas_riscos::finalizar(aceitos, 10, 8, 10, 8);
  EXPECT_TRUE(m.dados == mascara_de(10, 8, {{0, 0, 2, 2}, {4, 3, 7, 6}}).dados);
  const Mascara g = etapas_riscos::finalizar(aceitos, 10, 8, 40, 32);
  ASSERT_EQ(g.largura, 40u);
  ASSERT_EQ(g.altura, 32u);
  for (std::uint8_t v : g.dados) ASSERT_TRUE(v == 0 || v == 255);
  EXPECT_EQ(g.em(20, 18), 255);
  EXPECT_EQ(g.em(0, 0), 255);
  EXPECT_EQ(g.em(39, 31), 0);
  EXPECT_EQ(g.em(35, 5), 0);
}

TEST(FracaoMascara, ParteMarcada) {
  struct Caso {
    const char* nome;
    Mascara m;
    float esperado;
  };
  Mascara quarto(1000, 100);
  std::fill(quarto.dados.begin(), quarto.dados.begin() + 2500, 255);
  Mascara limiar(4, 1);
  limiar.dados = {127, 128, 200, 0};
  const Caso casos[] = {
      {"2,500 of 100,000", quarto, 0.025f},
      {"128 counts, 127 does not", limiar, 0.5f},
      {"empty", Mascara(), 0},
      {"no width", Mascara(0, 10), 0},
  };
  for (const Caso& c : casos) EXPECT_EQ(fracao_mascara(c.m), c.esperado) << c.nome;
}

}  // namespace
