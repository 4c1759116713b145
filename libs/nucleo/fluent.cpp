// Fluent syntax parser and resolver.
#include "nucleo/fluent.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "nucleo/abortar.hpp"

namespace nucleo::fluent {

std::string ErroSintaxe::texto() const { return fmt::format("linha {}: {}", linha, mensagem); }

namespace {

// Thrown inside the parser only; caught per entry so the next entries still parse.
struct Falha {
  // A byte offset into the source; tudo turns it into a line number only when the error is
  // recorded.
  std::size_t pos;
  std::string mensagem;
};

// Identifiers are ASCII only: a letter first, then letters, digits, "_" or "-".
bool inicio_id(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool char_id(char c) { return inicio_id(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool digito(char c) { return c >= '0' && c <= '9'; }

// Encodes one code point as UTF-8. A value past U+10FFFF, or a surrogate, first becomes U+FFFD, so
// an escape never yields invalid UTF-8. For example U+00E9 takes the two-byte branch and becomes
// 0xC0|3 and 0x80|0x29, that is C3 A9.
void utf8(std::string& s, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A pattern piece before dedenting: text, a placeable, or the line break(s) and
// indentation that start a continuation line.
struct Pedaco {
  // A Recuo holds one "\n" for each line end crossed, followed by the next line's indentation
  // spaces, so recuar can cut the common indentation off its end.
  enum class Tipo { Texto, Recuo, Expr } tipo;
  std::string texto;
  std::unique_ptr<Expressao> expr;
};

// Recursive-descent parser over s_ with one cursor, p_. Every rule reads from p_ and leaves it
// past what it took. A fault is thrown as Falha and caught only in tudo.
class Analisador {
 public:
  explicit Analisador(std::string_view s) : s_(s) {}

  // Each entry must end at a line end or at the end of the text. When an entry fails, its error is
  // recorded with the line of the fault, and parsing resumes at the next line that can start an
  // entry, so later entries are still checked and every error is listed.
  Analise tudo() {
    Analise a;
    pular_bloco_vazio();
    while (p_ < s_.size()) {
      const std::size_t inicio = p_;
      profundidade_ = 0;  // a broken entry may have left some open
      try {
        entrada(a.recurso);
        esperar_fim_linha();
      } catch (const Falha& f) {
        a.erros.push_back({linha_de(f.pos), f.mensagem});
        pular_lixo(inicio);
      }
      pular_bloco_vazio();
    }
    return a;
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
  std::size_t profundidade_ = 0;  // placeables open at p_

  // Past the end, em gives '\0', so look-ahead such as em(p_ + 1) never reads out of range; code
  // that must tell a real NUL byte from the end also calls fim.
  char em(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool fim(std::size_t i) const { return i >= s_.size(); }
  // Length of the line end at i (LF or CRLF), 0 when there is none.
  std::size_t fim_linha(std::size_t i) const {
    if (em(i) == '\n') return 1;
    if (em(i) == '\r' && em(i + 1) == '\n') return 2;
    return 0;
  }
  std::size_t linha_de(std::size_t pos) const {
    pos = std::min(pos, s_.size());
    return 1 + static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
  }
  [[noreturn]] void falhar(std::string msg) const { throw Falha{p_, std::move(msg)}; }
  [[noreturn]] void falhar_em(std::size_t pos, std::string msg) const { throw Falha{pos, std::move(msg)}; }

  void esperar(char c) {
    if (em(p_) != c || fim(p_)) falhar(fmt::format("esperado \"{}\"", c));
    ++p_;
  }
  // The end of the text counts as a line end, so the last entry needs no trailing newline.
  void esperar_fim_linha() {
    if (fim(p_)) return;
    const std::size_t n = fim_linha(p_);
    if (n == 0) falhar("esperado fim de linha");
    p_ += n;
  }
  std::size_t espacos(std::size_t i) const {
    std::size_t k = 0;
    while (em(i + k) == ' ') ++k;
    return k;
  }
  void pular_espacos() { p_ += espacos(p_); }
  // Blanks: spaces and line ends.
  void pular_branco() {
    for (;;) {
      if (em(p_) == ' ')
        ++p_;
      else if (const std::size_t n = fim_linha(p_))
        p_ += n;
      else
        return;
    }
  }
  // Whole lines holding only spaces (the last line may end at the end of the text).
  void pular_bloco_vazio() {
    // A line that holds text is not consumed: p_ stays at its first column. So an indented line
    // after blank lines reaches entrada starting with a space and fails there.
    for (;;) {
      const std::size_t q = p_ + espacos(p_);
      if (const std::size_t n = fim_linha(q)) {
        p_ = q + n;
      } else {
        if (fim(q)) p_ = q;
        return;
      }
    }
  }
  // After a broken entry: resume at the next line that can start an entry.
  void pular_lixo(std::size_t inicio) {
    // Starts over from the broken entry and skips whole lines until one begins with a letter, "-"
    // or "#". This keeps the entry's indented continuations, attributes and variants from being
    // parsed as new entries.
    std::size_t q = inicio;
    for (;;) {
      while (!fim(q) && fim_linha(q) == 0) ++q;
      if (fim(q)) break;
      q += fim_linha(q);
      const char c = em(q);
      if (fim(q) || inicio_id(c) || c == '-' || c == '#') break;
    }
    p_ = q;
  }

  std::string identificador() {
    if (!inicio_id(em(p_))) falhar("esperado um identificador");
    const std::size_t ini = p_;
    while (char_id(em(p_))) ++p_;
    return std::string(s_.substr(ini, p_ - ini));
  }

  // A "-" in column one starts a Fluent term, which this parser rejects; anything other than a
  // comment or a message is an error.
  void entrada(Recurso& r) {
    const char c = em(p_);
    if (c == '#') {
      comentario();
    } else if (c == '-') {
      falhar("termos não são suportados");
    } else if (inicio_id(c)) {
      r.mensagens.push_back(mensagem());
    } else {
      falhar("esperado o início de uma mensagem ou de um comentário");
    }
  }

  // Up to three "#" set the comment level, which is not kept, and the rest of the line is skipped.
  // A fourth "#" is then not a space, so "#### x" fails.
  void comentario() {
    std::size_t nivel = 0;
    while (em(p_) == '#' && nivel < 3) {
      ++p_;
      ++nivel;
    }
    if (fim(p_) || fim_linha(p_)) return;
    if (em(p_) != ' ') falhar("esperado um espaço depois de \"#\"");
    while (!fim(p_) && fim_linha(p_) == 0) ++p_;
  }

  // The look-ahead for an attribute crosses spaces and line ends but moves p_ only when it finds
  // "."; otherwise p_ stays at the end of the last value line, for esperar_fim_linha in tudo. A
  // message needs a value, attributes, or both.
  Mensagem mensagem() {
    Mensagem m;
    m.linha = linha_de(p_);
    m.id = identificador();
    pular_espacos();
    esperar('=');
    m.valor = talvez_padrao();
    for (;;) {
      std::size_t q = p_;
      for (;;) {
        if (em(q) == ' ')
          ++q;
        else if (const std::size_t n = fim_linha(q))
          q += n;
        else
          break;
      }
      if (em(q) != '.' || fim(q)) break;
      p_ = q + 1;
      Atributo a;
      a.nome = identificador();
      pular_espacos();
      esperar('=');
      auto v = talvez_padrao();
      if (!v) falhar(fmt::format("o atributo \"{}\" não tem valor", a.nome));
      a.valor = std::move(*v);
      m.atributos.push_back(std::move(a));
    }
    if (!m.valor && m.atributos.empty()) falhar(fmt::format("a mensagem \"{}\" não tem valor", m.id));
    return m;
  }

  // Whether the line starting at q continues the current pattern.
  bool continua(std::size_t q) const {
    // A "{" continues the pattern even in column one. Any other line must be indented and must not
    // start with "}", ".", "[" or "*", which close a placeable or begin an attribute or a variant.
    const std::size_t k = espacos(q);
    const char c = em(q + k);
    if (fim(q + k)) return false;
    if (c == '{') return true;
    if (k == 0) return false;
    return c != '}' && c != '.' && c != '[' && c != '*';
  }

  // A pattern on the same line after blanks, or starting on an indented next line.
  std::optional<Padrao> talvez_padrao() {
    // Returns nullopt, with p_ unchanged, when nothing follows on this line and the next non-blank
    // line does not continue the pattern. So "m =" followed by "    .a = x" is a message with only
    // an attribute.
    const std::size_t q = p_ + espacos(p_);
    if (!fim(q) && fim_linha(q) == 0) {
      p_ = q;
      return padrao(false);
    }
    std::size_t r = q;
    for (;;) {
      const std::size_t k = r + espacos(r);
      if (const std::size_t n = fim_linha(k))
        r = k + n;
      else
        break;
    }
    if (continua(r)) {
      p_ = r;
      return padrao(true);
    }
    return std::nullopt;
  }

  // comum is the smallest indentation among the block's lines; an inline first line does not
  // count. For "a = x", "    y", "  z" it is 2, and the result is "x\n  y\nz".
  Padrao padrao(bool bloco) {
    std::vector<Pedaco> pedacos;
    std::size_t comum = std::numeric_limits<std::size_t>::max();
    if (bloco) {
      const std::size_t k = espacos(p_);
      p_ += k;
      comum = k;
      pedacos.push_back({Pedaco::Tipo::Recuo, std::string(k, ' '), nullptr});
    }
    while (!fim(p_)) {
      if (fim_linha(p_)) {
        // Blank lines, then the indentation of the next line, if it continues the pattern.
        std::string quebra;
        std::size_t r = p_;
        for (;;) {
          const std::size_t k = r + espacos(r);
          if (const std::size_t n = fim_linha(k)) {
            // A CRLF line end also becomes a single "\n".
            quebra.push_back('\n');
            r = k + n;
          } else {
            break;
          }
        }
        // When the pattern ends, p_ is left at this line end, so the blank lines and the line end
        // stay for the caller.
        if (!continua(r)) break;
        const std::size_t k = espacos(r);
        comum = std::min(comum, k);
        quebra.append(k, ' ');
        pedacos.push_back({Pedaco::Tipo::Recuo, std::move(quebra), nullptr});
        p_ = r + k;
        continue;
      }
      const char c = em(p_);
      if (c == '{') {
        pedacos.push_back({Pedaco::Tipo::Expr, {}, placeable()});
      } else if (c == '}') {
        falhar("\"}\" sem \"{\"");
      } else {
        const std::size_t ini = p_;
        while (!fim(p_) && fim_linha(p_) == 0 && em(p_) != '{' && em(p_) != '}') ++p_;
        pedacos.push_back({Pedaco::Tipo::Texto, std::string(s_.substr(ini, p_ - ini)), nullptr});
      }
    }
    return recuar(std::move(pedacos), comum);
  }

  // Removes the common indentation and joins adjacent texts; trailing blanks go.
  static Padrao recuar(std::vector<Pedaco> pedacos, std::size_t comum) {
    // The indentation sits at the end of each Recuo, so cutting comum characters from the end
    // dedents it, and a Recuo left empty (the first line of a block) adds nothing. Only the last
    // text loses its trailing blanks, and it is dropped when nothing is left, so a blank pattern
    // has no elements.
    Padrao pd;
    bool ultimo_texto = false;
    for (auto& pc : pedacos) {
      if (pc.tipo == Pedaco::Tipo::Expr) {
        pd.elementos.push_back({{}, std::move(pc.expr)});
        ultimo_texto = false;
        continue;
      }
      if (pc.tipo == Pedaco::Tipo::Recuo) {
        pc.texto.resize(pc.texto.size() - std::min(comum, pc.texto.size()));
        if (pc.texto.empty()) continue;
      }
      if (ultimo_texto) {
        pd.elementos.back().texto += pc.texto;
      } else {
        pd.elementos.push_back({std::move(pc.texto), nullptr});
        ultimo_texto = true;
      }
    }
    if (ultimo_texto) {
      std::string& t = pd.elementos.back().texto;
      const std::size_t fim = t.find_last_not_of(" \n\r");
      t.resize(fim == std::string::npos ? 0 : fim + 1);
      if (t.empty()) pd.elementos.pop_back();
    }
    return pd;
  }

  std::unique_ptr<Expressao> placeable() {
    // The depth limit bounds the parser's recursion on nested placeables, so input such as
    // "{{{{..." fails with an error instead of exhausting the stack.
    if (profundidade_ == PROFUNDIDADE_MAXIMA)
      falhar(fmt::format("mais de {} placeables aninhados", PROFUNDIDADE_MAXIMA));
    ++profundidade_;
    esperar('{');
    pular_branco();
    auto e = expressao();
    esperar('}');
    --profundidade_;
    return e;
  }

  // "->" turns the inline expression into the selector. The arrow must end its line, and each
  // variant takes a line of its own, with exactly one marked "*".
  std::unique_ptr<Expressao> expressao() {
    auto sel = inline_expr();
    pular_branco();
    if (em(p_) != '-' || em(p_ + 1) != '>') return sel;
    p_ += 2;
    pular_espacos();
    esperar_fim_linha();
    auto e = std::make_unique<Expressao>();
    e->tipo = Expressao::Tipo::Selecao;
    e->seletor = std::move(sel);
    bool tem_padrao = false;
    pular_branco();
    while (em(p_) == '[' || (em(p_) == '*' && em(p_ + 1) == '[')) {
      const bool eh_padrao = em(p_) == '*';
      if (eh_padrao) {
        if (tem_padrao) falhar("mais de uma variante padrão");
        tem_padrao = true;
        // The index that the variant is about to take in variantes.
        e->padrao = e->variantes.size();
        ++p_;
      }
      e->variantes.push_back(variante());
      esperar_fim_linha();
      pular_branco();
    }
    if (e->variantes.empty()) falhar("seleção sem variantes");
    if (!tem_padrao) falhar("seleção sem variante padrão (\"*\")");
    return e;
  }

  Variante variante() {
    Variante v;
    esperar('[');
    pular_branco();
    // A key starting with a digit or "-" is numeric, and numero rejects a "-" with no digit after
    // it. nome keeps the key as written, e.g. "1.0".
    if (digito(em(p_)) || em(p_) == '-') {
      auto n = numero();
      v.numerica = true;
      v.numero = n->numero;
      v.nome = n->texto;
    } else {
      v.nome = identificador();
    }
    pular_branco();
    esperar(']');
    auto valor = talvez_padrao();
    if (!valor) falhar(fmt::format("a variante [{}] não tem valor", v.nome));
    v.valor = std::move(*valor);
    return v;
  }

  // Only nested placeables, number and string literals, and $variables are accepted. A "-" before
  // a digit is a number; any other "-" is a term.
  std::unique_ptr<Expressao> inline_expr() {
    const char c = em(p_);
    if (fim(p_)) falhar("esperada uma expressão");
    if (c == '{') return placeable();
    if (digito(c) || (c == '-' && digito(em(p_ + 1)))) return numero();
    if (c == '"') return literal();
    if (c == '$') {
      ++p_;
      auto e = std::make_unique<Expressao>();
      e->tipo = Expressao::Tipo::Variavel;
      e->texto = identificador();
      return e;
    }
    if (c == '-') falhar("termos não são suportados");
    if (inicio_id(c)) falhar("referências a mensagens e funções não são suportadas");
    falhar("esperada uma expressão");
  }

  // texto keeps the spelling and casas the number of decimals written: "-1.50" gives numero -1.5
  // and casas 2, which numero_fixo uses to print it back the same way.
  std::unique_ptr<Expressao> numero() {
    const std::size_t ini = p_;
    if (em(p_) == '-') ++p_;
    if (!digito(em(p_))) falhar("esperado um número");
    while (digito(em(p_))) ++p_;
    int casas = 0;
    if (em(p_) == '.') {
      ++p_;
      if (!digito(em(p_))) falhar("esperado um número");
      while (digito(em(p_))) {
        ++p_;
        ++casas;
      }
    }
    auto e = std::make_unique<Expressao>();
    e->tipo = Expressao::Tipo::Numero;
    e->texto = std::string(s_.substr(ini, p_ - ini));
    e->casas = casas;
    std::from_chars(e->texto.data(), e->texto.data() + e->texto.size(), e->numero);
    return e;
  }

  std::unique_ptr<Expressao> literal() {
    esperar('"');
    auto e = std::make_unique<Expressao>();
    e->tipo = Expressao::Tipo::Literal;
    for (;;) {
      if (fim(p_) || fim_linha(p_)) falhar("texto entre aspas sem fim");
      const char c = em(p_);
      if (c == '"') {
        ++p_;
        return e;
      }
      if (c != '\\') {
        e->texto.push_back(c);
        ++p_;
        continue;
      }
      const char x = em(p_ + 1);
      if (x == '"' || x == '\\') {
        e->texto.push_back(x);
        p_ += 2;
      } else if (x == 'u' || x == 'U') {
        const std::size_t n = x == 'u' ? 4 : 6;
        const std::size_t ini = p_ + 2;
        char32_t cp = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const char h = em(ini + i);
          int d;
          if (h >= '0' && h <= '9')
            d = h - '0';
          else if (h >= 'a' && h <= 'f')
            d = h - 'a' + 10;
          else if (h >= 'A' && h <= 'F')
            d = h - 'A' + 10;
          else
            falhar_em(p_, "escape Unicode inválido");
          cp = cp * 16 + static_cast<char32_t>(d);
        }
        utf8(e->texto, cp);
        p_ = ini + n;
      } else {
        falhar("escape inválido");
      }
    }
  }
};

void juntar_variaveis(const Padrao& p, std::vector<std::string>& nomes);

// Collects variable names in first-use order without repeats. It walks the selector and then every
// variant, so a variable used in any branch is listed.
void juntar_variaveis(const Expressao& e, std::vector<std::string>& nomes) {
  switch (e.tipo) {
    case Expressao::Tipo::Variavel:
      if (std::find(nomes.begin(), nomes.end(), e.texto) == nomes.end()) nomes.push_back(e.texto);
      break;
    case Expressao::Tipo::Selecao:
      juntar_variaveis(*e.seletor, nomes);
      for (const auto& v : e.variantes) juntar_variaveis(v.valor, nomes);
      break;
    default: break;
  }
}

void juntar_variaveis(const Padrao& p, std::vector<std::string>& nomes) {
  for (const auto& el : p.elementos)
    if (el.expressao) juntar_variaveis(*el.expressao, nomes);
}

const Valor* argumento(const Args& args, std::string_view nome) {
  for (const auto& a : args)
    if (a.nome == nome) return &a.valor;
  return nullptr;
}

// A number literal keeps the decimals it was written with ("1.50" stays "1.50").
std::string numero_fixo(const Expressao& e) {
  // When the value cannot be printed with that many decimals in the buffer (a literal written with
  // hundreds of decimals), the source text is used as it stands.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, e.numero, std::chars_format::fixed, e.casas);
  if (r.ec != std::errc()) return e.texto;
  return std::string(buf, r.ptr);
}

}  // namespace

Analise analisar(std::string_view fonte) { return Analisador(fonte).tudo(); }

std::vector<std::string> variaveis(const Padrao& padrao) {
  std::vector<std::string> nomes;
  juntar_variaveis(padrao, nomes);
  return nomes;
}

std::string texto_numero(double valor) {
  // Shortest text that reads back as the same double, in fixed notation.
  char buf[400];
  // Without a precision, fixed to_chars gives the shortest digits that read back the same: 0.1
  // prints "0.1" and 1e20 prints "100000000000000000000".
  const auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Holds ICU's cardinal plural rules for the package's language; criar fills it.
struct Pacote::Plurais {
  std::unique_ptr<icu::PluralRules> regras;
};

Pacote::Pacote(Pacote&&) noexcept = default;
Pacote& Pacote::operator=(Pacote&&) noexcept = default;
Pacote::~Pacote() = default;

// The language is a BCP 47 tag parsed by ICU. A bad tag, or a language without cardinal plural
// rules, gives an error text instead of a Pacote.
std::expected<Pacote, std::string> Pacote::criar(std::string_view idioma) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale local =
      icu::Locale::forLanguageTag(icu::StringPiece(idioma.data(), static_cast<int32_t>(idioma.size())), status);
  if (U_FAILURE(status) || local.isBogus())
    return std::unexpected(fmt::format("código de idioma inválido: {}", idioma));
  std::unique_ptr<icu::PluralRules> regras(icu::PluralRules::forLocale(local, UPLURAL_TYPE_CARDINAL, status));
  if (U_FAILURE(status) || !regras)
    return std::unexpected(fmt::format("sem regras de plural para {}: {}", idioma, u_errorName(status)));
  Pacote p;
  p.plurais_ = std::make_unique<Plurais>();
  p.plurais_->regras = std::move(regras);
  return p;
}

// The first message with a given id wins; a later one is dropped and its id returned. try_emplace
// moves nothing when the id is already taken, so m.id is still intact there.
std::vector<std::string> Pacote::adicionar(Recurso recurso) {
  std::vector<std::string> repetidas;
  for (auto& m : recurso.mensagens) {
    std::string id = m.id;
    if (!mensagens_.try_emplace(std::move(id), std::move(m)).second) repetidas.push_back(m.id);
  }
  return repetidas;
}

const Mensagem* Pacote::mensagem(std::string_view id) const {
  const auto it = mensagens_.find(id);
  return it == mensagens_.end() ? nullptr : &it->second;
}

// Dereferences plurais_, which criar sets and a move takes away. Returns ICU's keyword, such as
// "one" or "other", which is compared with variant names.
std::string Pacote::categoria(double n) const {
  std::string s;
  plurais_->regras->select(n).toUTF8String(s);
  return s;
}

// Errors are appended to erros, which is not cleared. The text is still produced, with a
// placeholder for each missing variable.
std::string Pacote::formatar(const Padrao& padrao, const Args& args, std::vector<std::string>& erros) const {
  std::string saida;
  resolver(padrao, args, saida, erros);
  return saida;
}

void Pacote::resolver(const Padrao& padrao, const Args& args, std::string& saida,
                      std::vector<std::string>& erros) const {
  for (const auto& el : padrao.elementos) {
    if (el.expressao)
      resolver(*el.expressao, args, saida, erros);
    else
      saida += el.texto;
  }
}

void Pacote::resolver(const Expressao& e, const Args& args, std::string& saida,
                      std::vector<std::string>& erros) const {
  switch (e.tipo) {
    case Expressao::Tipo::Literal: saida += e.texto; return;
    case Expressao::Tipo::Numero: saida += numero_fixo(e); return;
    case Expressao::Tipo::Variavel: {
      const Valor* v = argumento(args, e.texto);
      // A missing argument is reported and shown as "{$nome}" in the output, so the message still
      // reads.
      if (!v) {
        erros.push_back(fmt::format("variável desconhecida: ${}", e.texto));
        saida += fmt::format("{{${}}}", e.texto);
      } else if (v->eh_numero()) {
        saida += texto_numero(v->numero());
      } else {
        saida += v->texto();
      }
      return;
    }
    case Expressao::Tipo::Selecao: break;
  }

  // The selector's value: a number, a text, or nothing (the default variant is used).
  const Expressao& sel = *e.seletor;
  // A variable gives its argument's value, and a number literal gives its number. Any other
  // selector (a string literal or a nested placeable) is resolved to text. A missing variable sets
  // neither flag.
  bool eh_numero = false, eh_texto = false;
  double numero = 0;
  std::string texto;
  if (sel.tipo == Expressao::Tipo::Variavel) {
    const Valor* v = argumento(args, sel.texto);
    if (!v) {
      erros.push_back(fmt::format("variável desconhecida: ${}", sel.texto));
    } else if (v->eh_numero()) {
      eh_numero = true;
      numero = v->numero();
    } else {
      eh_texto = true;
      texto = v->texto();
    }
  } else if (sel.tipo == Expressao::Tipo::Numero) {
    eh_numero = true;
    numero = sel.numero;
  } else {
    eh_texto = true;
    resolver(sel, args, texto, erros);
  }

  // The default is the fallback; otherwise the first variant in order that matches wins. So in a
  // language where 1 is "one", variants [one] then [1] pick [one]. The plural category is asked of
  // ICU once, and only when a non-numeric key is met.
  const Variante* escolhida = &e.variantes[e.padrao];
  std::optional<std::string> cat;
  for (const auto& v : e.variantes) {
    bool ok = false;
    if (eh_numero) {
      if (v.numerica) {
        // Doubles are compared exactly, so key [1.0] matches 1.
        ok = v.numero == numero;
      } else {
        if (!cat) cat = categoria(numero);
        ok = *cat == v.nome;
      }
    } else if (eh_texto) {
      // A text value matches only non-numeric keys of the same name.
      ok = !v.numerica && v.nome == texto;
    }
    if (ok) {
      escolhida = &v;
      break;
    }
  }
  resolver(escolhida->valor, args, saida, erros);
}

// Each language code needs a valid Pacote and a "<code>/restauro.ftl" among the embedded files,
// which must parse without errors and repeat no id. Any failure aborts, listing all parse errors
// joined by "; ". A repeated code replaces the earlier package.
Pacotes carregar_pacotes(std::span<const std::string_view> codigos, std::span<const ArquivoEmbutido> arquivos) {
  Pacotes pacotes;
  for (std::string_view codigo : codigos) {
    auto pacote = Pacote::criar(codigo);
    if (!pacote) abortar("código de idioma válido");
    const std::string caminho = fmt::format("{}/restauro.ftl", codigo);
    const auto arq = std::find_if(arquivos.begin(), arquivos.end(),
                                  [&](const ArquivoEmbutido& a) { return a.caminho == caminho; });
    if (arq == arquivos.end()) abortar(fmt::format("erro em locales/{}: arquivo ausente", codigo));
    auto analise = analisar(arq->dados);
    if (!analise.erros.empty()) {
      std::string lista;
      for (const auto& e : analise.erros) lista += (lista.empty() ? "" : "; ") + e.texto();
      abortar(fmt::format("erro em locales/{}: {}", codigo, lista));
    }
    if (!pacote->adicionar(std::move(analise.recurso)).empty()) abortar("frases repetidas no .ftl");
    pacotes.insert_or_assign(std::string(codigo), std::move(*pacote));
  }
  return pacotes;
}

}  // namespace nucleo::fluent
