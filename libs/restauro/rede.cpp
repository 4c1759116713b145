// The engine's one door to ONNX Runtime. The library is loaded at run time
// (ORT_DYLIB_PATH, else the copy next to the executable or in the installed
// program's library folder), 1.22 or later is
// required, and the process gets one environment. Each model opens a session
// of its own: every graph optimisation, one intra-op thread per core the
// process may use (sleeping rather than spinning between runs), nodes run one
// after another, and DirectML when asked (the pipeline asks for it first and
// falls back to the processor alone). A run binds inputs and outputs by the
// model's own names in the model's own order, and checks that each output is
// a float tensor in the processor's memory holding the values its shape says
// before copying it out.

#include "restauro/rede.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include "nucleo/frases.hpp"
#include "nucleo/paralelo.hpp"
#include "nucleo/sistema.hpp"

namespace restauro {
namespace fs = std::filesystem;

namespace {

constexpr const char* NOME_BIBLIOTECA = "libonnxruntime.so";

std::optional<fs::path> pasta_executavel() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

bool existe(const fs::path& caminho) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0;
}

// The message of an ONNX Runtime status, which is released.
std::string mensagem(const ort::Api& api, ort::Status* status) {
  const char* m = api.GetErrorMessage()(status);
  std::string texto = nucleo::utf8_valido(m ? std::string_view(m) : std::string_view());
  api.ReleaseStatus()(status);
  return texto;
}

// The minor number of a version text ("1.22.0" -> 22), when it reads as one.
std::optional<std::uint32_t> versao_menor(std::string_view versao) {
  const auto ponto = versao.find('.');
  if (ponto == std::string_view::npos) return std::nullopt;
  std::string_view parte = versao.substr(ponto + 1);
  parte = parte.substr(0, parte.find('.'));
  if (!parte.empty() && parte.front() == '+') parte.remove_prefix(1);
  if (parte.empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [fim, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), n);
  if (ec != std::errc() || fim != parte.data() + parte.size()) return std::nullopt;
  return n;
}

// The library that passed the version check; kept for the life of the process.
struct Biblioteca {
  std::mutex trava;
  const ort::ApiBase* base = nullptr;
  std::optional<ort::Api> api;
};

Biblioteca& biblioteca() {
  static Biblioteca b;
  return b;
}

// Loads the library and checks it; on any failure it is released again.
std::expected<const ort::ApiBase*, std::string> abrir_biblioteca(const fs::path& caminho) {
  fs::path tentado = caminho;
  if (caminho.is_relative()) {
    if (const auto pasta = pasta_executavel()) {
      const fs::path junto = *pasta / caminho;
      if (existe(junto)) tentado = junto;
    }
  }
  ::dlerror();
  void* h = ::dlopen(tentado.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    return std::unexpected(fmt::format("failed to load from `{}`: {}", nucleo::texto_caminho(tentado),
                                       nucleo::utf8_valido(e ? e : "unknown error")));
  }
  void* simbolo = ::dlsym(h, "OrtGetApiBase");
  if (!simbolo) {
    ::dlclose(h);
    return std::unexpected(fmt::format("{} does not export `OrtGetApiBase`", nucleo::texto_caminho(tentado)));
  }
  ort::FuncaoApiBase funcao = nullptr;
  static_assert(sizeof(funcao) == sizeof(simbolo));
  std::memcpy(&funcao, &simbolo, sizeof(funcao));
  const ort::ApiBase* base = funcao();
  if (!base || !base->GetApi || !base->GetVersionString) {
    ::dlclose(h);
    return std::unexpected(fmt::format("`OrtGetApiBase` of {} returned no table", nucleo::texto_caminho(tentado)));
  }
  const char* v = base->GetVersionString();
  const std::string_view versao = v ? std::string_view(v) : std::string_view();
  if (!v || nucleo::utf8_valido(versao) != versao) {
    ::dlclose(h);
    return std::unexpected(std::string("`OrtGetApiBase.GetVersionString` returned a malformed string"));
  }
  const auto menor = versao_menor(versao);
  if (!menor || *menor < 22) {
    ::dlclose(h);
    return std::unexpected(
        fmt::format("the ONNX Runtime library at {} is version {:?}, but 1.22 or later is required",
                    nucleo::texto_caminho(tentado), versao));
  }
  return base;
}

}  // namespace

fs::path caminho_onnx() {
  if (const char* v = std::getenv("ORT_DYLIB_PATH")) return fs::path(v);
  const auto pasta = pasta_executavel();
  if (!pasta) return fs::path(NOME_BIBLIOTECA);
  // Built, the library sits beside the program; installed, in the program's
  // own library folder (the one its RUNPATH names).
  const fs::path junto = *pasta / NOME_BIBLIOTECA;
  if (existe(junto)) return junto;
  return (*pasta / ORMELLE_BIBLIOTECAS_PRIVADAS / NOME_BIBLIOTECA).lexically_normal();
}

ort::LoggingLevel nivel_log_onnx(const char* valor) {
  if (!valor) return ort::LOG_ERROR;
  const std::string_view v(valor);
  if (v == "verbose") return ort::LOG_VERBOSE;
  if (v == "info") return ort::LOG_INFO;
  if (v == "warning") return ort::LOG_WARNING;
  if (v == "fatal") return ort::LOG_FATAL;
  return ort::LOG_ERROR;
}

std::expected<Onnx, std::string> carregar_onnx(const fs::path& caminho) {
  const std::string caminho_texto = nucleo::texto_caminho(caminho);
  if (!existe(caminho)) return std::unexpected(nucleo::frase("erro-onnx-ausente", {{"caminho", caminho_texto}}));
  auto falha_carga = [&](std::string erro) {
    return std::unexpected(
        nucleo::frase("erro-onnx-carregar", {{"caminho", caminho_texto}, {"erro", std::move(erro)}}));
  };

  Biblioteca& b = biblioteca();
  const ort::Api* api = nullptr;
  {
    std::lock_guard trava(b.trava);
    if (!b.base) {
      auto base = abrir_biblioteca(caminho);
      if (!base) return falha_carga(std::move(base.error()));
      b.base = *base;
    }
    if (!b.api) {
      const void* tabela = b.base->GetApi(ort::VERSAO_API);
      if (!tabela) return falha_carga(fmt::format("`OrtApiBase.GetApi({})` returned no table", ort::VERSAO_API));
      b.api.emplace(tabela);
    }
    api = &*b.api;
  }

  ort::Env* ambiente = nullptr;
  if (ort::Status* s = api->CreateEnv()(nivel_log_onnx(std::getenv("ORT_LOG")), "ormelle", &ambiente))
    return std::unexpected(mensagem(*api, s));
  if (ort::Status* s = api->EnableTelemetryEvents()(ambiente)) {
    std::string texto = mensagem(*api, s);
    api->ReleaseEnv()(ambiente);
    return std::unexpected(std::move(texto));
  }
  return Onnx{api, ambiente};
}

std::expected<Onnx, std::string> garantir_onnx() {
  static const std::expected<Onnx, std::string> estado = carregar_onnx(caminho_onnx());
  return estado;
}

std::string erro_sessao(const fs::path& caminho, std::string_view mensagem) {
  return fmt::format("{}: {}", nucleo::texto_caminho(caminho), mensagem);
}

// ---------------------------------------------------------------------------
// Sessions

namespace {

// The DirectML provider table, once found; a failed search is not kept.
std::atomic<const void*> tabela_dml{nullptr};

const void* procurar_dml(const ort::Api& api) {
  if (const void* t = tabela_dml.load()) return t;
  const void* t = nullptr;
  if (ort::Status* s = api.GetExecutionProviderApi()("DML", 0, &t)) {
    api.ReleaseStatus()(s);
    return nullptr;
  }
  if (t) tabela_dml.store(t);
  return t;
}

// Reads the name and type of each input (or output) of a session.
std::expected<std::vector<Sessao::Descricao>, std::string> descrever(const ort::Api& api, const ort::Session* sessao,
                                                                     ort::Allocator* alocador, bool entradas) {
  std::size_t n = 0;
  if (ort::Status* s = (entradas ? api.SessionGetInputCount() : api.SessionGetOutputCount())(sessao, &n))
    return std::unexpected(mensagem(api, s));
  std::vector<Sessao::Descricao> lista;
  lista.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char* nome = nullptr;
    if (ort::Status* s =
            (entradas ? api.SessionGetInputName() : api.SessionGetOutputName())(sessao, i, alocador, &nome))
      return std::unexpected(mensagem(api, s));
    std::string copia(nome);
    if (ort::Status* s = api.AllocatorFree()(alocador, nome)) return std::unexpected(mensagem(api, s));
    ort::TypeInfo* tipo = nullptr;
    if (ort::Status* s =
            (entradas ? api.SessionGetInputTypeInfo() : api.SessionGetOutputTypeInfo())(sessao, i, &tipo))
      return std::unexpected(mensagem(api, s));
    const ort::Api* a = &api;
    lista.push_back(
        {std::move(copia), std::shared_ptr<ort::TypeInfo>(tipo, [a](ort::TypeInfo* t) { a->ReleaseTypeInfo()(t); })});
  }
  return lista;
}

}  // namespace

std::expected<std::unique_ptr<Sessao>, std::string> criar_sessao(const Onnx& onnx, const fs::path& caminho,
                                                                 bool usar_dml) {
  const ort::Api& api = *onnx.api;
  auto falha = [&](std::string_view m) { return std::unexpected(erro_sessao(caminho, m)); };

  ort::SessionOptions* opcoes_cruas = nullptr;
  if (ort::Status* s = api.CreateSessionOptions()(&opcoes_cruas)) return falha(mensagem(api, s));
  std::unique_ptr<ort::SessionOptions, ort::Api::ReleaseSessionOptions_t> opcoes(opcoes_cruas,
                                                                                 api.ReleaseSessionOptions());
  // The policy only matters where other providers exist; when it is refused
  // the options are used as they are.
  if (ort::Status* s = api.SessionOptionsSetEpSelectionPolicy()(opcoes.get(), ort::POLICY_MAX_EFFICIENCY))
    api.ReleaseStatus()(s);
  if (ort::Status* s = api.SetSessionGraphOptimizationLevel()(opcoes.get(), ort::ENABLE_ALL))
    return falha(mensagem(api, s));
  // One thread per core the process may use, the calling thread included.
  // Left at the library's default, a run can end up on a single thread (its
  // own core count comes out as 1 on some virtual machines). Nodes still run
  // one after another: the execution mode stays sequential. The threads sleep
  // when they run out of work instead of spinning: spinning, they hold every
  // core for a while after each run, just when the engine's own pool cuts,
  // packs and blends around it (three times slower measured), and on a shared
  // machine they slow the run itself.
  const int fios = static_cast<int>(std::min<std::size_t>(nucleo::nucleos(), std::numeric_limits<int>::max()));
  if (ort::Status* s = api.SetIntraOpNumThreads()(opcoes.get(), fios)) return falha(mensagem(api, s));
  if (ort::Status* s = api.AddSessionConfigEntry()(opcoes.get(), "session.intra_op.allow_spinning", "0"))
    return falha(mensagem(api, s));
  if (usar_dml) {
    if (ort::Status* s = api.DisableMemPattern()(opcoes.get())) return falha(mensagem(api, s));
    if (ort::Status* s = api.SetSessionExecutionMode()(opcoes.get(), ort::SEQUENTIAL)) return falha(mensagem(api, s));
    const void* dml = procurar_dml(api);
    if (!dml) return falha("DirectML is not supported in this build of ONNX Runtime");
    ort::DmlDeviceOptions dispositivo{0, 1};
    if (ort::Status* s = ort::DmlApi(dml).SessionOptionsAppendExecutionProvider_DML2()(opcoes.get(), &dispositivo))
      return falha(mensagem(api, s));
  }
  if (!existe(caminho)) return falha(fmt::format("File at `{}` does not exist", nucleo::texto_caminho(caminho)));

  ort::Session* sessao_crua = nullptr;
  if (ort::Status* s = api.CreateSession()(onnx.ambiente, caminho.c_str(), opcoes.get(), &sessao_crua))
    return falha(mensagem(api, s));
  const ort::Api* a = &api;
  std::shared_ptr<ort::Session> sessao(sessao_crua, [a](ort::Session* p) { a->ReleaseSession()(p); });

  ort::Allocator* alocador = nullptr;
  if (ort::Status* s = api.GetAllocatorWithDefaultOptions()(&alocador)) return falha(mensagem(api, s));
  const ort::MemoryInfo* info = nullptr;
  if (ort::Status* s = api.AllocatorGetInfo()(alocador, &info)) return falha(mensagem(api, s));

  auto entradas = descrever(api, sessao.get(), alocador, true);
  if (!entradas) return falha(entradas.error());
  auto saidas = descrever(api, sessao.get(), alocador, false);
  if (!saidas) return falha(saidas.error());
  return std::make_unique<Sessao>(api, std::move(sessao), std::move(*entradas), std::move(*saidas));
}

Sessao::Sessao(const ort::Api& api, std::shared_ptr<ort::Session> sessao, std::vector<Descricao> entradas,
               std::vector<Descricao> saidas)
    : api_(&api), sessao_(std::move(sessao)), entradas_(std::move(entradas)), saidas_(std::move(saidas)) {}

namespace {

// ONNX Runtime values of one run, released when the run ends.
class Valores {
 public:
  Valores(const ort::Api& api, std::size_t n) : api_(api), v_(n, nullptr) {}
  Valores(const Valores&) = delete;
  Valores& operator=(const Valores&) = delete;
  ~Valores() {
    for (ort::Value* v : v_)
      if (v) api_.ReleaseValue()(v);
  }
  ort::Value** dados() { return v_.data(); }
  ort::Value*& operator[](std::size_t i) { return v_[i]; }

 private:
  const ort::Api& api_;
  std::vector<ort::Value*> v_;
};

// Product of the dimensions, saturated; a negative dimension gives 0.
std::uint64_t produto(const std::vector<std::int64_t>& forma) {
  std::uint64_t p = 1;
  for (std::int64_t d : forma) {
    if (d < 0) return 0;
    if (d != 0 && p > std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(d))
      p = std::numeric_limits<std::uint64_t>::max();
    else
      p *= static_cast<std::uint64_t>(d);
  }
  return p;
}

}  // namespace

std::expected<std::vector<Tensor>, std::string> Sessao::rodar(std::vector<Tensor> entradas) const {
  const ort::Api& api = *api_;
  if (entradas.size() != entradas_.size())
    return std::unexpected(fmt::format("o modelo espera {} entradas, recebeu {}", entradas_.size(), entradas.size()));

  std::vector<const char*> nomes_entradas;
  for (const auto& d : entradas_) nomes_entradas.push_back(d.nome.c_str());
  std::vector<const char*> nomes_saidas;
  for (const auto& d : saidas_) nomes_saidas.push_back(d.nome.c_str());

  Valores valores(api, entradas.size());
  for (std::size_t i = 0; i < entradas.size(); ++i) {
    Tensor& t = entradas[i];
    const bool negativa = std::any_of(t.forma.begin(), t.forma.end(), [](std::int64_t d) { return d < 0; });
    const std::uint64_t n = produto(t.forma);
    if (negativa || n != t.dados.size())
      return std::unexpected(fmt::format(
          "Cannot create a tensor from raw data; shape [{}] ({} elements) is different from the length of the data "
          "provided ({} elements)",
          fmt::join(t.forma, ", "), n, t.dados.size()));
    ort::MemoryInfo* memoria = nullptr;
    if (ort::Status* s = api.CreateMemoryInfo()("Cpu", ort::DEVICE_ALLOCATOR, 0, ort::MEM_TYPE_DEFAULT, &memoria))
      return std::unexpected(mensagem(api, s));
    ort::Status* s = api.CreateTensorWithDataAsOrtValue()(memoria, t.dados.data(), t.dados.size() * sizeof(float),
                                                          t.forma.data(), t.forma.size(), ort::ELEMENT_FLOAT,
                                                          &valores[i]);
    api.ReleaseMemoryInfo()(memoria);
    if (s) return std::unexpected(mensagem(api, s));
  }

  Valores saidas(api, saidas_.size());
  if (ort::Status* s = api.Run()(sessao_.get(), nullptr, nomes_entradas.data(), valores.dados(), entradas.size(),
                                 nomes_saidas.data(), nomes_saidas.size(), saidas.dados()))
    return std::unexpected(mensagem(api, s));

  std::vector<Tensor> resultado;
  resultado.reserve(saidas_.size());
  for (std::size_t i = 0; i < saidas_.size(); ++i) {
    ort::Value* v = saidas[i];
    const std::string& nome = saidas_[i].nome;
    ort::OnnxType tipo{};
    if (ort::Status* s = api.GetValueType()(v, &tipo)) return std::unexpected(mensagem(api, s));
    if (tipo != ort::TYPE_TENSOR) return std::unexpected(fmt::format("a saída `{}` do modelo não é um tensor", nome));

    ort::TensorTypeAndShapeInfo* info_crua = nullptr;
    if (ort::Status* s = api.GetTensorTypeAndShape()(v, &info_crua)) return std::unexpected(mensagem(api, s));
    std::unique_ptr<ort::TensorTypeAndShapeInfo, ort::Api::ReleaseTensorTypeAndShapeInfo_t> info(
        info_crua, api.ReleaseTensorTypeAndShapeInfo());
    ort::ElementType elemento{};
    if (ort::Status* s = api.GetTensorElementType()(info.get(), &elemento)) return std::unexpected(mensagem(api, s));
    if (elemento != ort::ELEMENT_FLOAT)
      return std::unexpected(fmt::format("a saída `{}` do modelo não é um tensor de floats de 32 bits", nome));
    const ort::MemoryInfo* memoria = nullptr;
    if (ort::Status* s = api.GetTensorMemoryInfo()(v, &memoria)) return std::unexpected(mensagem(api, s));
    ort::MemoryInfoDeviceType dispositivo{};
    api.MemoryInfoGetDeviceType()(memoria, &dispositivo);
    if (dispositivo != ort::DEVICE_CPU)
      return std::unexpected(fmt::format("a saída `{}` do modelo não está na memória do processador", nome));

    Tensor t;
    std::size_t dims = 0;
    if (ort::Status* s = api.GetDimensionsCount()(info.get(), &dims)) return std::unexpected(mensagem(api, s));
    t.forma.resize(dims);
    if (ort::Status* s = api.GetDimensions()(info.get(), t.forma.data(), dims))
      return std::unexpected(mensagem(api, s));
    std::size_t n = 0;
    if (ort::Status* s = api.GetTensorShapeElementCount()(info.get(), &n)) return std::unexpected(mensagem(api, s));
    void* dados = nullptr;
    if (ort::Status* s = api.GetTensorMutableData()(v, &dados)) return std::unexpected(mensagem(api, s));
    t.dados.resize(n);
    if (n > 0) std::memcpy(t.dados.data(), dados, n * sizeof(float));
    if (produto(t.forma) != t.dados.size())
      return std::unexpected(fmt::format("a saída `{}` do modelo tem {} valores, e não os da sua forma", nome, n));
    resultado.push_back(std::move(t));
  }
  return resultado;
}

}  // namespace restauro
