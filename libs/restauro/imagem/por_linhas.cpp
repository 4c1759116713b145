#include "restauro/imagem/perfil.hpp"
#include "restauro/imagem/transformacoes.hpp"

#include "nucleo/paralelo.hpp"

namespace restauro::interno {

ConversaoPorLinhas::ConversaoPorLinhas(Decodificada& d) : d_(d) {
  // 8-bit RGB or CMYK, opaque: converted in place to 8-bit RGB.
  if (d.perfil.empty() || d.largura == 0 || d.tipo != Amostra::u8 || d.alfa >= 0 || d.cinza) return;
  Disposicao disp = disposicao(d);
  disp.saida = TYPE_RGB_8;
  // Made inside the decoder's protected region: an exception would skip the
  // decoder's cleanup.
  try {
    t_ = obter(d.perfil, disp);
    if (t_) trabalhador_ = std::thread([this] { trabalhar(); });
  } catch (const std::exception&) {
    t_.reset();  // no memory or no thread to be had: the rows are converted after decoding
  }
}

ConversaoPorLinhas::~ConversaoPorLinhas() { parar(); }

void ConversaoPorLinhas::parar() {
  if (!trabalhador_.joinable()) return;
  {
    std::lock_guard l(m_);
    fim_ = true;
  }
  cv_.notify_all();
  trabalhador_.join();
}

void ConversaoPorLinhas::prontas(std::uint32_t linhas) {
  if (!trabalhador_.joinable()) return;
  {
    std::lock_guard l(m_);
    prontas_ = linhas;
  }
  cv_.notify_all();
}

ConversaoPorLinhas::Fim ConversaoPorLinhas::terminar(bool decodificada) {
  if (!trabalhador_.joinable()) return Fim::nenhuma;
  prontas(decodificada ? d_.altura : 0);
  parar();
  if (falhou_) return Fim::falhou;
  if (!decodificada || feitas_ < d_.altura) return Fim::nenhuma;
  // The rows hold 8-bit sRGB now, packed at their start.
  d_.canais = 3;
  d_.cmyk = d_.tintas = false;
  d_.em_srgb = true;
  return Fim::feita;
}

void ConversaoPorLinhas::trabalhar() {
  for (;;) {
    std::uint32_t ate = 0;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [&] { return prontas_ > feitas_ || fim_; });
      ate = prontas_;
      if (ate <= feitas_) return;  // the end, and nothing new
    }
    try {
      const std::uint32_t de = feitas_;
      nucleo::paralelo(
          ate - de,
          [&](std::size_t ini, std::size_t fim) {
            for (std::size_t y = de + ini; y < de + fim; ++y) {
              if ((y - de - ini) % 16 == 0 && cancelar_()) return;
              std::uint8_t* linha = d_.dados.get() + y * d_.passo;
              cmsDoTransform(t_.get(), linha, linha, d_.largura);
            }
          },
          grao_linhas(static_cast<std::size_t>(d_.largura) * d_.canais));
    } catch (...) {
      falhou_ = true;  // out of memory: some rows may be converted, others not
      return;
    }
    if (cancelar_()) return;  // the decoder hears of it too, and fails the open
    feitas_ = ate;
  }
}

}  // namespace restauro::interno
