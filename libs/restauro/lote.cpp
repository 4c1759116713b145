#include "restauro/lote.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/frases.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/idioma.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/sistema.hpp"

namespace restauro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Journal
// ---------------------------------------------------------------------------

std::string texto_hora_local(const std::tm& hora) {
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &hora);
  return std::string(buf, n);
}

void anotar_diario(Diario& diario, std::uint8_t tipo, std::string_view evento, std::string texto,
                   std::optional<std::string> detalhe) {
  const std::time_t agora = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&agora, &local);
  EntradaDiario e{texto_hora_local(local), std::string(evento), std::move(texto), std::move(detalhe), tipo};
  // The listener sees the entry before the journal holds it.
  if (diario.ouvinte) diario.ouvinte(e);
  diario.anotacoes.push_back(std::move(e));
}

// ---------------------------------------------------------------------------
// Names and files
// ---------------------------------------------------------------------------

std::optional<fs::path> nome_do_arquivo(const fs::path& caminho) {
  std::optional<fs::path> ultimo;
  for (const fs::path& parte : caminho.relative_path()) {
    // Repeated and trailing separators and "." do not count as components.
    if (parte.empty() || parte == ".") continue;
    ultimo = parte;
  }
  if (!ultimo || *ultimo == "..") return std::nullopt;
  return ultimo;
}

std::string nome_base(const fs::path& original) {
  const auto nome = nome_do_arquivo(original);
  if (!nome) return "foto";
  const std::string& bruto = nome->native();
  const std::size_t ponto = bruto.rfind('.');
  // A name with no dot, or whose only dot opens it (".hidden"), stays whole.
  if (ponto == std::string::npos || ponto == 0) return nucleo::utf8_valido(bruto);
  return nucleo::utf8_valido(std::string_view(bruto).substr(0, ponto));
}

namespace {

// Creates the file at `caminho` (or, when something already stands there,
// at the next free name) and writes `bytes` into it.
std::expected<fs::path, ErroEscrita> criar_e_gravar(fs::path caminho, const fs::path& pasta,
                                                    std::string_view base, std::string_view extensao,
                                                    std::span<const std::uint8_t> bytes,
                                                    const std::function<void(const fs::path&)>& antes_de_criar,
                                                    const Parar* parar) {
  for (;;) {
    if (antes_de_criar) antes_de_criar(caminho);
    // O_EXCL: whatever appeared under this name since it was chosen (even a
    // dangling link) is left alone.
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const nucleo::ErroIo erro = nucleo::ErroIo::de_errno();
      if (erro.codigo == EEXIST) {
        auto outro = nucleo::caminho_livre(pasta, base, extensao, parar);
        if (!outro) return std::unexpected(ErroEscrita{std::move(caminho), outro.error()});
        // The same name again means the free-name search cannot see what is
        // there; give up rather than loop.
        if (*outro != caminho) {
          caminho = std::move(*outro);
          continue;
        }
      }
      return std::unexpected(ErroEscrita{std::move(caminho), erro});
    }
    std::size_t feito = 0;
    while (feito < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
      if (n < 0) {
        if (errno == EINTR) continue;
        const nucleo::ErroIo erro = nucleo::ErroIo::de_errno();
        ::close(fd);
        // Our own half-written file, created a moment ago: not worth keeping.
        ::unlink(caminho.c_str());
        return std::unexpected(ErroEscrita{std::move(caminho), erro});
      }
      feito += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      const nucleo::ErroIo erro = nucleo::ErroIo::de_errno();
      ::unlink(caminho.c_str());
      return std::unexpected(ErroEscrita{std::move(caminho), erro});
    }
    return caminho;
  }
}

}  // namespace

std::string texto_sem_memoria() { return nucleo::frase("erro-memoria"); }

namespace {

std::string texto_grande_demais() {
  return nucleo::frase("erro-formato", {{"erro", fmt::format("the file is larger than the {} bytes allowed for a photo",
                                                             MAIOR_ARQUIVO_DE_FOTO)}});
}

// The whole photo file, its size booked at the gate (`reserva`) before it is
// read. It is opened without blocking and refused unless it is a regular
// file: a FIFO would hold the open or the read for ever, a device would give
// bytes without end.
std::expected<std::vector<std::uint8_t>, std::string> ler_arquivo_de_foto(const fs::path& caminho,
                                                                         ReservaDeAbertura& reserva) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(nucleo::ErroIo::de_errno().texto());
  struct Fechar {
    int fd;
    ~Fechar() { ::close(fd); }
  } fechar{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(nucleo::ErroIo::de_errno().texto());
  if (!S_ISREG(st.st_mode)) return std::unexpected(nucleo::ErroArquivo{nucleo::ErroArquivo::NaoEArquivo{caminho}}.texto());
  const auto tamanho = static_cast<std::uint64_t>(st.st_size);
  if (tamanho > MAIOR_ARQUIVO_DE_FOTO) return std::unexpected(texto_grande_demais());
  if (!reserva.arquivo(tamanho)) return std::unexpected(std::string(TEXTO_CANCELADO));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tamanho));
  // The size taken above is what was booked: a file that grows meanwhile is
  // read up to it, one that shrinks up to its end.
  std::size_t feito = 0;
  while (feito < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + feito, bytes.size() - feito);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOMEM) return std::unexpected(texto_sem_memoria());
      return std::unexpected(nucleo::ErroIo::de_errno().texto());
    }
    if (n == 0) break;
    feito += static_cast<std::size_t>(n);
  }
  bytes.resize(feito);
  return bytes;
}

template <typename T, typename Abrir>
std::expected<T, std::string> ler_e_abrir(const fs::path& caminho, const Parar* parar, Abrir&& abrir) {
  return nucleo::ou_sem_memoria(
      [&]() -> std::expected<T, std::string> {
        ReservaDeAbertura reserva(parar);  // outlives the bytes, so they stay booked while held
        auto bytes = ler_arquivo_de_foto(caminho, reserva);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return abrir(*bytes);
      },
      [] { return std::expected<T, std::string>(std::unexpected(texto_sem_memoria())); });
}

}  // namespace

std::expected<FotoAberta, std::string> abrir_arquivo_de_foto(const fs::path& caminho, const Parar* parar) {
  return ler_e_abrir<FotoAberta>(caminho, parar, [](std::span<const std::uint8_t> b) { return abrir_foto(b); });
}

std::expected<FotoReduzida, std::string> abrir_miniatura_de_arquivo(const fs::path& caminho, std::uint32_t lado) {
  return ler_e_abrir<FotoReduzida>(caminho, nullptr,
                                   [lado](std::span<const std::uint8_t> b) { return abrir_miniatura(b, lado); });
}

std::expected<fs::path, ErroEscrita> gravar_arquivo_novo(
    const fs::path& pasta, std::string_view base, std::string_view extensao,
    std::span<const std::uint8_t> bytes, const std::function<void(const fs::path&)>& antes_de_criar,
    const Parar* parar) {
  auto livre = nucleo::caminho_livre(pasta, base, extensao, parar);
  if (!livre) return std::unexpected(ErroEscrita{nucleo::montar_caminho(pasta, base, "", extensao), livre.error()});
  return criar_e_gravar(std::move(*livre), pasta, base, extensao, bytes, antes_de_criar, parar);
}

namespace {

std::string nome_como_texto(const fs::path& caminho) {
  const auto nome = nome_do_arquivo(caminho);
  return nome ? nucleo::texto_caminho(*nome) : std::string();
}

std::vector<std::uint8_t> figura_relatorio(const Imagem& pequena) {
  auto jpeg = gravar_jpeg(pequena, 85, std::nullopt, std::nullopt);
  return jpeg ? std::move(*jpeg) : std::vector<std::uint8_t>{};
}

// The photo's outcome short of a finished output: the error that ends the
// batch, or the photo's own error.
struct Falha {
  ErroRestauro erro;
};

}  // namespace

// ---------------------------------------------------------------------------
// Batch
// ---------------------------------------------------------------------------

std::expected<ResultadoLote, ErroRestauro> restaurar_lote(Motor& motor, const PedidoLote& pedido,
                                                          Diario& diario, const Parar& parar,
                                                          const ProgressoDoLote& progresso) {
  const auto relatar = [&progresso](ProgressoLote p) {
    if (progresso) progresso(std::move(p));
  };

  const fs::path pasta = pedido.destino / nucleo::frase("pasta-restauradas");
  {
    std::error_code ec;
    fs::create_directories(pasta, ec);
    if (ec || !fs::is_directory(pasta)) {
      const int codigo = ec ? ec.value() : ENOTDIR;
      return std::unexpected(ErroRestauro{ErroRestauro::Gravar{nucleo::frase(
          "erro-criar-pasta",
          {{"pasta", nucleo::texto_caminho(pasta)}, {"erro", nucleo::ErroIo{codigo}.texto()}})}});
    }
  }

  const std::uint64_t total = pedido.fotos.size();
  std::vector<ItemLote> itens;
  std::vector<FigurasRelatorio> figuras;
  itens.reserve(pedido.fotos.size());
  figuras.reserve(pedido.fotos.size());

  for (std::uint64_t i = 0; i < total; ++i) {
    const fs::path& p = pedido.fotos[i];
    if (parar.load(std::memory_order_relaxed)) return std::unexpected(ErroRestauro{ErroRestauro::Cancelado{}});

    const std::string atual = nome_como_texto(p);
    relatar({atual, i, total, 0.0f, Etapa::abrindo});

    const Ajustes* ajustes = &pedido.ajustes;
    for (const auto& [caminho, a] : pedido.por_foto)
      if (nucleo::mesmo_caminho(caminho, p)) {
        ajustes = &a;
        break;
      }

    ItemLote item;
    item.original = nucleo::texto_caminho(p);
    FigurasRelatorio fig;

    // Everything this photo does, up to a finished output. On return the
    // photo's full-size images are gone.
    const auto processar = [&]() -> std::expected<void, Falha> {
      const auto foto_erro = [](std::string texto) {
        return std::unexpected(Falha{ErroRestauro{ErroRestauro::Foto{std::move(texto)}}});
      };

      auto hash = nucleo::hash_original(p);
      if (!hash) return foto_erro(hash.error().texto());
      item.sha256_original = std::move(*hash);

      std::optional<DataHora> data;
      Imagem pequena_antes;
      Imagem foto;
      {
        auto aberta = abrir_arquivo_de_foto(p, &parar);
        if (!aberta && parar.load(std::memory_order_relaxed))
          return std::unexpected(Falha{ErroRestauro{ErroRestauro::Cancelado{}}});
        if (!aberta) return foto_erro(std::move(aberta.error()));
        item.antes = {aberta->imagem.largura, aberta->imagem.altura};
        data = aberta->data;
        // The before picture only needs the small copy, so the full-size
        // original can go straight into the pipeline.
        pequena_antes = reduzir(aberta->imagem, 360);
        foto = std::move(aberta->imagem);
      }

      auto restaurada = restaurar_foto(
          motor, std::move(foto), *ajustes, parar, [&](std::uint8_t etapa, float fracao) {
            relatar({atual, i, total, fracao, static_cast<Etapa>(etapa)});
          });
      if (!restaurada) return std::unexpected(Falha{std::move(restaurada.error())});

      relatar({atual, i, total, 0.0f, Etapa::gravando});

      const std::string base = nucleo::frase("arquivo-restaurada", {{"nome", nome_base(p)}});
      const std::string_view extensao = pedido.png ? "png" : "jpg";
      std::expected<fs::path, ErroEscrita> escrito = std::unexpected(ErroEscrita{});
      {
        const std::string xmp = montar_xmp(pedido.versao, atual, restaurada->passos);
        auto bytes = pedido.png ? gravar_png(restaurada->imagem, xmp)
                                : gravar_jpeg(restaurada->imagem, 95, xmp, data);
        if (!bytes) {
          // A photo the format cannot hold (a side over the JPEG limit) is a
          // write failure of that photo.
          return std::unexpected(Falha{ErroRestauro{ErroRestauro::Gravar{nucleo::frase(
              "erro-gravar", {{"arquivo", nucleo::texto_caminho(nucleo::caminho_livre(pasta, base, extensao).value_or(
                                              nucleo::montar_caminho(pasta, base, "", extensao)))},
                              {"erro", bytes.error()}})}}});
        }
        escrito = gravar_arquivo_novo(pasta, base, extensao, *bytes, {}, &parar);
      }  // the encoded file is released here
      if (!escrito && escrito.error().erro.codigo == ECANCELED)
        return std::unexpected(Falha{ErroRestauro{ErroRestauro::Cancelado{}}});
      if (!escrito)
        return std::unexpected(Falha{ErroRestauro{ErroRestauro::Gravar{nucleo::frase(
            "erro-gravar", {{"arquivo", nucleo::texto_caminho(escrito.error().caminho)},
                            {"erro", escrito.error().erro.texto()}})}}});

      if (auto conferido = nucleo::conferir_original(p, item.sha256_original); !conferido)
        return foto_erro(conferido.error().texto());

      std::string saida = nucleo::texto_caminho(*escrito);
      item.depois = Tamanho{restaurada->imagem.largura, restaurada->imagem.altura};
      item.passos = std::move(restaurada->passos);
      item.avisos = std::move(restaurada->avisos);
      item.rostos = restaurada->rostos;
      // The report's small pictures come before the journal entry. Without
      // memory for them the item shows none, and the photo, written and
      // checked, is restored all the same.
      fig = nucleo::ou_sem_memoria(
          [&] {
            FigurasRelatorio f;
            f.antes = figura_relatorio(pequena_antes);
            pequena_antes = Imagem();
            Imagem pequena_depois = reduzir(restaurada->imagem, 360);
            restaurada->imagem = Imagem();
            f.depois = figura_relatorio(pequena_depois);
            return f;
          },
          [] { return FigurasRelatorio{}; });
      anotar_diario(diario, 1, "restaurada",
                    nucleo::frase("diario-restaurada", {{"foto", atual}, {"arquivo", saida}}));
      item.saida = std::move(saida);
      return {};
    };

    // Memory running out anywhere in this photo's work (opening, the
    // corrections, encoding) is this photo's failure; what it held is free
    // again by the time the next photo starts.
    auto feito = nucleo::ou_sem_memoria(processar, [] {
      return std::expected<void, Falha>(
          std::unexpected(Falha{ErroRestauro{ErroRestauro::Foto{texto_sem_memoria()}}}));
    });
    if (!feito) {
      ErroRestauro& erro = feito.error().erro;
      if (erro.eh<ErroRestauro::Cancelado>() || erro.eh<ErroRestauro::FaltaModelo>())
        return std::unexpected(std::move(erro));
      const std::string texto = erro.texto();
      anotar_diario(diario, 2, "erro", nucleo::frase("diario-erro", {{"foto", atual}, {"erro", texto}}));
      // What a failed photo shows: its digest and opened size when it got
      // that far, and nothing of the pipeline.
      item.erro = texto;
      item.passos.clear();
      item.avisos.clear();
      item.rostos = 0;
      item.depois.reset();
      item.saida.reset();
      fig = {};
    }
    itens.push_back(std::move(item));
    figuras.push_back(std::move(fig));
  }

  relatar({std::string(), total, total, 1.0f, Etapa::gravando});

  ResultadoLote r;
  for (const ItemLote& it : itens) (it.saida ? r.restauradas : r.com_erro) += 1;
  auto relatorio = gravar_relatorios(pasta, itens, figuras, r.restauradas, r.com_erro, pedido.versao);
  if (!relatorio) return std::unexpected(std::move(relatorio.error()));
  r.pasta = nucleo::texto_caminho(pasta);
  r.relatorio = std::move(*relatorio);
  r.itens = std::move(itens);
  return r;
}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

std::string texto_pixels(std::uint32_t largura, std::uint32_t altura) {
  return nucleo::frase("rel-pixels", {{"largura", largura}, {"altura", altura}});
}

namespace {

constexpr std::string_view ESTILO =
    "body{font:15px/1.5 system-ui,sans-serif;margin:0 auto;max-width:960px;padding:24px;color:#1b1b22;"
    "background:#f8f8fa}"
    "h1{font-size:24px}"
    "section{background:#fff;border:1px solid #e4e4ea;border-radius:12px;padding:16px;margin:16px 0}"
    "h2{font-size:17px;margin:0 0 10px}"
    ".par{display:grid;grid-template-columns:1fr 1fr;gap:12px}"
    "figure{margin:0}"
    "img{width:100%;border-radius:8px;background:#eee}"
    "figcaption{font-size:12px;color:#666}"
    ".mono{font:12px ui-monospace,monospace;color:#666;word-break:break-all}"
    ".ia{font-size:11px;background:#ede8f8;color:#5b43a0;border-radius:4px;padding:1px 5px}"
    ".aviso{color:#a05a00}"
    ".nota{background:#fff8e6;border:1px solid #f0dca8;border-radius:10px;padding:12px}"
    "@media(prefers-color-scheme:dark){body{background:#0a0a0f;color:#e8e8ee}section{background:#15151c;"
    "border-color:#2a2a35}.nota{background:#2a2310;border-color:#5a4a20}}";

void figura(std::string& html, const std::vector<std::uint8_t>& jpeg, const std::string& legenda,
            const std::string& tamanho) {
  html += "<figure><img src=\"data:image/jpeg;base64,";
  html += para_base64(jpeg);
  html += "\" alt=\"\"><figcaption>";
  html += legenda;
  html += " · ";
  html += tamanho;
  html += "</figcaption></figure>";
}

}  // namespace

std::string montar_relatorio_html(const std::vector<ItemLote>& itens,
                                  const std::vector<FigurasRelatorio>& figuras,
                                  std::uint64_t restauradas, std::uint64_t com_erro,
                                  std::string_view versao) {
  using nucleo::frase;
  const std::string_view idioma = nucleo::idioma_atual();
  const std::string resumo =
      frase("rel-restauradas", {{"n", restauradas}, {"qtd", nucleo::texto_inteiro(restauradas)}}) + " · " +
      frase("rel-com-erro", {{"n", com_erro}, {"qtd", nucleo::texto_inteiro(com_erro)}}) + " · Ormelle " +
      std::string(versao);

  std::string html;
  html += "<!doctype html><html lang=\"";
  html += idioma;
  html += "\" dir=\"";
  html += idioma == "ar" ? "rtl" : "ltr";
  html += "\"><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>";
  html += escapar_html(frase("rel-titulo"));
  html += " · Ormelle</title>\n<style>";
  html += ESTILO;
  html += "</style>\n<h1>";
  html += escapar_html(frase("rel-h1"));
  html += "</h1>\n<p>";
  html += escapar_html(resumo);
  html += "</p>\n<p class=\"nota\">";
  html += escapar_html(frase("rel-nota"));
  html += "</p>\n";

  const std::string antes = escapar_html(frase("rel-antes"));
  const std::string depois = escapar_html(frase("rel-depois"));
  const std::string marca_ia = escapar_html(frase("rel-ia"));
  static const FigurasRelatorio sem_figuras;
  for (std::size_t k = 0; k < itens.size(); ++k) {
    const ItemLote& it = itens[k];
    const FigurasRelatorio& fig = k < figuras.size() ? figuras[k] : sem_figuras;
    html += "<section><h2>";
    html += escapar_html(nome_como_texto(fs::path(it.original)));
    html += "</h2>";
    if (!fig.antes.empty()) {
      html += "<div class=\"par\">";
      figura(html, fig.antes, antes, texto_pixels(it.antes.largura, it.antes.altura));
      figura(html, fig.depois, depois, it.depois ? texto_pixels(it.depois->largura, it.depois->altura) : "");
      html += "</div>";
    }
    html += "<ul>";
    for (const Passo& passo : it.passos) {
      html += "<li>";
      html += escapar_html(passo.texto);
      if (passo.ia) {
        html += " <span class=ia>";
        html += marca_ia;
        html += "</span>";
      }
      html += "</li>";
    }
    for (const std::string& aviso : it.avisos) {
      html += "<li class=aviso>";
      html += escapar_html(aviso);
      html += "</li>";
    }
    if (it.erro) {
      html += "<li class=aviso>";
      html += escapar_html(*it.erro);
      html += "</li>";
    }
    html += "</ul><p class=mono>";
    html += escapar_html(frase("rel-original", {{"caminho", it.original}}));
    html += "<br>SHA-256: ";
    html += escapar_html(it.sha256_original);
    html += "<br>";
    if (it.saida) html += escapar_html(frase("rel-restaurada", {{"caminho", *it.saida}}));
    html += "</p></section>";
  }
  html += "</html>";
  return html;
}

std::string escrever_relatorio_json(std::string_view pasta, std::string_view relatorio,
                                    std::uint64_t restauradas, std::uint64_t com_erro,
                                    const std::vector<ItemLote>& itens) {
  using Json = nlohmann::ordered_json;
  const auto tamanho = [](const Tamanho& t) { return Json::array({t.largura, t.altura}); };
  Json lista = Json::array();
  for (const ItemLote& it : itens) {
    Json passos = Json::array();
    for (const Passo& p : it.passos) {
      Json passo = Json::object();
      passo["id"] = std::string(p.id);
      passo["texto"] = p.texto;
      passo["ia"] = p.ia;
      passos.push_back(std::move(passo));
    }
    Json item = Json::object();
    item["original"] = it.original;
    item["sha256_original"] = it.sha256_original;
    item["saida"] = it.saida ? Json(*it.saida) : Json(nullptr);
    item["antes"] = tamanho(it.antes);
    item["depois"] = it.depois ? tamanho(*it.depois) : Json(nullptr);
    item["passos"] = std::move(passos);
    item["avisos"] = it.avisos;
    item["rostos"] = it.rostos;
    item["erro"] = it.erro ? Json(*it.erro) : Json(nullptr);
    lista.push_back(std::move(item));
  }
  Json doc = Json::object();
  doc["pasta"] = std::string(pasta);
  doc["relatorio"] = std::string(relatorio);
  doc["restauradas"] = restauradas;
  doc["com_erro"] = com_erro;
  doc["itens"] = std::move(lista);
  // A stray invalid byte in some text (a system message, say) is shown as
  // U+FFFD rather than losing the whole report, so nothing but running out of
  // memory can throw here.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::expected<std::string, ErroRestauro> escrever_relatorios(
    const fs::path& pasta, const std::vector<ItemLote>& itens, const std::vector<FigurasRelatorio>& figuras,
    std::uint64_t restauradas, std::uint64_t com_erro, std::string_view versao) {
  const std::string base_html = nucleo::frase("arquivo-relatorio");
  // Both names are chosen before either file is written, so the HTML report
  // can never take the JSON report's name or the other way round.
  const auto escolhido_html = nucleo::caminho_livre(pasta, base_html, "html");
  const auto escolhido_json = nucleo::caminho_livre(pasta, "relatorio", "json");
  for (const auto* escolhido : {&escolhido_html, &escolhido_json})
    if (!*escolhido) return std::unexpected(ErroRestauro{ErroRestauro::Gravar{escolhido->error().texto()}});
  const auto gravar = [&](const fs::path& escolhido, std::string_view base, std::string_view ext,
                          std::string_view texto) -> std::expected<fs::path, ErroRestauro> {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size());
    auto r = criar_e_gravar(escolhido, pasta, base, ext, bytes, {}, nullptr);
    if (!r) return std::unexpected(ErroRestauro{ErroRestauro::Gravar{r.error().erro.texto()}});
    return *r;
  };

  const auto html = gravar(*escolhido_html, base_html, "html",
                           montar_relatorio_html(itens, figuras, restauradas, com_erro, versao));
  if (!html) return std::unexpected(html.error());
  const std::string caminho_html = nucleo::texto_caminho(*html);
  const auto json = gravar(*escolhido_json, "relatorio", "json",
                           escrever_relatorio_json(nucleo::texto_caminho(pasta), caminho_html, restauradas,
                                                   com_erro, itens));
  if (!json) return std::unexpected(json.error());
  return caminho_html;
}

}  // namespace

std::expected<std::string, ErroRestauro> gravar_relatorios(const fs::path& pasta,
                                                           const std::vector<ItemLote>& itens,
                                                           const std::vector<FigurasRelatorio>& figuras,
                                                           std::uint64_t restauradas,
                                                           std::uint64_t com_erro,
                                                           std::string_view versao) {
  return nucleo::ou_sem_memoria(
      [&] { return escrever_relatorios(pasta, itens, figuras, restauradas, com_erro, versao); },
      [] {
        return std::expected<std::string, ErroRestauro>(
            std::unexpected(ErroRestauro{ErroRestauro::Gravar{texto_sem_memoria()}}));
      });
}

}  // namespace restauro
