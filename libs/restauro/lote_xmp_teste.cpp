/*
 * Tests the building of the XMP packet that marks a restored photo, and the writing of that packet
 * into JPEG and PNG files. montar_xmp output is compared exactly against a full packet, then
 * checked for which steps it lists and when it adds the AI-source line. gravar_jpeg and gravar_png
 * files are read back by the Exiv2 library and by the exiv2 command-line tool, to confirm that
 * dates, creator, source, description and AI marking survive, including names with control bytes
 * or invalid UTF-8. pngcheck validates a written PNG, and both tools are skipped when not
 * installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "teste/imagem_amostras.hpp"
#include "nucleo/frases.hpp"
#include "restauro/lote.hpp"

using namespace restauro;
using namespace amostras;

namespace {

// Builds a Passo whose text is "texto de " followed by the id, with the given AI and applied flags
// in the order the aggregate takes them.
Passo passo(std::string_view id, bool ia, bool aplicado) {
  return Passo{"texto de " + std::string(id), id, ia, aplicado};
}

// Unwraps a writer's result; on error it records a non-fatal failure with the message and returns
// empty Bytes, so the test goes on to its other checks.
Bytes ok(std::expected<Bytes, std::string> r) {
  if (!r) ADD_FAILURE() << r.error();
  return r ? std::move(*r) : Bytes{};
}

// Views the bytes as a read-only span over the same storage.
std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

}  // namespace

// --- XMP ----------------------------------------------------------------------

TEST(MontarXmp, PacoteExato) {
  // Only applied steps reach the description ("borda, riscos, cor"; the unapplied "rostos" is
  // dropped), and the one step with ia true and applied, "riscos", adds the DigitalSourceType
  // line.
  const std::vector<Passo> passos = {passo("borda", false, true), passo("riscos", true, true),
                                     passo("rostos", false, false), passo("cor", false, true)};
  const std::string desc = nucleo::frase("xmp-descricao", {{"passos", "borda, riscos, cor"}});
  const std::string esperado =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\">\n"
      "   <xmp:CreatorTool>Ormelle 2.1 &quot;beta&quot;</xmp:CreatorTool>\n"
      "   <Iptc4xmpExt:DigitalSourceType>http://cv.iptc.org/newscodes/digitalsourcetype/"
      "compositeWithTrainedAlgorithmicMedia</Iptc4xmpExt:DigitalSourceType>\n"
      "   <dc:source>Vovó &amp; &lt;vô&gt;'s.jpg</dc:source>\n"
      "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
      escapar_html(desc) +
      "</rdf:li></rdf:Alt></dc:description>\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  // The version is prefixed with "Ormelle " in CreatorTool; the quotes in the version and & < > in
  // the file name are escaped, while the apostrophe and "ó" stay as they are.
  EXPECT_EQ(montar_xmp("2.1 \"beta\"", "Vovó & <vô>'s.jpg", passos), esperado);
}

TEST(MontarXmp, LinhaDeIaEPassosAplicados) {
  const std::string linha_ia = "<Iptc4xmpExt:DigitalSourceType>";
  // AI tools that found nothing to do record steps with ia false: no AI line.
  const std::string sem = montar_xmp("1", "a.png", {passo("riscos", false, false), passo("rostos", false, false)});
  EXPECT_EQ(sem.find(linha_ia), std::string::npos);
  // With no applied step, the description is built with an empty step list.
  EXPECT_NE(sem.find(escapar_html(nucleo::frase("xmp-descricao", {{"passos", ""}}))), std::string::npos);
  // The full packet has 12 lines joined by 11 newlines; dropping the AI line leaves 10, and the
  // packet ends at "?>" with no trailing newline.
  EXPECT_EQ(std::count(sem.begin(), sem.end(), '\n'), 10);
  const std::string com = montar_xmp("1", "a.png", {passo("colorir", true, true)});
  EXPECT_NE(com.find(linha_ia), std::string::npos);
  EXPECT_EQ(std::count(com.begin(), com.end(), '\n'), 11);
  EXPECT_EQ(com.back(), '>');
}

TEST(EscaparHtml, QuatroEntidades) {
  // Only & < > and " are escaped, so apostrophes and non-ASCII text pass through, and text already
  // holding an entity is escaped again ("&lt;" becomes "&amp;lt;").
  const std::pair<const char*, const char*> casos[] = {
      {"", ""}, {"a'b", "a'b"}, {"&<>\"", "&amp;&lt;&gt;&quot;"}, {"&lt;", "&amp;lt;"}, {"vô ü", "vô ü"}};
  for (const auto& [e, s] : casos) EXPECT_EQ(escapar_html(e), s);
}

// --- Read back by an independent reader --------------------------------------

namespace {

// Fields read back by Exiv2: the two EXIF dates, then the XMP creator tool, source, description
// and digital source type.
struct Lido {
  std::string original, digitalizada, criador, fonte, descricao, origem_digital;
};

// Opens the image straight from memory; a key that is absent yields an empty string, so a missing
// field shows up as a failed comparison.
Lido ler_com_exiv2(const Bytes& b) {
  auto img = Exiv2::ImageFactory::open(b.data(), long(b.size()));
  img->readMetadata();
  Lido r;
  auto exif = [&](const char* k) {
    auto it = img->exifData().findKey(Exiv2::ExifKey(k));
    return it == img->exifData().end() ? std::string() : it->toString();
  };
  auto xmp = [&](const char* k) {
    auto it = img->xmpData().findKey(Exiv2::XmpKey(k));
    return it == img->xmpData().end() ? std::string() : it->toString();
  };
  r.original = exif("Exif.Photo.DateTimeOriginal");
  r.digitalizada = exif("Exif.Photo.DateTimeDigitized");
  r.criador = xmp("Xmp.xmp.CreatorTool");
  r.fonte = xmp("Xmp.dc.source");
  r.origem_digital = xmp("Xmp.iptcExt.DigitalSourceType");
  // dc:description is a language alternative, so only its x-default entry is taken; any other
  // value type leaves the field empty.
  auto it = img->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.description"));
  if (it != img->xmpData().end())
    if (auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&it->value())) r.descricao = alt->toString("x-default");
  return r;
}

}  // namespace

TEST(LeituraIndependente, Exiv2LeDataEXmpDoJpegEDoPng) {
  const Imagem im = imagem_teste(32, 24);
  const std::string pacote = montar_xmp("0.1.1", "avó & cia.tif", {passo("colorir", true, true)});
  const std::string desc = nucleo::frase("xmp-descricao", {{"passos", "colorir"}});
  // Written as EXIF text "1931:03:02 14:05:09" into both DateTimeOriginal and DateTimeDigitized.
  const DataHora data{1931, 3, 2, 14, 5, 9};

  const Bytes j = ok(gravar_jpeg(im, 95, pacote, data));
  const Lido lj = ler_com_exiv2(j);
  // data_exif must decode the same date from the JPEG bytes.
  EXPECT_EQ(data_exif(sp(j)), data);

  const Bytes p = ok(gravar_png(im, pacote, data));
  const Lido lp = ler_com_exiv2(p);
  for (const Lido& l : {lj, lp}) {
    EXPECT_EQ(l.original, "1931:03:02 14:05:09");
    EXPECT_EQ(l.digitalizada, "1931:03:02 14:05:09");
    EXPECT_EQ(l.criador, "Ormelle 0.1.1");
    EXPECT_EQ(l.fonte, "avó & cia.tif");
    EXPECT_EQ(l.descricao, desc);
    EXPECT_EQ(l.origem_digital,
              "http://cv.iptc.org/newscodes/digitalsourcetype/compositeWithTrainedAlgorithmicMedia");
  }
  // And the pictures open again.
  EXPECT_TRUE(abrir_foto(sp(j)));
  EXPECT_TRUE(abrir_foto(sp(p)));
}

namespace {

// The XMP properties that the exiv2 command-line tool reads from a file, key to
// value; empty when it cannot read the packet.
std::map<std::string, std::string> xmp_pelo_exiv2(const Bytes& arquivo, std::string_view sufixo) {
  // The command-line tool reads a path, so the bytes go to a temporary file; the inner block
  // closes the stream so everything is flushed before exiv2 runs.
  const auto p = arquivo_temporario(sufixo);
  {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(arquivo.data()), std::streamsize(arquivo.size()));
  }
  std::map<std::string, std::string> r;
  // -Pkv prints key and value per line, -px limits output to XMP, -q and the redirect drop
  // diagnostics; the path is wrapped in single quotes for the shell.
  if (FILE* saida = popen(("exiv2 -q -Pkv -px '" + p.string() + "' 2>/dev/null").c_str(), "r")) {
    std::string tudo;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, saida)) > 0;) tudo.append(buf, n);
    pclose(saida);
    std::size_t ini = 0;
    while (ini < tudo.size()) {
      std::size_t fim = tudo.find('\n', ini);
      if (fim == std::string::npos) fim = tudo.size();
      const std::string linha = tudo.substr(ini, fim - ini);
      const auto espaco = linha.find(' ');
      if (espaco != std::string::npos)
        r[linha.substr(0, espaco)] = linha.substr(linha.find_first_not_of(' ', espaco));
      ini = fim + 1;
    }
  }
  std::filesystem::remove(p);
  return r;
}

}  // namespace

// Texts that XML 1.0 cannot hold (C0 controls, invalid UTF-8, U+FFFE, U+FFFF)
// become U+FFFD, so the packet stays readable and keeps its AI-made marking.
TEST(LeituraIndependente, Exiv2LePacoteComCaracteresDeControle) {
  if (std::system("command -v exiv2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiv2 is not installed";
  // UTF-8 bytes of U+FFFD, the expected replacement.
  const std::string ff = "\xEF\xBF\xBD";
  struct Caso {
    std::string versao, nome, passo, fonte, criador, descricao_passos;
  };
  // Fields are version, file name, step id, then expected source, creator and step list; a tab is
  // legal XML and kept, the NUL case uses an explicit length of 14, each stray byte \xFF and \xC3
  // gives its own replacement, and a control byte in the step id is replaced inside the
  // description too.
  const Caso casos[] = {
      {"1.0", "vov\x01.jpg", "cor", "vov" + ff + ".jpg", "Ormelle 1.0", "cor"},
      {"1.0", "\x1B[31mfoto.png", "cor", ff + "[31mfoto.png", "Ormelle 1.0", "cor"},
      {"1.0\x02", "a\tb.tif", "cor", "a\tb.tif", "Ormelle 1.0" + ff, "cor"},
      {"1.0", std::string("nul\0 & <x>.jpg", 14), "cor", "nul" + ff + " & <x>.jpg", "Ormelle 1.0", "cor"},
      {"1.0", "ruim\xFF\xC3.jpg", "cor", "ruim" + ff + ff + ".jpg", "Ormelle 1.0", "cor"},
      {"1.0", "n\xEF\xBF\xBE\xEF\xBF\xBFo.jpg", "cor\x1F", "n" + ff + ff + "o.jpg", "Ormelle 1.0", "cor" + ff},
  };
  const Imagem im = imagem_teste(16, 12);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.fonte);
    const std::string pacote = montar_xmp(c.versao, c.nome, {passo(c.passo, true, true)});
    const std::string descricao = nucleo::frase("xmp-descricao", {{"passos", c.descricao_passos}});
    // Each case is checked in a JPEG written without a date and in a PNG.
    for (const auto& [arquivo, sufixo] : {std::pair{ok(gravar_jpeg(im, 90, pacote, std::nullopt)), ".jpg"},
                                          std::pair{ok(gravar_png(im, pacote)), ".png"}}) {
      SCOPED_TRACE(sufixo);
      auto lido = xmp_pelo_exiv2(arquivo, sufixo);
      EXPECT_EQ(lido["Xmp.dc.source"], c.fonte);
      EXPECT_EQ(lido["Xmp.xmp.CreatorTool"], c.criador);
      // exiv2 prints the language qualifier before the description text.
      EXPECT_EQ(lido["Xmp.dc.description"], "lang=\"x-default\" " + descricao);
      EXPECT_EQ(lido["Xmp.iptcExt.DigitalSourceType"],
                "http://cv.iptc.org/newscodes/digitalsourcetype/compositeWithTrainedAlgorithmicMedia");
    }
  }
  // A carriage return is kept as a reference, not turned into a line feed.
  EXPECT_NE(montar_xmp("1", "a\rb.jpg", {}).find("<dc:source>a&#13;b.jpg</dc:source>"), std::string::npos);
}

// --- A PNG with a restored photo's packet ------------------------------------

TEST(GravarPng, PngcheckAceita) {
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
  const Bytes p = ok(gravar_png(imagem_teste(40, 30), montar_xmp("1.0", "foto.jpg", {})));
  const auto caminho = arquivo_temporario(".png");
  {
    std::ofstream f(caminho, std::ios::binary);
    f.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
  }
  const std::string cmd = "pngcheck -q '" + caminho.string() + "' >/dev/null 2>&1";
  // pngcheck -q exits with zero only when it finds no error in the file.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::remove(caminho);
}
