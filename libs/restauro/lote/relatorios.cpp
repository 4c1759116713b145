/*
 * Builds the two reports of a batch and writes them into the batch's folder. The first is an HTML
 * page that carries its own style and its before and after pictures as base64 JPEG data, with one
 * section per item listing steps, warnings and any error. The second is a JSON document with the
 * same items and the list of originals that failed their check. The HTML is written first, and its
 * path goes into the JSON, so a missing HTML file leaves that field empty. Each item of figuras is
 * matched to the item of itens at the same index.
 */
#include "restauro/lote.hpp"

#include <nlohmann/json.hpp>

#include "nucleo/arquivo_novo.hpp"
#include "nucleo/base64.hpp"
#include "nucleo/frases.hpp"
#include "nucleo/hash.hpp"
#include "nucleo/idioma.hpp"
#include "nucleo/memoria.hpp"
#include "nucleo/sistema.hpp"
#include "restauro/lote/interno.hpp"

namespace restauro {

namespace fs = std::filesystem;

using interno::nome_como_texto;

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

std::string texto_pixels(std::uint32_t largura, std::uint32_t altura) {
  return nucleo::frase("rel-pixels", {{"largura", largura}, {"altura", altura}});
}

// Only &, <, > and the double quote are replaced, so the result fits element text and
// double-quoted attribute values. A single quote passes through unchanged. For example, "a<b"
// becomes "a&lt;b".
std::string escapar_html(std::string_view texto) {
  std::string r;
  // The input size is only a lower bound, since each escape grows the text by up to five bytes.
  r.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

namespace {

// The page's whole stylesheet is inlined so that the report opens as a single file. The closing
// media rule swaps in dark colours for body, sections and the note.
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

// The image goes in as a data URI, so the caller passes raw JPEG bytes. The caption and size are
// appended as given, so they must already be fit for HTML.
void figura(std::string& html, const std::vector<std::uint8_t>& jpeg, const std::string& legenda,
            const std::string& tamanho) {
  html += "<figure><img src=\"data:image/jpeg;base64,";
  html += nucleo::para_base64(jpeg);
  html += "\" alt=\"\"><figcaption>";
  html += legenda;
  html += " · ";
  html += tamanho;
  html += "</figcaption></figure>";
}

// The report's note. It says the originals were not changed only when
// every check of every original passed; otherwise it names those that
// changed or could not be checked.
std::string nota_do_relatorio(const std::vector<ItemLote>& itens) {
  std::string nomes;
  std::uint64_t n = 0;
  for (const ItemLote& it : itens) {
    if (!it.original_falhou) continue;
    // The post-increment puts the separator only before the second and later names. With two
    // failed originals a.jpg and b.jpg, nomes is "a.jpg, b.jpg" and n is 2.
    if (n++) nomes += ", ";
    nomes += nome_como_texto(fs::path(it.original));
  }
  // If no item has original_falhou set, the plain note is used, which states that the originals
  // were not changed.
  if (n == 0) return nucleo::frase("rel-nota");
  return nucleo::frase("rel-nota-mudaram", {{"n", n}, {"nomes", nomes}});
}

}  // namespace

std::string montar_relatorio_html(const std::vector<ItemLote>& itens, const std::vector<FigurasRelatorio>& figuras,
                                  std::uint64_t restauradas, std::uint64_t com_erro, std::string_view versao) {
  using nucleo::frase;
  const std::string_view idioma = nucleo::idioma_atual();
  // The count goes in twice: n is for choosing the plural form, and qtd is the number formatted as
  // text.
  const std::string resumo =
      frase("rel-restauradas", {{"n", restauradas}, {"qtd", nucleo::texto_inteiro(restauradas)}}) + " · " +
      frase("rel-com-erro", {{"n", com_erro}, {"qtd", nucleo::texto_inteiro(com_erro)}}) + " · Ormelle " +
      std::string(versao);

  std::string html;
  html += "<!doctype html><html lang=\"";
  html += idioma;
  html += "\" dir=\"";
  // Only the language code "ar" gives right-to-left layout; every other language is laid out left
  // to right.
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
  html += escapar_html(nota_do_relatorio(itens));
  html += "</p>\n";

  const std::string antes = escapar_html(frase("rel-antes"));
  const std::string depois = escapar_html(frase("rel-depois"));
  const std::string marca_ia = escapar_html(frase("rel-ia"));
  // Items beyond the end of figuras fall back to this empty value, so they still get a section but
  // no picture pair.
  static const FigurasRelatorio sem_figuras;
  for (std::size_t k = 0; k < itens.size(); ++k) {
    const ItemLote& it = itens[k];
    const FigurasRelatorio& fig = k < figuras.size() ? figuras[k] : sem_figuras;
    html += "<section><h2>";
    html += escapar_html(nome_como_texto(fs::path(it.original)));
    html += "</h2>";
    // The pair is drawn only when a before picture exists. If the item has no depois size, the
    // after caption carries an empty size text.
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
        // The unquoted class value is valid HTML, because it has no spaces or special characters.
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
    // The item's error, if any, comes last in the list, with the same warning style as the avisos.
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
    // The restored path appears only when the item produced output. The hash line is always
    // written, even if sha256_original is empty.
    if (it.saida) html += escapar_html(frase("rel-restaurada", {{"caminho", *it.saida}}));
    html += "</p></section>";
  }
  html += "</html>";
  return html;
}

// ordered_json keeps keys in insertion order, so every item is written in the order set below.
// Absent saida, depois and erro become null rather than being left out. Each size is written as
// [largura, altura], for example [4000, 3000].
std::string escrever_relatorio_json(std::string_view pasta, std::string_view relatorio, std::uint64_t restauradas,
                                    std::uint64_t com_erro, const std::vector<ItemLote>& itens) {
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
  // The originals the batch does not vouch for (ItemLote::original_falhou);
  // the report says they were not changed only when there is none.
  Json mudaram = Json::array();
  for (const ItemLote& it : itens)
    if (it.original_falhou) mudaram.push_back(it.original);
  doc["mudaram"] = std::move(mudaram);
  // A stray invalid byte in some text (a system message, say) is shown as
  // U+FFFD rather than losing the whole report, so nothing but running out of
  // memory can throw here.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::expected<std::string, ErroRestauro> escrever_relatorios(const fs::path& pasta,
                                                             const std::vector<ItemLote>& itens,
                                                             const std::vector<FigurasRelatorio>& figuras,
                                                             std::uint64_t restauradas, std::uint64_t com_erro,
                                                             std::string_view versao) {
  // The text's bytes are passed as they are. gravar_arquivo_novo picks the file in pasta from base
  // and ext, and returns the path written or an ErroEscrita that names a path.
  const auto gravar = [&](std::string_view base, std::string_view ext, std::string_view texto) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size());
    return nucleo::gravar_arquivo_novo(pasta, base, ext, bytes);
  };
  // Each report as it ended: where it is, or why it is not there.
  const auto desfecho = [](const std::expected<fs::path, nucleo::ErroEscrita>& r) {
    // Builds one sentence per report: the file's path on success, or the path tried and the text
    // of the write error.
    if (r) return nucleo::frase("lote-relatorio", {{"arquivo", nucleo::texto_caminho(*r)}});
    return nucleo::frase("lote-relatorio-falhou",
                         {{"arquivo", nucleo::texto_caminho(r.error().caminho)}, {"erro", r.error().erro.texto()}});
  };

  // Without the HTML report (a disk that is nearly full), the smaller JSON
  // report may still fit.
  const auto html = gravar(nucleo::frase("arquivo-relatorio"), "html",
                           montar_relatorio_html(itens, figuras, restauradas, com_erro, versao));
  // If the HTML write failed, this is empty, and the JSON's relatorio field is then "".
  const std::string caminho_html = html ? nucleo::texto_caminho(*html) : std::string();
  const auto json =
      gravar("relatorio", "json",
             escrever_relatorio_json(nucleo::texto_caminho(pasta), caminho_html, restauradas, com_erro, itens));
  // Failing either write fails the whole call. The message joins both outcomes, so the user learns
  // which report exists and which does not. On success only the HTML path is returned.
  if (!html || !json)
    return std::unexpected(ErroRestauro{ErroRestauro::Gravar{desfecho(html) + " " + desfecho(json)}});
  return caminho_html;
}

}  // namespace

std::expected<std::string, ErroRestauro> gravar_relatorios(const fs::path& pasta, const std::vector<ItemLote>& itens,
                                                           const std::vector<FigurasRelatorio>& figuras,
                                                           std::uint64_t restauradas, std::uint64_t com_erro,
                                                           std::string_view versao) {
  // Building the HTML can hold every picture as base64 in one string. The second lambda supplies
  // the result when memory runs out: a Gravar error carrying texto_sem_memoria().
  return nucleo::ou_sem_memoria(
      [&] { return escrever_relatorios(pasta, itens, figuras, restauradas, com_erro, versao); },
      [] {
        return std::expected<std::string, ErroRestauro>(
            std::unexpected(ErroRestauro{ErroRestauro::Gravar{texto_sem_memoria()}}));
      });
}

}  // namespace restauro
