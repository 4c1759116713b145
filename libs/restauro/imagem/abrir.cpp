#include "restauro/imagem/interno.hpp"
#include "restauro/imagem/perfil.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "nucleo/frases.hpp"
#include "nucleo/paralelo.hpp"
#include "nucleo/sistema.hpp"

namespace restauro {
namespace interno {

std::string texto_orcamento(std::uint64_t largura, std::uint64_t altura) {
  return fmt::format("the decoded picture of {} x {} pixels would need more than the {} bytes allowed", largura,
                     altura, ORCAMENTO);
}

std::optional<std::size_t> cabe_sem_reservar(std::uint64_t largura, std::uint64_t altura, std::uint64_t bytes_pixel) {
  if (largura == 0 || altura == 0) return std::nullopt;
  if (largura > ORCAMENTO || altura > ORCAMENTO) return std::nullopt;
  const std::uint64_t pixels = largura * altura;  // both < 2^30: no overflow
  if (pixels > ORCAMENTO / bytes_pixel) return std::nullopt;
  return static_cast<std::size_t>(pixels * bytes_pixel);
}

std::optional<std::size_t> cabe(std::uint64_t largura, std::uint64_t altura, std::uint64_t bytes_pixel,
                                std::uint64_t buffers) {
  const auto n = cabe_sem_reservar(largura, altura, bytes_pixel);
  if (!n || buffers > ORCAMENTO - *n) return std::nullopt;
  if (ReservaDeAbertura* r = ReservaDeAbertura::atual()) {
    // The decoded picture, the float image it becomes, the decoder's buffers,
    // what it declared before, and what the photo's work will add.
    const std::uint64_t depois = r->depois ? std::exchange(r->depois, nullptr)(largura, altura) : 0;
    if (!r->reservar(*n + buffers + largura * altura * 3 * sizeof(float) + depois)) return std::nullopt;
  }
  return n;
}

void reservar_trabalho(std::uint64_t bytes) {
  if (ReservaDeAbertura* r = ReservaDeAbertura::atual()) r->trabalho += bytes;
}

bool cancelado() {
  const ReservaDeAbertura* r = ReservaDeAbertura::atual();
  return r && r->cancelada();
}

}  // namespace interno

using namespace interno;

bool PortaoMemoria::esperar(std::unique_lock<std::mutex>& l, const std::atomic<bool>* parar,
                            const std::function<bool()>& pronto) {
  // Nobody signals a cancel to the gate: a wait that can be cancelled looks
  // at its flag every few milliseconds.
  for (;;) {
    if (pronto()) return true;
    if (parar && parar->load(std::memory_order_relaxed)) return false;
    if (parar)
      cv_.wait_for(l, std::chrono::milliseconds(10));
    else
      cv_.wait(l);
  }
}

bool PortaoMemoria::entrar_na_vez(std::uint64_t bytes, const std::atomic<bool>* parar, bool arquivo) {
  std::unique_lock l(m_);
  const std::uint64_t vez = chegadas_++;
  fila_.push_back(vez);
  const bool dentro = esperar(l, parar, [&] {
    return fila_.front() == vez && !entre_passos_ && (em_uso_ == 0 || em_uso_ + bytes <= limite_);
  });
  fila_.erase(std::find(fila_.begin(), fila_.end(), vez));
  if (dentro) {
    em_uso_ += bytes;
    pico_ = std::max(pico_, em_uso_);
    entre_passos_ = arquivo;
  }
  cv_.notify_all();  // the next in line may fit as well, or is now in front
  return dentro;
}

bool PortaoMemoria::entrar(std::uint64_t bytes, const std::atomic<bool>* parar) {
  return entrar_na_vez(bytes, parar, false);
}

bool PortaoMemoria::entrar_arquivo(std::uint64_t bytes, const std::atomic<bool>* parar) {
  return entrar_na_vez(bytes, parar, true);
}

bool PortaoMemoria::completar(std::uint64_t ja_reservado, std::uint64_t bytes, const std::atomic<bool>* parar) {
  std::unique_lock l(m_);
  const bool dentro = esperar(l, parar, [&] { return em_uso_ + bytes <= limite_ || em_uso_ <= ja_reservado; });
  if (dentro) {
    em_uso_ += bytes;
    pico_ = std::max(pico_, em_uso_);
  }
  entre_passos_ = false;
  cv_.notify_all();
  return dentro;
}

void PortaoMemoria::acrescentar(std::uint64_t bytes) {
  std::lock_guard l(m_);
  em_uso_ += bytes;
  pico_ = std::max(pico_, em_uso_);
}

void PortaoMemoria::sair(std::uint64_t bytes, bool sem_completar) {
  {
    std::lock_guard l(m_);
    em_uso_ -= std::min(em_uso_, bytes);
    if (sem_completar) entre_passos_ = false;
  }
  cv_.notify_all();
}

std::uint64_t PortaoMemoria::em_uso() const {
  std::lock_guard l(m_);
  return em_uso_;
}

std::uint64_t PortaoMemoria::pico() const {
  std::lock_guard l(m_);
  return pico_;
}

std::uint64_t PortaoMemoria::limite() const {
  std::lock_guard l(m_);
  return limite_;
}

void PortaoMemoria::recomecar(std::uint64_t limite) {
  {
    std::lock_guard l(m_);
    limite_ = limite;
    pico_ = em_uso_;
  }
  cv_.notify_all();
}

PortaoMemoria& portao_aberturas() {
  static PortaoMemoria portao(LIMITE_ABERTURAS);
  return portao;
}

namespace {
thread_local ReservaDeAbertura* reserva_atual = nullptr;
}  // namespace

ReservaDeAbertura::ReservaDeAbertura(const std::atomic<bool>* parar) : parar_(parar), anterior_(reserva_atual) {
  reserva_atual = this;
}

ReservaDeAbertura::~ReservaDeAbertura() {
  reserva_atual = anterior_;
  if (reservado_ || de_arquivo_) portao_aberturas().sair(reservado_, de_arquivo_);
}

ReservaDeAbertura* ReservaDeAbertura::atual() { return reserva_atual; }

bool ReservaDeAbertura::arquivo(std::uint64_t bytes) {
  if (!portao_aberturas().entrar_arquivo(bytes, parar_)) return false;
  reservado_ += bytes;
  de_arquivo_ = true;
  return true;
}

std::uint64_t ReservaDeAbertura::ceder() {
  if (de_arquivo_) return 0;
  return std::exchange(reservado_, 0);
}

bool ReservaDeAbertura::reservar(std::uint64_t bytes) {
  bytes += std::exchange(trabalho, 0);
  PortaoMemoria& p = portao_aberturas();
  if (de_arquivo_) {
    de_arquivo_ = false;
    if (!p.completar(reservado_, bytes, parar_)) return false;
  } else if (reservado_ == 0) {
    if (!p.entrar(bytes, parar_)) return false;
  } else {
    p.acrescentar(bytes);
  }
  reservado_ += bytes;
  return true;
}

std::expected<Formato, std::string> interno::reconhecer(std::span<const std::uint8_t> b) {
  auto comeca = [&](std::string_view assinatura, std::size_t em = 0) {
    return b.size() >= em + assinatura.size() &&
           std::memcmp(b.data() + em, assinatura.data(), assinatura.size()) == 0;
  };
  using namespace std::string_view_literals;
  if (comeca("\xFF\xD8\xFF"sv)) return Formato::jpeg;
  if (comeca("\x89PNG\r\n\x1A\n"sv)) return Formato::png;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (comeca("II*\0"sv) || comeca("MM\0*"sv) || comeca("II+\0"sv) || comeca("MM\0+"sv)) return Formato::tiff;
  if (comeca("RIFF"sv) && comeca("WEBP"sv, 8)) return Formato::webp;
  if (comeca("BM"sv)) return Formato::bmp;
  if (comeca("GIF87a"sv) || comeca("GIF89a"sv)) return std::unexpected("GIF is not a supported image format");
  if (b.empty()) return std::unexpected("the file is empty");
  return std::unexpected("the content is not a known image format");
}

namespace {

// --- Conversion to the engine image ----------------------------------------

template <Amostra T>
void converter_linha(const Decodificada& d, const std::uint8_t* linha, float* destino, std::ptrdiff_t passo) {
  const std::uint32_t n = d.canais;
  for (std::uint32_t x = 0; x < d.largura; ++x, destino += passo) {
    const std::size_t i = static_cast<std::size_t>(x) * n;
    float r, g, b;
    if (d.cmyk) {
      const float k = ler_amostra<T>(linha, i + 3);
      r = ler_amostra<T>(linha, i) * k;
      g = ler_amostra<T>(linha, i + 1) * k;
      b = ler_amostra<T>(linha, i + 2) * k;
    } else if (d.tintas) {
      const float k = 1.0f - ler_amostra<T>(linha, i + 3);
      r = (1.0f - ler_amostra<T>(linha, i)) * k;
      g = (1.0f - ler_amostra<T>(linha, i + 1)) * k;
      b = (1.0f - ler_amostra<T>(linha, i + 2)) * k;
    } else if (d.cinza) {
      float v = ler_amostra<T>(linha, i);
      if (d.inverter) v = 1.0f - v;
      r = g = b = v;
    } else {
      r = ler_amostra<T>(linha, i);
      g = ler_amostra<T>(linha, i + 1);
      b = ler_amostra<T>(linha, i + 2);
    }
    if (d.alfa >= 0) {
      // Onto white: c' = c*a + 1 - a (colour already times alpha when associated).
      const float a = ler_amostra<T>(linha, i + static_cast<std::size_t>(d.alfa));
      r = sobre_branco(r, a, d.alfa_associado);
      g = sobre_branco(g, a, d.alfa_associado);
      b = sobre_branco(b, a, d.alfa_associado);
    }
    destino[0] = r;
    destino[1] = g;
    destino[2] = b;
  }
}

// A new image whose pages are faulted in by all cores. The first write to
// fresh memory costs far more than the write itself (the page faults), and
// one thread faulting hundreds of MB in is slow: each parallel block zeroes
// its own part of the reserved storage (floats are implicit-lifetime, so
// that storage holds floats to write), and the vector then takes its size
// over pages already present. The kernel's MADV_POPULATE_WRITE does not do
// it here: under a hypervisor the cost is in the first real write.
Imagem imagem_tocada(std::uint32_t largura, std::uint32_t altura) {
  const std::size_t n = static_cast<std::size_t>(largura) * altura * 3;
  Imagem im;
  im.dados.reserve(n);
  constexpr std::size_t BLOCO = (4u << 20) / sizeof(float);
  if (n >= 2 * BLOCO) {
    float* inicio = im.dados.data();
    const Cancelamento cancelar;
    nucleo::paralelo((n + BLOCO - 1) / BLOCO, [&](std::size_t ini, std::size_t fim) {
      for (std::size_t i = ini; i < fim && !cancelar(); ++i)
        std::memset(inicio + i * BLOCO, 0, (std::min(n, (i + 1) * BLOCO) - i * BLOCO) * sizeof(float));
    });
    if (cancelar()) return Imagem();
  }
  im.dados.resize(n);
  im.largura = largura;
  im.altura = altura;
  return im;
}

// Rows converted to sRGB by the file's profile, then put where `origem`
// says. A row of upright pixels is converted in place; a turned one goes
// through a row of floats. Those rows and lcms's own are booked with the
// picture, one set per core. A cancelled open stops between bands of rows.
template <typename Origem>
void converter_perfil(const Decodificada& d, const ParaSrgb& perfil, Imagem& im, const Origem& origem) {
  const std::size_t n = static_cast<std::size_t>(d.largura) * 3;
  const std::size_t trabalho = perfil.bytes_trabalho() + n * sizeof(float);
  if (ReservaDeAbertura* r = ReservaDeAbertura::atual()) r->reservar(nucleo::nucleos() * trabalho);
  const Cancelamento cancelar;
  nucleo::paralelo(
      d.altura,
      [&](std::size_t ini, std::size_t fim) {
        std::vector<float> rgb;  // only for turned rows
        std::vector<std::uint8_t> buf(perfil.bytes_trabalho());
        for (std::size_t y = ini; y < fim; ++y) {
          if ((y - ini) % 16 == 0 && cancelar()) return;
          std::int64_t inicio = 0, passo = 0;
          origem(static_cast<std::int64_t>(y), inicio, passo);
          float* destino = im.dados.data() + inicio * 3;
          if (passo != 1) rgb.resize(n);
          perfil.linha(d.dados.get() + y * d.passo, passo == 1 ? destino : rgb.data(), buf.data());
          if (passo == 1) continue;
          for (std::size_t x = 0; x < d.largura; ++x, destino += passo * 3)
            std::memcpy(destino, &rgb[x * 3], 3 * sizeof(float));
        }
      },
      grao_linhas(n));
}

// Converts (through the file's colour profile, when it has one that is not
// sRGB) and turns upright in one pass: stored row y is written where the
// EXIF orientation puts it (1 as stored, 2 mirrored left-right, 3 turned 180,
// 4 mirrored top-bottom, 5 transposed, 6 turned 90 clockwise, 7 transversed,
// 8 turned 270 clockwise). A cancelled open stops between rows, its image
// left unfinished.
Imagem converter(const Decodificada& d, int orientacao) {
  const std::shared_ptr<const ParaSrgb> perfil = para_srgb(d);
  const std::int64_t W = d.largura, H = d.altura;
  const bool deitada = orientacao >= 5 && orientacao <= 8;
  Imagem im = imagem_tocada(deitada ? d.altura : d.largura, deitada ? d.largura : d.altura);
  const Cancelamento cancelar;
  if (cancelar()) return im;
  const std::int64_t lw = im.largura;  // output width
  auto origem = [&](std::int64_t y, std::int64_t& inicio, std::int64_t& passo) {
    // Output pixel index of stored pixel (0, y), and the step per stored x.
    switch (orientacao) {
      case 2:
        inicio = y * lw + W - 1;
        passo = -1;
        break;
      case 3:
        inicio = (H - 1 - y) * lw + W - 1;
        passo = -1;
        break;
      case 4:
        inicio = (H - 1 - y) * lw;
        passo = 1;
        break;
      case 5:
        inicio = y;
        passo = lw;
        break;
      case 6:
        inicio = H - 1 - y;
        passo = lw;
        break;
      case 7:
        inicio = (W - 1) * lw + H - 1 - y;
        passo = -lw;
        break;
      case 8:
        inicio = (W - 1) * lw + y;
        passo = -lw;
        break;
      default:
        inicio = y * lw;
        passo = 1;
        break;
    }
  };
  if (perfil) {
    converter_perfil(d, *perfil, im, origem);
    return im;
  }
  nucleo::paralelo(
      d.altura,
      [&](std::size_t ini, std::size_t fim) {
        for (std::size_t y = ini; y < fim; ++y) {
          if ((y - ini) % 64 == 0 && cancelar()) return;
          std::int64_t inicio = 0, passo = 0;
          origem(static_cast<std::int64_t>(y), inicio, passo);
          const std::uint8_t* linha = d.dados.get() + y * d.passo;
          float* destino = im.dados.data() + inicio * 3;
          switch (d.tipo) {
            case Amostra::u8: converter_linha<Amostra::u8>(d, linha, destino, passo * 3); break;
            case Amostra::u16: converter_linha<Amostra::u16>(d, linha, destino, passo * 3); break;
            case Amostra::f32: converter_linha<Amostra::f32>(d, linha, destino, passo * 3); break;
          }
        }
      },
      grao_linhas(static_cast<std::size_t>(d.largura) * 3));
  return im;
}

}  // namespace

namespace {

struct Aberta {
  FotoAberta foto;
  std::uint32_t largura = 0, altura = 0;  // the whole photo, upright
};

// A decoder's own words for running out of memory: ours, libwebp's and
// libtiff's "out of memory", libjpeg's "Insufficient memory (case n)",
// libpng's "Out of Memory!".
bool falta_de_memoria(std::string_view razao) {
  auto comeca = [&](std::string_view p) {
    if (razao.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if ((razao[i] | 0x20) != (p[i] | 0x20)) return false;
    return true;
  };
  return comeca("out of memory") || comeca("insufficient memory");
}

// Opens with the memory booked at the gate; `depois` runs on the result
// before the booking is given back.
template <typename F>
auto abrir_reservado(std::span<const std::uint8_t> bytes, std::uint32_t lado_minimo, F&& depois)
    -> std::expected<decltype(depois(std::declval<Aberta&&>())), std::string> {
  auto formato = reconhecer(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
  if (!formato) return std::unexpected(nucleo::frase("erro-formato", {{"erro", formato.error()}}));
  // An open of a file already has its booking; any other books here.
  std::optional<ReservaDeAbertura> propria;
  if (!ReservaDeAbertura::atual()) propria.emplace();
  const auto cancelada = [] { return std::unexpected(std::string(TEXTO_CANCELADO)); };
  if (cancelado()) return cancelada();
  std::expected<Decodificada, Falha> d = [&] {
    switch (*formato) {
      case Formato::jpeg: return decodificar_jpeg(bytes, lado_minimo);
      case Formato::png: return decodificar_png(bytes);
      case Formato::tiff: return decodificar_tiff(bytes);
      case Formato::webp: return decodificar_webp(bytes, lado_minimo);
      case Formato::bmp: break;
    }
    return decodificar_bmp(bytes);
  }();
  if (!d) {
    if (cancelado()) return cancelada();
    if (falta_de_memoria(d.error().razao)) return std::unexpected(nucleo::frase("erro-memoria"));
    return std::unexpected(
        nucleo::frase(d.error().formato ? "erro-formato" : "erro-nao-abre", {{"erro", std::move(d.error().razao)}}));
  }
  const Exif exif = ler_exif(bytes);
  // A profile in the file wins over the EXIF block's mark.
  if (d->perfil.empty() && exif.adobe_rgb) d->perfil = perfil_adobe_rgb();
  const int orientacao = *formato == Formato::bmp ? 1 : d->orientacao ? d->orientacao : exif.orientacao;
  Aberta r;
  // A cancel that comes while the picture is decoded or converted fails
  // the open, whatever is left to do.
  if (cancelado()) return cancelada();
  r.foto.imagem = converter(*d, orientacao);
  if (cancelado()) return cancelada();
  r.foto.data = exif.data;
  const std::uint32_t w = d->largura_inteira ? d->largura_inteira : d->largura;
  const std::uint32_t h = d->altura_inteira ? d->altura_inteira : d->altura;
  const bool deitada = orientacao >= 5 && orientacao <= 8;
  r.largura = deitada ? h : w;
  r.altura = deitada ? w : h;
  d->dados.reset();
  auto feito = depois(std::move(r));
  if (cancelado()) return cancelada();
  return feito;
}

// Memory exhaustion met while opening is that photo's failure.
template <typename T, typename F>
std::expected<T, std::string> sem_excecao(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return std::unexpected(nucleo::frase("erro-memoria"));
  }
}

}  // namespace

std::expected<FotoAberta, std::string> abrir_foto(std::span<const std::uint8_t> bytes) {
  return sem_excecao<FotoAberta>(
      [&] { return abrir_reservado(bytes, 0, [](Aberta&& a) { return std::move(a.foto); }); });
}

std::expected<FotoReduzida, std::string> abrir_miniatura(std::span<const std::uint8_t> bytes, std::uint32_t lado) {
  // Twice the side at least, so that the Lanczos reduction, not the
  // decoder's cruder scaling, makes the final pixels.
  const std::uint32_t lado_minimo = lado > 0 ? std::max<std::uint32_t>(2 * lado, lado) : 0;
  return sem_excecao<FotoReduzida>([&] {
    return abrir_reservado(bytes, lado_minimo, [lado](Aberta&& a) {
      FotoReduzida r;
      // The size comes from the whole photo's, as reduzir gives it: the
      // picture decoded at a reduced scale has sizes rounded once already.
      const auto [w, h] = tamanho_reduzido(a.largura, a.altura, lado);
      const Imagem& im = a.foto.imagem;
      r.imagem = w == im.largura && h == im.altura ? std::move(a.foto.imagem)
                                                   : redimensionar(im, w, h, Filtro::lanczos3);
      r.largura = a.largura;
      r.altura = a.altura;
      r.data = a.foto.data;
      return r;
    });
  });
}

std::optional<DataHora> data_exif(std::span<const std::uint8_t> bytes) { return ler_exif(bytes).data; }

bool eh_foto(const std::filesystem::path& caminho) {
  const std::string nome = caminho.filename().native();
  if (nome.empty() || nome == "..") return false;
  const auto ponto = nome.rfind('.');
  if (ponto == std::string::npos || ponto == 0) return false;
  std::string ext = nome.substr(ponto + 1);
  if (ext.empty() || nucleo::utf8_valido(ext) != ext) return false;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view e : {"jpg", "jpe", "jpeg", "png", "tif", "tiff", "bmp", "webp"})
    if (ext == e) return true;
  return false;
}

}  // namespace restauro
