#include "restauro/imagem/interno.hpp"
#include "restauro/imagem/perfil.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

#include "nucleo/paralelo.hpp"

namespace restauro::interno {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint32_t BMP_RGB = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_MASCARAS = 3, BMP_MASCARAS_ALFA = 6;

// What a BMP header says, checked: every size and offset in it is within
// range, so nothing below casts a field it has not checked.
struct CabecalhoBmp {
  std::uint32_t cab = 0;  // size of the info header: 12 (OS/2), 40, 52, 56, 64 (OS/2), 108, 124
  std::uint32_t largura = 0, altura = 0;
  bool de_baixo = true;  // rows stored bottom row first (a positive height)
  std::uint32_t bits = 0, compressao = BMP_RGB;
  std::uint64_t inicio = 0;         // offset of the pixels
  std::uint64_t inicio_paleta = 0;  // after the header and the masks that follow it
  std::uint32_t entradas = 0;       // palette entries the file holds (0 without a palette)
  std::uint32_t mascara[4] = {};    // red, green, blue, alpha
};

std::expected<CabecalhoBmp, Falha> ler_cabecalho(std::span<const std::uint8_t> b) {
  if (b.size() < 18) return falha_formato("the file ends inside its header");
  CabecalhoBmp c;
  c.cab = le32(&b[14]);
  if (c.cab != 12 && c.cab != 40 && c.cab != 52 && c.cab != 56 && c.cab != 64 && c.cab != 108 && c.cab != 124)
    return falha_formato(fmt::format("a BMP header of {} bytes is not supported", c.cab));
  if (b.size() < 14 + static_cast<std::uint64_t>(c.cab)) return falha_formato("the file ends inside its header");
  c.inicio = le32(&b[10]);
  std::uint32_t usadas = 0;
  if (c.cab == 12) {
    // OS/2: unsigned 16-bit sizes, rows bottom-up, three-byte palette entries.
    c.largura = le16(&b[18]);
    c.altura = le16(&b[20]);
    c.bits = le16(&b[24]);
  } else {
    // Signed sizes: a negative height stores the top row first.
    const auto largura = static_cast<std::int32_t>(le32(&b[18]));
    const auto altura = static_cast<std::int32_t>(le32(&b[22]));
    if (largura <= 0 || altura == 0 || altura == std::numeric_limits<std::int32_t>::min())
      return falha_formato("bad image size");
    c.largura = static_cast<std::uint32_t>(largura);
    c.de_baixo = altura > 0;
    c.altura = static_cast<std::uint32_t>(altura > 0 ? altura : -altura);
    c.bits = le16(&b[28]);
    c.compressao = le32(&b[30]);
    usadas = le32(&b[46]);
  }
  if (c.largura == 0 || c.altura == 0) return falha_formato("bad image size");
  c.inicio_paleta = 14 + static_cast<std::uint64_t>(c.cab);
  const bool os2_v2 = c.cab == 64;  // its codes from 3 on mean other things
  switch (c.compressao) {
    case BMP_RGB:
      if (c.bits != 1 && c.bits != 4 && c.bits != 8 && c.bits != 16 && c.bits != 24 && c.bits != 32)
        return falha_formato(fmt::format("{} bits per pixel are not supported", c.bits));
      if (c.bits == 16) {
        c.mascara[0] = 0x7C00, c.mascara[1] = 0x03E0, c.mascara[2] = 0x001F;
      } else if (c.bits == 32) {
        c.mascara[0] = 0xFF0000, c.mascara[1] = 0xFF00, c.mascara[2] = 0xFF, c.mascara[3] = 0xFF000000;
      }
      break;
    case BMP_RLE8:
    case BMP_RLE4:
      if ((c.compressao == BMP_RLE8 && c.bits != 8) || (c.compressao == BMP_RLE4 && c.bits != 4))
        return falha_formato(fmt::format("run-length compression {} with {} bits per pixel", c.compressao, c.bits));
      break;
    case BMP_MASCARAS:
    case BMP_MASCARAS_ALFA: {
      if (os2_v2 || (c.bits != 16 && c.bits != 32))
        return falha_formato(fmt::format("compression {} with {} bits per pixel", c.compressao, c.bits));
      // In the 40-byte header the masks follow it; the later headers hold
      // them (the alpha mask from 56 bytes on).
      const std::uint32_t n = c.compressao == BMP_MASCARAS_ALFA || c.cab >= 56 ? 4 : 3;
      if (c.cab == 40) c.inicio_paleta += 4 * n;
      if (b.size() < 54 + 4 * static_cast<std::uint64_t>(n)) return falha_formato("the file ends inside its header");
      for (std::uint32_t i = 0; i < n; ++i) c.mascara[i] = le32(&b[54 + 4 * i]);
      break;
    }
    default: return falha_formato(fmt::format("BMP compression {} is not supported", c.compressao));
  }
  if (c.inicio < c.inicio_paleta) return falha_formato("bad pixel offset");
  if (c.inicio > b.size()) return falha_pixels("the file ends before the pixels");
  if (c.bits <= 8) {
    // The entries the header counts (all 2^bits when it says 0), as far as
    // they lie before the pixels.
    const std::uint32_t todas = 1u << c.bits;
    const std::uint32_t tamanho = c.cab == 12 ? 3 : 4;
    c.entradas = static_cast<std::uint32_t>(std::min<std::uint64_t>(usadas == 0 || usadas > todas ? todas : usadas,
                                                                    (c.inicio - c.inicio_paleta) / tamanho));
  }
  return c;
}

// The palette as RGB; entries the file does not hold are black.
using Paleta = std::array<std::array<std::uint8_t, 3>, 256>;

Paleta ler_paleta(std::span<const std::uint8_t> b, const CabecalhoBmp& c) {
  Paleta p{};
  const std::size_t tamanho = c.cab == 12 ? 3 : 4;
  for (std::uint32_t i = 0; i < c.entradas; ++i) {
    const std::uint8_t* e = &b[c.inicio_paleta + i * tamanho];
    p[i] = {e[2], e[1], e[0]};
  }
  return p;
}

// Run-length coded 8-bit (RLE8) and 4-bit (RLE4) BMP. A run is a count and a palette index (RLE4: two alternating
// indices); a zero count is an escape: 0 ends the row, 1 the picture, 2 moves
// right and down by the next two bytes, 3 and up is that many indices as
// they are, padded to a 16-bit boundary. Pixels no code reaches take palette
// entry 0. Rows are filled as the decoder reaches them, so a file that ends
// early fails before the rest of the picture is touched.
std::expected<Decodificada, Falha> decodificar_rle(std::span<const std::uint8_t> b, const CabecalhoBmp& c) {
  const std::uint32_t largura = c.largura, altura = c.altura, compressao = c.compressao;
  const bool de_baixo = c.de_baixo;
  const auto n = cabe(largura, altura, 3);
  if (!n) return falha_formato(texto_orcamento(largura, altura));
  const Paleta paleta = ler_paleta(b, c);
  const std::uint64_t inicio = c.inicio;

  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = 3;
  d.passo = static_cast<std::size_t>(largura) * 3;
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");

  // y counts rows in file order; `prontas` rows have been given the background.
  std::uint64_t x = 0;  // runs past the right edge may push it far
  std::uint32_t y = 0, prontas = 0;
  auto linha = [&](std::uint32_t yy) {
    return d.dados.get() + static_cast<std::size_t>(de_baixo ? altura - 1 - yy : yy) * d.passo;
  };
  auto preparar_ate = [&](std::uint32_t fim) {  // rows [prontas, fim)
    for (; prontas < std::min(fim, altura); ++prontas) {
      std::uint8_t* l = linha(prontas);
      for (std::uint32_t i = 0; i < largura; ++i) std::memcpy(l + i * 3, paleta[0].data(), 3);
    }
  };
  auto por = [&](std::uint8_t indice) {
    if (x < largura && y < altura) std::memcpy(linha(y) + static_cast<std::size_t>(x) * 3, paleta[indice].data(), 3);
    ++x;
  };
  preparar_ate(1);
  std::size_t i = static_cast<std::size_t>(inicio);
  bool fim_da_imagem = false;
  for (std::uint32_t codigos = 0; y < altura; ++codigos) {
    // A code fills at most 255 pixels, or moves at most 255 rows.
    if (codigos % 256 == 0 && cancelado()) return falha_cancelada();
    if (i + 2 > b.size()) break;
    const std::uint8_t conta = b[i], valor = b[i + 1];
    i += 2;
    if (conta > 0) {
      for (std::uint32_t k = 0; k < conta; ++k)
        por(compressao == BMP_RLE8 ? valor : (k % 2 == 0 ? valor >> 4 : valor & 0x0F));
    } else if (valor == 0) {  // end of row
      x = 0;
      preparar_ate(++y + 1);
    } else if (valor == 1) {  // end of picture
      fim_da_imagem = true;
      break;
    } else if (valor == 2) {  // move
      if (i + 2 > b.size()) break;
      x += b[i];
      y += b[i + 1];
      i += 2;
      preparar_ate(y + 1);
    } else {  // literal indices, padded to an even number of bytes
      const std::size_t bytes = compressao == BMP_RLE8 ? valor : (valor + 1u) / 2;
      if (i + bytes > b.size()) break;
      for (std::uint32_t k = 0; k < valor; ++k)
        por(compressao == BMP_RLE8 ? b[i + k] : (k % 2 == 0 ? b[i + k / 2] >> 4 : b[i + k / 2] & 0x0F));
      i += bytes + (bytes & 1);
    }
  }
  // Running out of codes is only fine once every pixel has been reached: on
  // the last row's end, or past the bottom by a move.
  const bool completa = fim_da_imagem || y >= altura || (y + 1 == altura && x >= largura);
  if (!completa) return falha_pixels("the file ends before the last row of pixels");
  preparar_ate(altura);
  return d;
}

// A colour mask: where its bits start and the largest value they hold.
struct MascaraCor {
  std::uint32_t valor = 0, deslocamento = 0, maximo = 0;
  std::uint32_t ler(std::uint32_t px) const { return (px & valor) >> deslocamento; }
};

std::optional<MascaraCor> mascara_de(std::uint32_t valor) {
  if (valor == 0) return MascaraCor{};
  const auto deslocamento = static_cast<std::uint32_t>(std::countr_zero(valor));
  const std::uint32_t bits = valor >> deslocamento;
  if ((bits & (bits + 1)) != 0 || bits > 0xFFFF) return std::nullopt;  // not one run, or over 16 bits
  return MascaraCor{valor, deslocamento, bits};
}

// Rows as they are stored, without compression: palette indices of 1, 4 or
// 8 bits, BGR of 24 bits, or 16 and 32-bit pixels cut by colour masks. Mask
// values of 8 bits are kept as they are, others are scaled to 16 bits. A
// 32-bit alpha that is zero all over was never written (the fourth byte is
// unused in the plain layout), and the picture is opaque.
std::expected<Decodificada, Falha> decodificar_cru(std::span<const std::uint8_t> b, const CabecalhoBmp& c) {
  const std::uint32_t largura = c.largura, altura = c.altura, bits = c.bits;
  MascaraCor m[4];
  bool oito = true;
  if (bits == 16 || bits == 32) {
    for (int i = 0; i < 4; ++i) {
      const auto k = mascara_de(c.mascara[i]);
      if (!k || (i < 3 && k->maximo == 0)) return falha_formato("bad colour masks");
      m[i] = *k;
      oito = oito && (k->maximo == 0 || k->maximo == 255);
    }
  }
  const bool alfa = m[3].maximo != 0;
  Decodificada d;
  d.largura = largura;
  d.altura = altura;
  d.canais = alfa ? 4 : 3;
  d.alfa = alfa ? 3 : -1;
  d.tipo = oito ? Amostra::u8 : Amostra::u16;
  const std::size_t bytes = oito ? 1 : 2;
  const auto n = cabe(largura, altura, d.canais * bytes);
  if (!n) return falha_formato(texto_orcamento(largura, altura));
  // Every row but the last is padded to 4 bytes; the last one may end the file.
  const std::uint64_t passo_arquivo = (static_cast<std::uint64_t>(largura) * bits + 31) / 32 * 4;
  const std::uint64_t ultima = (static_cast<std::uint64_t>(largura) * bits + 7) / 8;
  if (c.inicio + passo_arquivo * (altura - 1) + ultima > b.size())
    return falha_pixels("the file ends before the last row of pixels");
  d.passo = static_cast<std::size_t>(largura) * d.canais * bytes;
  d.dados = reservar(*n);
  if (!d.dados) return falha_pixels("out of memory");
  const Paleta paleta = ler_paleta(b, c);
  std::uint32_t alfa_visto = 0;
  std::mutex mutex_alfa;
  const Cancelamento cancelar;
  nucleo::paralelo(
      altura,
      [&](std::size_t ini, std::size_t fim) {
        std::uint32_t visto = 0;
        for (std::size_t y = ini; y < fim; ++y) {
          if ((y - ini) % 256 == 0 && cancelar()) return;  // a cancelled open stops here
          const std::uint8_t* f = b.data() + c.inicio + (c.de_baixo ? altura - 1 - y : y) * passo_arquivo;
          std::uint8_t* destino = d.dados.get() + y * d.passo;
          if (bits <= 8) {
            for (std::uint32_t x = 0; x < largura; ++x) {
              const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
              const std::uint32_t i = (f[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
              std::memcpy(destino + x * 3, paleta[i].data(), 3);
            }
          } else if (bits == 24) {
            for (std::uint32_t x = 0; x < largura; ++x, f += 3, destino += 3) {
              destino[0] = f[2];
              destino[1] = f[1];
              destino[2] = f[0];
            }
          } else {
            for (std::uint32_t x = 0; x < largura; ++x) {
              const std::uint32_t px = bits == 16 ? le16(f + x * 2) : le32(f + x * 4);
              for (std::uint32_t k = 0; k < d.canais; ++k) {
                const std::uint32_t v = m[k].ler(px);
                if (k == 3) visto |= v;
                if (oito) {
                  destino[x * d.canais + k] = static_cast<std::uint8_t>(v);
                } else {
                  const auto s = static_cast<std::uint16_t>((v * 65535ull + m[k].maximo / 2) / m[k].maximo);
                  std::memcpy(destino + (x * d.canais + k) * 2, &s, 2);
                }
              }
            }
          }
        }
        std::lock_guard l(mutex_alfa);
        alfa_visto |= visto;
      },
      grao_linhas(static_cast<std::size_t>(largura) * 3));
  if (cancelar()) return falha_cancelada();
  if (alfa && alfa_visto == 0) d.alfa = -1;
  return d;
}

// The profile a version 5 header says is embedded in the file ('MBED'), at
// an offset counted from the header's start; empty without one, or when it
// is larger than any real profile.
std::span<const std::uint8_t> perfil_bmp(std::span<const std::uint8_t> b) {
  constexpr std::uint32_t EMBUTIDO = 0x4D424544;
  if (b.size() < 14 + 124 || le32(&b[14]) != 124 || le32(&b[14 + 56]) != EMBUTIDO) return {};
  const std::uint64_t inicio = 14 + static_cast<std::uint64_t>(le32(&b[14 + 112])), n = le32(&b[14 + 116]);
  if (n == 0 || n > MAX_PERFIL || inicio > b.size() || n > b.size() - inicio) return {};
  return b.subspan(static_cast<std::size_t>(inicio), static_cast<std::size_t>(n));
}

}  // namespace

std::expected<Decodificada, Falha> decodificar_bmp(std::span<const std::uint8_t> b) {
  const auto c = ler_cabecalho(b);
  if (!c) return std::unexpected(c.error());
  const std::span<const std::uint8_t> icc = perfil_bmp(b);
  reservar_perfil(icc.size());
  auto d = c->compressao == BMP_RLE8 || c->compressao == BMP_RLE4 ? decodificar_rle(b, *c) : decodificar_cru(b, *c);
  if (d) d->perfil.assign(icc.begin(), icc.end());
  return d;
}

}  // namespace restauro::interno
