/*
 * Reads a photo's EXIF orientation and capture date, and builds the small EXIF and XMP blocks
 * written into saved files. ler_exif looks in BigTIFF files through datas_tiff and in every other
 * format through Exiv2, which preparar_exiv2 sets up once first. Date strings go through
 * data_do_texto: cut at the first NUL, trimmed of Unicode spaces, then strictly parsed and
 * range-checked. bloco_exif writes a fixed 96-byte little-endian TIFF block holding two date tags,
 * and segmento_exif and segmento_xmp wrap data in JPEG APP1 segments using the big-endian and
 * little-endian writers.
 */
#include "restauro/imagem/interno.hpp"

#include <algorithm>
#include <mutex>

// exiv2 0.27 still names std::auto_ptr in its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "nucleo/sistema.hpp"

namespace restauro {
namespace interno {
namespace {

void preparar_exiv2() {
  static std::once_flag pronto;
  // call_once runs the setup exactly once even when several threads open photos at the same time,
  // and muting the log keeps Exiv2's messages about damaged files off the output.
  std::call_once(pronto, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();  // the XMP toolkit is not thread-safe until set up once
  });
}

// Decodes one code point of valid UTF-8 at s[i]; advances i.
char32_t ponto_utf8(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: for example 0xC3 0xA9 gives n=2 and v=0x03, then
  // (0x03<<6)|0x29 = 0xE9. The loop stops at the end of the view, but i still moves by n, so
  // callers must clamp it.
  const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return v;
}

bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view aparar_unicode(std::string_view s) {
  // Leading.
  while (!s.empty()) {
    std::size_t i = 0;
    if (!espaco_unicode(ponto_utf8(s, i))) break;
    // The min keeps remove_prefix inside the view when a truncated sequence advanced i past the
    // end.
    s.remove_prefix(std::min(i, s.size()));
  }
  // Trailing: step back to the start of the last code point.
  while (!s.empty()) {
    std::size_t ini = s.size() - 1;
    while (ini > 0 && (static_cast<unsigned char>(s[ini]) & 0xC0) == 0x80) --ini;
    std::size_t i = ini;
    if (!espaco_unicode(ponto_utf8(s, i))) break;
    s.remove_suffix(s.size() - ini);
  }
  return s;
}

// "%Y:%m:%d %H:%M:%S": a four-digit year; the other fields one or two digits.
std::optional<DataHora> interpretar_data(std::string_view s) {
  std::size_t i = 0;
  auto numero = [&](std::size_t min, std::size_t max, int& v) {
    std::size_t n = 0;
    v = 0;
    while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), ++n;
    return n >= min;
  };
  auto separador = [&](char c) { return i < s.size() && s[i++] == c; };
  int ano, mes, dia, hora, minuto, segundo;
  if (!numero(4, 4, ano) || !separador(':') || !numero(1, 2, mes) || !separador(':') || !numero(1, 2, dia) ||
      !separador(' ') || !numero(1, 2, hora) || !separador(':') || !numero(1, 2, minuto) || !separador(':') ||
      !numero(1, 2, segundo) || i != s.size())
    return std::nullopt;
  static constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mes < 1 || mes > 12) return std::nullopt;
  // Gregorian rule: a year divisible by 100 but not by 400 gets 28 days in February.
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  const int max_dia = dias[mes - 1] + (mes == 2 && bissexto ? 1 : 0);
  if (dia < 1 || dia > max_dia || hora > 23 || minuto > 59 || segundo > 59) return std::nullopt;
  return DataHora{ano,
                  static_cast<std::uint8_t>(mes),
                  static_cast<std::uint8_t>(dia),
                  static_cast<std::uint8_t>(hora),
                  static_cast<std::uint8_t>(minuto),
                  static_cast<std::uint8_t>(segundo)};
}

// The date of a tag's value: its first NUL-separated string, as UTF-8,
// trimmed.
std::optional<DataHora> data_do_texto(std::string_view bruto) {
  const std::string texto = nucleo::utf8_valido(bruto.substr(0, bruto.find('\0')));
  return interpretar_data(aparar_unicode(texto));
}

std::optional<DataHora> data_de(const Exiv2::ExifData& exif) {
  // Keys in order of preference. A value that is missing, not ASCII, or does not parse falls
  // through to the next key.
  for (const char* chave : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized", "Exif.Image.DateTime"}) {
    const auto it = exif.findKey(Exiv2::ExifKey(chave));
    if (it == exif.end() || it->typeId() != Exiv2::asciiString) continue;
    const long tamanho = it->size();
    if (tamanho <= 0) continue;  // no string at all
    std::vector<Exiv2::byte> bruto(static_cast<std::size_t>(tamanho));
    // The byte order does not affect an ASCII value. It is passed only because copy requires one.
    it->copy(bruto.data(), Exiv2::littleEndian);
    if (auto d = data_do_texto({reinterpret_cast<const char*>(bruto.data()), bruto.size()})) return d;
  }
  return std::nullopt;
}

struct Exif {
  int orientacao = 1;
  std::optional<DataHora> data;
};


}  // namespace

// Reads the EXIF block once; anything wrong with it just leaves the defaults.
interno::Exif ler_exif(std::span<const std::uint8_t> b) {
  interno::Exif r;
  // Exiv2's open takes the length as a long, so a larger buffer is left at the defaults instead of
  // being truncated.
  if (b.empty() || b.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return r;
  using namespace std::string_view_literals;
  const std::string_view inicio(reinterpret_cast<const char*>(b.data()), std::min<std::size_t>(b.size(), 4));
  if (inicio == "II+\0"sv || inicio == "MM\0+"sv) {
    // BigTIFF: its tags through libtiff (the orientation comes with the pixels).
    for (const std::string& texto : datas_tiff(b))
      if (auto d = data_do_texto(texto)) {
        r.data = d;
        break;
      }
    return r;
  }
  preparar_exiv2();
  try {
    auto img = Exiv2::ImageFactory::open(b.data(), static_cast<long>(b.size()));
    if (!img.get()) return r;
    img->readMetadata();
    const Exiv2::ExifData& exif = img->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // Only unsigned integer types are accepted, and values outside 1..8 leave the default of 1
    // (upright).
    if (it != exif.end() && it->count() >= 1 &&
        (it->typeId() == Exiv2::unsignedShort || it->typeId() == Exiv2::unsignedLong ||
         it->typeId() == Exiv2::unsignedByte)) {
      const long v = it->toLong(0);
      if (v >= 1 && v <= 8) r.orientacao = static_cast<int>(v);
    }
    r.data = data_de(exif);
    const auto espaco = exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
    const auto indice = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
    r.adobe_rgb = espaco != exif.end() && espaco->count() >= 1 && espaco->toLong(0) == 0xFFFF &&
                  indice != exif.end() && indice->toString().starts_with("R03");
  } catch (...) {
    // A damaged block opens the photo unturned and undated.
  }
  return r;
}

// Only the low 16 bits of n are written.
void por_be16(std::vector<std::uint8_t>& v, std::size_t n) {
  v.push_back(static_cast<std::uint8_t>(n >> 8));
  v.push_back(static_cast<std::uint8_t>(n));
}
void por_be32(std::vector<std::uint8_t>& v, std::uint32_t n) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(n >> s));
}
void por_le16(std::vector<std::uint8_t>& v, std::uint16_t n) {
  v.push_back(static_cast<std::uint8_t>(n));
  v.push_back(static_cast<std::uint8_t>(n >> 8));
}
void por_le32(std::vector<std::uint8_t>& v, std::uint32_t n) {
  for (int s = 0; s < 32; s += 8) v.push_back(static_cast<std::uint8_t>(n >> s));
}
void por_texto(std::vector<std::uint8_t>& v, std::string_view t) { v.insert(v.end(), t.begin(), t.end()); }

}  // namespace interno

using namespace interno;

std::vector<std::uint8_t> interno::bloco_exif(const DataHora& data) {
  std::string texto = fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", data.ano, data.mes, data.dia, data.hora,
                                  data.minuto, data.segundo);
  texto.resize(19);  // the field holds 19 characters and a NUL whatever the year
  std::vector<std::uint8_t> v;
  v.reserve(96);
  por_texto(v, "II");
  por_le16(v, 42);
  // Offsets: IFD0 sits at 8 and takes 2+12+4 bytes, so the Exif IFD starts at 26. That IFD takes
  // 2+2·12+4 bytes, so the first string starts at 56 and the second at 76, each 20 bytes long,
  // ending at 96.
  por_le32(v, 8);  // IFD0
  por_le16(v, 1);
  por_le16(v, 0x8769);  // Exif IFD pointer
  por_le16(v, 4);
  por_le32(v, 1);
  por_le32(v, 26);
  por_le32(v, 0);  // no IFD1
  por_le16(v, 2);
  for (std::uint16_t tag : {std::uint16_t{0x9003}, std::uint16_t{0x9004}}) {  // DateTimeOriginal, DateTimeDigitized
    por_le16(v, tag);
    // Type 2 is ASCII and the count of 20 includes the trailing NUL.
    por_le16(v, 2);
    por_le32(v, 20);
    por_le32(v, tag == 0x9003 ? 56 : 76);
  }
  por_le32(v, 0);
  for (int i = 0; i < 2; ++i) {
    por_texto(v, texto);
    v.push_back(0);
  }
  return v;  // 96 bytes: every field above has a fixed size
}

std::vector<std::uint8_t> segmento_exif(const DataHora& data) {
  const std::vector<std::uint8_t> bloco = bloco_exif(data);
  std::vector<std::uint8_t> v;
  v.reserve(bloco.size() + 10);
  v.push_back(0xFF);
  v.push_back(0xE1);
  // The length field counts itself (2 bytes), the 6-byte "Exif\0\0" header and the block: 96+8 =
  // 104. With the 2-byte marker, the segment is 106 bytes, the bloco.size()+10 reserved.
  por_be16(v, static_cast<std::uint16_t>(bloco.size() + 8));
  por_texto(v, std::string_view("Exif\0\0", 6));
  v.insert(v.end(), bloco.begin(), bloco.end());
  return v;
}

std::vector<std::uint8_t> segmento_xmp(std::string_view pacote) {
  std::vector<std::uint8_t> v;
  v.reserve(pacote.size() + 33);
  v.push_back(0xFF);
  v.push_back(0xE1);
  // The length counts its own 2 bytes, the namespace string with its NUL, and the packet capped at
  // MAX_XMP_JPEG. The extra 33 reserved adds the 2-byte marker to these 31.
  por_be16(v, std::min(pacote.size(), MAX_XMP_JPEG) + 31);
  por_texto(v, ESPACO_XMP);
  v.push_back(0);
  por_texto(v, pacote);
  return v;
}

}  // namespace restauro
