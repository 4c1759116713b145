#pragma once
// A Fluent (FTL) message formatter: the parser for message resources and the
// resolver that turns a message and its named arguments into text.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nucleo/embutido.hpp"
#include "nucleo/frases.hpp"

namespace nucleo::fluent {

struct Expressao;

// One piece of a pattern: plain text, or a placeable when `expressao` is set.
struct Elemento {
  std::string texto;
  std::unique_ptr<Expressao> expressao;
};

struct Padrao {
  std::vector<Elemento> elementos;
};

// A variant of a select expression: its key is a number ([1]) or a name ([one]).
struct Variante {
  bool numerica = false;
  double numero = 0;
  std::string nome;  // the key as written
  Padrao valor;
};

struct Expressao {
  enum class Tipo { Literal, Numero, Variavel, Selecao };
  Tipo tipo = Tipo::Literal;
  std::string texto;  // Literal: its value; Variavel: the name; Numero: the source
  double numero = 0;
  int casas = 0;  // Numero: digits after the decimal point as written
  // Selecao only:
  std::unique_ptr<Expressao> seletor;
  std::vector<Variante> variantes;
  std::size_t padrao = 0;  // index of the default variant
};

struct Atributo {
  std::string nome;
  Padrao valor;
};

struct Mensagem {
  std::string id;
  std::optional<Padrao> valor;
  std::vector<Atributo> atributos;
  std::size_t linha = 0;
};

struct Recurso {
  std::vector<Mensagem> mensagens;
};

struct ErroSintaxe {
  std::size_t linha = 0;  // 1-based
  std::string mensagem;
  std::string texto() const;  // "linha N: mensagem"
};

struct Analise {
  Recurso recurso;
  std::vector<ErroSintaxe> erros;  // empty when the whole text parsed
};

// How deep placeables may nest, select expressions inside variants included.
// The parser, the resolver and a tree's destructor each recurse once per level,
// so the depth is bounded long before the stack is; the program's own messages
// nest two deep.
inline constexpr std::size_t PROFUNDIDADE_MAXIMA = 100;

// Parses a Fluent resource (LF or CRLF line ends). Broken entries are skipped and
// reported; the rest of the resource is kept. A placeable nested deeper than
// PROFUNDIDADE_MAXIMA breaks its entry, reported at the line of the first
// placeable too many.
Analise analisar(std::string_view fonte);

// The names of the variables a pattern refers to, selectors included, in order of
// first appearance.
std::vector<std::string> variaveis(const Padrao& padrao);

// The shortest plain text of a number: no exponent, no group separators.
std::string texto_numero(double valor);

// One language's messages with that language's plural rules.
class Pacote {
 public:
  // `idioma` is a language tag such as "pt-BR"; fails when it does not parse.
  static std::expected<Pacote, std::string> criar(std::string_view idioma);

  Pacote(Pacote&&) noexcept;
  Pacote& operator=(Pacote&&) noexcept;
  ~Pacote();

  // Adds the messages of a resource. Returns the ids that were already defined
  // (the earlier definition is kept).
  std::vector<std::string> adicionar(Recurso recurso);

  // nullptr when the id is unknown.
  const Mensagem* mensagem(std::string_view id) const;

  // Resolves a pattern with named arguments. Errors (a missing variable, for one)
  // are appended to `erros`; the text produced anyway is returned.
  std::string formatar(const Padrao& padrao, const Args& args, std::vector<std::string>& erros) const;

  // The cardinal plural category of a number in this language ("one", "other", ...).
  std::string categoria(double n) const;

 private:
  struct Plurais;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  Pacote() = default;
  void resolver(const Padrao& padrao, const Args& args, std::string& saida, std::vector<std::string>& erros) const;
  void resolver(const Expressao& e, const Args& args, std::string& saida, std::vector<std::string>& erros) const;

  std::unique_ptr<Plurais> plurais_;
  std::unordered_map<std::string, Mensagem, Hash, std::equal_to<>> mensagens_;
};

using Pacotes = std::map<std::string, Pacote, std::less<>>;

// One bundle per language code, from the file "<code>/restauro.ftl" of `arquivos`.
// The files are built into the program, so a missing or broken one, or an id defined
// twice, is a broken build: the reason goes to stderr and the process aborts.
Pacotes carregar_pacotes(std::span<const std::string_view> codigos, std::span<const ArquivoEmbutido> arquivos);

}  // namespace nucleo::fluent
