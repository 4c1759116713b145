#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace restauro {

// The engine's photo: RGB, 32-bit floats (nominally 0..1), row-major,
// three values per pixel in the order red, green, blue.
struct Imagem {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<float> dados;

  Imagem() = default;
  Imagem(std::uint32_t l, std::uint32_t a) : largura(l), altura(a), dados(static_cast<std::size_t>(l) * a * 3) {}

  bool vazia() const { return largura == 0 || altura == 0; }
  std::size_t pixels() const { return static_cast<std::size_t>(largura) * altura; }
  float* linha(std::uint32_t y) { return dados.data() + static_cast<std::size_t>(y) * largura * 3; }
  const float* linha(std::uint32_t y) const { return dados.data() + static_cast<std::size_t>(y) * largura * 3; }
  float* pixel(std::uint32_t x, std::uint32_t y) { return linha(y) + static_cast<std::size_t>(x) * 3; }
  const float* pixel(std::uint32_t x, std::uint32_t y) const { return linha(y) + static_cast<std::size_t>(x) * 3; }
};

// An 8-bit grey image (masks).
struct Mascara {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<std::uint8_t> dados;

  Mascara() = default;
  Mascara(std::uint32_t l, std::uint32_t a) : largura(l), altura(a), dados(static_cast<std::size_t>(l) * a) {}

  std::uint8_t& em(std::uint32_t x, std::uint32_t y) { return dados[static_cast<std::size_t>(y) * largura + x]; }
  std::uint8_t em(std::uint32_t x, std::uint32_t y) const { return dados[static_cast<std::size_t>(y) * largura + x]; }
};

// Resampling filters.
enum class Filtro : std::uint8_t { triangulo, lanczos3 };

// General separable resampler over `canais` interleaved float channels, row-major.
// When shrinking, the filter support widens with the scale factor (no aliasing).
// Each output value is clamped to 0..1. Runs on all cores; the result does not
// depend on the thread count.
std::vector<float> redimensionar_canais(const float* dados, std::uint32_t largura, std::uint32_t altura,
                                        std::uint32_t canais, std::uint32_t nova_largura, std::uint32_t nova_altura,
                                        Filtro filtro);

// The same resampling of a rectangle inside a larger buffer, without a result
// buffer: `dados` points at the rectangle's first value, its rows lie `passo`
// floats apart, and each output row goes to `entregar(y, linha)` as soon as
// it is done. The values are those redimensionar_canais gives. Rows come from
// every core, several at once and in no set order; `linha` lives only during
// the call. An input without pixels gives rows of zeros.
using EntregaLinha = std::function<void(std::uint32_t y, std::span<const float> linha)>;
void redimensionar_linhas(const float* dados, std::size_t passo, std::uint32_t largura, std::uint32_t altura,
                          std::uint32_t canais, std::uint32_t nova_largura, std::uint32_t nova_altura, Filtro filtro,
                          const EntregaLinha& entregar);

Imagem redimensionar(const Imagem& imagem, std::uint32_t nova_largura, std::uint32_t nova_altura, Filtro filtro);

// 8-bit grey resample; results rounded to the nearest 8-bit value.
Mascara redimensionar(const Mascara& mascara, std::uint32_t nova_largura, std::uint32_t nova_altura, Filtro filtro);

// A shrunken copy that fits lado x lado (never enlarged), Lanczos3.
Imagem reduzir(const Imagem& imagem, std::uint32_t lado);

// ---------------------------------------------------------------------------
// Opening photos
// ---------------------------------------------------------------------------

// A calendar date and time of day to the second, without time zone.
struct DataHora {
  std::int32_t ano = 0;
  std::uint8_t mes = 0;
  std::uint8_t dia = 0;
  std::uint8_t hora = 0;
  std::uint8_t minuto = 0;
  std::uint8_t segundo = 0;
  friend bool operator==(const DataHora&, const DataHora&) = default;
};

struct FotoAberta {
  Imagem imagem;                 // upright, opaque
  std::optional<DataHora> data;  // capture date from EXIF, when readable
};

// Decodes a whole photo file (JPEG, PNG, TIFF, BMP or WebP, told apart by
// its content), turns it upright by its EXIF orientation and flattens any
// transparency onto white. On failure, the message `erro-formato` or
// `erro-nao-abre` in the current language.
std::expected<FotoAberta, std::string> abrir_foto(std::span<const std::uint8_t> bytes);

// Longer side of a thumbnail (gerar_miniatura).
constexpr std::uint32_t LADO_MINIATURA = 320;

// A photo opened only to be shown small: `imagem` fits lado x lado (never
// enlarged), and largura x altura is the whole photo's upright size.
struct FotoReduzida {
  Imagem imagem;
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::optional<DataHora> data;
};

// Opens a photo as abrir_foto does, then shrinks it (Lanczos3) to fit
// lado x lado. JPEG and WebP are decoded at a reduced scale that keeps at
// least twice `lado` on the longer side (libjpeg's DCT scaling, libwebp's
// scaled decoding), so the result looks the same as shrinking the full
// picture while the memory and time follow the small one. Other formats are
// decoded in full. The decode budget still applies to the whole picture.
std::expected<FotoReduzida, std::string> abrir_miniatura(std::span<const std::uint8_t> bytes, std::uint32_t lado);

// Memory gate shared by every photo open in the process.
//
// An open needs much more memory than its file: the file's bytes, the
// decoded picture, the decoder's own buffers and working memory (TIFF tiles,
// libjpeg's coefficients of a progressive file, libwebp's lossless picture)
// and the float image. Each open (abrir_foto, abrir_miniatura: thumbnails,
// previews and batch photos alike) books that amount before allocating it,
// and gives it back when it returns; the image it returns is no longer
// counted. At most the gate's bound is booked at once. An open that does not
// fit waits, in order of arrival, until earlier opens give memory back; it
// never fails for it. An open larger than the whole bound waits until nothing
// else is booked, then proceeds alone. A wait given a cancel flag ends, with
// nothing booked, soon after the flag is set.
//
// An open of a file books in two steps: the file's bytes before it is read
// (entrar_arquivo), then, once the header has been read, what decoding needs
// (completar). Only one open at a time is between the two steps, and new
// opens wait behind it, so the second step only ever waits for opens that
// are already decoding: none waits while another waits on it.
class PortaoMemoria {
 public:
  explicit PortaoMemoria(std::uint64_t limite) : limite_(limite) {}
  // Waits for `bytes` to fit, then books them. False, with nothing booked,
  // when `parar` was set while waiting.
  bool entrar(std::uint64_t bytes, const std::atomic<bool>* parar = nullptr);
  // As entrar, for the first step of a file's open.
  bool entrar_arquivo(std::uint64_t bytes, const std::atomic<bool>* parar = nullptr);
  // The second step of that open, which holds `ja_reservado`: waits until
  // `bytes` more fit, or until this open is all that is booked. False when
  // `parar` was set while waiting (what it held stays booked). Either way
  // the gate is open again to the next arrival.
  bool completar(std::uint64_t ja_reservado, std::uint64_t bytes, const std::atomic<bool>* parar = nullptr);
  // Books more without waiting: something that holds memory and has made its
  // second step never waits, so two holders can never wait on each other.
  void acrescentar(std::uint64_t bytes);
  // Gives bytes back; an open that leaves between its two steps lets the
  // next arrival in.
  void sair(std::uint64_t bytes, bool sem_completar = false);
  std::uint64_t em_uso() const;
  std::uint64_t pico() const;  // most booked at once so far
  std::uint64_t limite() const;
  // A new bound, and the peak counted afresh from what is booked now: for
  // tests and measurements that need a tight gate, while nothing waits.
  void recomecar(std::uint64_t limite);

 private:
  bool esperar(std::unique_lock<std::mutex>& l, const std::atomic<bool>* parar, const std::function<bool()>& pronto);
  bool entrar_na_vez(std::uint64_t bytes, const std::atomic<bool>* parar, bool arquivo);

  std::uint64_t limite_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t em_uso_ = 0, pico_ = 0;
  std::uint64_t chegadas_ = 0;
  std::deque<std::uint64_t> fila_;  // tickets still waiting, in order of arrival
  bool entre_passos_ = false;       // an open holds its file's bytes but not its decoding yet
};

// The text a cancelled open fails with. Its callers tell a cancel by their own
// flag, never by this text.
inline constexpr std::string_view TEXTO_CANCELADO = "cancelado";

// The booking of the photo open that runs on this thread, made before its
// file is read: while it lives, abrir_foto and abrir_miniatura on this thread
// add their decoding to it (completar) instead of booking afresh, and a
// decode started under it stops, failing with "cancelado", once `parar` is
// set. Everything is given back when it ends.
class ReservaDeAbertura {
 public:
  explicit ReservaDeAbertura(const std::atomic<bool>* parar = nullptr);
  ~ReservaDeAbertura();
  ReservaDeAbertura(const ReservaDeAbertura&) = delete;
  ReservaDeAbertura& operator=(const ReservaDeAbertura&) = delete;

  // Books a file's bytes before it is read. False when cancelled.
  bool arquivo(std::uint64_t bytes);
  // Books what decoding needs (with what was declared before); false, with
  // nothing more booked, when cancelled.
  bool reservar(std::uint64_t bytes);
  bool cancelada() const { return parar_ && parar_->load(std::memory_order_relaxed); }

  // The booking, given up to whoever keeps the memory past the open (see
  // ReservaNoPortao); nothing is given back when this ends. Zero for an open
  // between its two steps, which keeps its booking.
  std::uint64_t ceder();

  std::uint64_t trabalho = 0;  // declared by the decoder, not booked yet

  // What the work that follows the open will hold beside the photo's float
  // image, from the decoded picture's size. The decode books it with its own
  // memory, in the same wait: the memory the decode frees stays in the
  // process while the photo is worked on (the allocator keeps it for the
  // next large block), so the photo's buffers come on top of it, and a photo
  // that holds memory never waits at the gate for more.
  std::function<std::uint64_t(std::uint64_t largura, std::uint64_t altura)> depois;

  static ReservaDeAbertura* atual();

 private:
  const std::atomic<bool>* parar_;
  std::uint64_t reservado_ = 0;
  bool de_arquivo_ = false;  // first step made, second not yet
  ReservaDeAbertura* anterior_;
};

// Twice the decode budget (512 MiB): two photos at the budget's limit, or
// several ordinary ones, open at once.
constexpr std::uint64_t LIMITE_ABERTURAS = 1ull << 30;

// The process's gate for photo opens, bounded by LIMITE_ABERTURAS.
PortaoMemoria& portao_aberturas();

// Memory held past an open, counted at the process's gate while it lives: it
// takes over the open's booking as it stands, adds what `minimo` asks beyond
// it without waiting (see acrescentar), and gives it all back when it ends.
class ReservaNoPortao {
 public:
  ReservaNoPortao(ReservaDeAbertura& aberta, std::uint64_t minimo) : bytes_(aberta.ceder()) {
    if (bytes_ < minimo) portao_aberturas().acrescentar(minimo - std::exchange(bytes_, minimo));
  }
  ~ReservaNoPortao() { portao_aberturas().sair(bytes_); }
  ReservaNoPortao(const ReservaNoPortao&) = delete;
  ReservaNoPortao& operator=(const ReservaNoPortao&) = delete;

 private:
  std::uint64_t bytes_;
};

// Capture date from the EXIF block: DateTimeOriginal, DateTimeDigitized, then
// DateTime. Never fails.
std::optional<DataHora> data_exif(std::span<const std::uint8_t> bytes);

// Whether the path names a photo by its extension (no file system access).
bool eh_foto(const std::filesystem::path& caminho);

// ---------------------------------------------------------------------------
// Writing photos and metadata
// ---------------------------------------------------------------------------

// 8-bit RGB, row-major, no padding.
struct Imagem8 {
  std::uint32_t largura = 0;
  std::uint32_t altura = 0;
  std::vector<std::uint8_t> dados;
};

// Each value clamped to 0..1 (NaN to 0), times 255, rounded half away from zero.
Imagem8 para_rgb8(const Imagem& imagem);

// JPEG file: baseline 4:4:4 at `qualidade` (1..100), JFIF APP0, then the EXIF
// date segment when `data` is given and the XMP segment when `xmp` is given.
// Fails (as a value) for an image JPEG cannot hold: no pixels, a side over
// the format's limit, or an XMP packet too big for one segment.
std::expected<std::vector<std::uint8_t>, std::string> gravar_jpeg(const Imagem& imagem, std::uint8_t qualidade,
                                                                  std::optional<std::string_view> xmp,
                                                                  const std::optional<DataHora>& data);

// APP1 segments: EXIF with DateTimeOriginal and DateTimeDigitized; XMP packet
// (at most 65504 bytes).
std::vector<std::uint8_t> segmento_exif(const DataHora& data);
std::vector<std::uint8_t> segmento_xmp(std::string_view pacote);

// XMP's namespace: the XMP segment's signature and the packet's xmp: prefix.
inline constexpr std::string_view ESPACO_XMP = "http://ns.adobe.com/xap/1.0/";

// PNG file: 8-bit RGB with the XMP packet in an iTXt chunk right after IHDR,
// then, when `data` is given, the same EXIF block as the JPEG's (without its
// "Exif" header) in an eXIf chunk, before the image data.
// Fails (as a value) only for an image without pixels.
std::expected<std::vector<std::uint8_t>, std::string> gravar_png(const Imagem& imagem, std::string_view xmp,
                                                                 const std::optional<DataHora>& data = std::nullopt);

// JPEG thumbnail, at most LADO_MINIATURA pixels on the longer side, quality 85.
std::expected<std::vector<std::uint8_t>, std::string> gerar_miniatura(const Imagem& imagem);

}  // namespace restauro
