#include "restauro/lote.hpp"

#include "nucleo/frases.hpp"
#include "nucleo/sistema.hpp"

namespace restauro {

namespace {

// Escaped text as XML 1.0 may hold it: C0 controls other than tab, line feed and
// carriage return are not XML characters even as references, nor are
// U+FFFE, U+FFFF and anything that is not valid UTF-8; each becomes U+FFFD,
// so one odd file name cannot make the whole packet unreadable. A carriage
// return is written as a reference, which parsers keep (a bare one they turn
// into a line feed).
std::string texto_xml(std::string_view texto) {
  const std::string valido = nucleo::utf8_valido(texto);
  std::string r;
  r.reserve(valido.size());
  for (std::size_t i = 0; i < valido.size(); ++i) {
    const auto c = static_cast<unsigned char>(valido[i]);
    if (c == '\r') {
      r += "&#13;";
    } else if (c < 0x20 && c != '\t' && c != '\n') {
      r += "\xEF\xBF\xBD";
    } else if (c == 0xEF && i + 2 < valido.size() && static_cast<unsigned char>(valido[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(valido[i + 2]) & 0xFE) == 0xBE) {
      r += "\xEF\xBF\xBD";  // U+FFFE or U+FFFF
      i += 2;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

}  // namespace

std::string montar_xmp(std::string_view versao, std::string_view nome_arquivo, const std::vector<Passo>& passos) {
  std::string ids;
  bool ia = false;
  for (const Passo& p : passos) {
    ia = ia || p.ia;
    if (!p.aplicado) continue;
    if (!ids.empty()) ids += ", ";
    ids += p.id;
  }
  const std::string descricao = nucleo::frase("xmp-descricao", {{"passos", ids}});
  std::string x;
  x += "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  x += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  x += "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"";
  x += ESPACO_XMP;
  x += "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
       "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\">\n";
  x += "   <xmp:CreatorTool>Ormelle " + texto_xml(escapar_html(versao)) + "</xmp:CreatorTool>\n";
  if (ia)
    x += "   <Iptc4xmpExt:DigitalSourceType>http://cv.iptc.org/newscodes/digitalsourcetype/"
         "compositeWithTrainedAlgorithmicMedia</Iptc4xmpExt:DigitalSourceType>\n";
  x += "   <dc:source>" + texto_xml(escapar_html(nome_arquivo)) + "</dc:source>\n";
  x += "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + texto_xml(escapar_html(descricao)) +
       "</rdf:li></rdf:Alt></dc:description>\n";
  x += "  </rdf:Description>\n";
  x += " </rdf:RDF>\n";
  x += "</x:xmpmeta>\n";
  x += "<?xpacket end=\"w\"?>";
  return x;
}

}  // namespace restauro
