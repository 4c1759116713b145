// Every entry of our declaration of the ONNX Runtime API table, called
// directly on the real library with a real model: an entry declared at the
// wrong index calls some other function and fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "restauro/rede.hpp"
#include "teste/redes.hpp"

namespace restauro {
namespace {

// SetUp loads the process's ONNX Runtime through garantir_onnx and stops the test if that fails.
// onnx_ then supplies the API table and the shared environment to each call.
class ApiOnnx : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = garantir_onnx();
    ASSERT_TRUE(o) << o.error();
    onnx_ = *o;
  }

  const ort::Api& api() const { return *onnx_.api; }

  // Fails the test on an error status; releases it.
  void ok(ort::Status* s, const char* chamada) {
    // ok records a failure with the call's name but lets the test go on, and releases the status
    // each time.
    if (s) {
      ADD_FAILURE() << chamada << ": " << api().GetErrorMessage()(s);
      api().ReleaseStatus()(s);
    }
  }

  // The message of an error status, which must be one.
  std::string erro(ort::Status* s) {
    // A null status gives "(sem erro)", so a test can assert that a call failed by comparing
    // against that text.
    if (!s) return "(sem erro)";
    std::string m = api().GetErrorMessage()(s);
    api().ReleaseStatus()(s);
    return m;
  }

  Onnx onnx_;
};

TEST_F(ApiOnnx, AmbienteEOpcoesDeSessao) {
  ort::Env* env = nullptr;
  // A second environment is created and released beside the process's own, to check CreateEnv,
  // EnableTelemetryEvents and ReleaseEnv in turn.
  ok(api().CreateEnv()(ort::LOG_ERROR, "ormelle-teste", &env), "CreateEnv");
  ASSERT_NE(env, nullptr);
  ok(api().EnableTelemetryEvents()(env), "EnableTelemetryEvents");
  api().ReleaseEnv()(env);

  ort::SessionOptions* opcoes = nullptr;
  ok(api().CreateSessionOptions()(&opcoes), "CreateSessionOptions");
  ASSERT_NE(opcoes, nullptr);
  ok(api().SessionOptionsSetEpSelectionPolicy()(opcoes, ort::POLICY_MAX_EFFICIENCY),
     "SessionOptionsSetEpSelectionPolicy");
  ok(api().SetSessionGraphOptimizationLevel()(opcoes, ort::ENABLE_ALL), "SetSessionGraphOptimizationLevel");
  // Any valid count exercises SetIntraOpNumThreads; the engine passes its core count.
  ok(api().SetIntraOpNumThreads()(opcoes, 2), "SetIntraOpNumThreads");
  ok(api().AddSessionConfigEntry()(opcoes, "session.intra_op.allow_spinning", "0"), "AddSessionConfigEntry");
  // An empty key must be refused with a message that mentions "key", which ties the failure to
  // AddSessionConfigEntry's own check.
  const std::string sem_chave = erro(api().AddSessionConfigEntry()(opcoes, "", "0"));
  EXPECT_NE(sem_chave.find("key"), std::string::npos) << sem_chave;
  ok(api().DisableMemPattern()(opcoes), "DisableMemPattern");
  ok(api().SetSessionExecutionMode()(opcoes, ort::SEQUENTIAL), "SetSessionExecutionMode");
  // Only the execution-mode setter refuses a mode it does not know.
  EXPECT_NE(erro(api().SetSessionExecutionMode()(opcoes, static_cast<ort::ExecutionMode>(7))), "(sem erro)");

  const void* dml = nullptr;
  // On this build the DML lookup fails and leaves the pointer null. procurar_dml relies on exactly
  // this to report that DirectML is unsupported.
  const std::string sem_dml = erro(api().GetExecutionProviderApi()("DML", 0, &dml));
  EXPECT_NE(sem_dml, "(sem erro)");
  EXPECT_EQ(dml, nullptr);

  // A missing model: CreateSession fails and GetErrorMessage tells about that file.
  ort::Session* nada = nullptr;
  const std::string ausente =
      erro(api().CreateSession()(onnx_.ambiente, "/nao/existe/modelo-ausente.onnx", opcoes, &nada));
  EXPECT_NE(ausente.find("modelo-ausente.onnx"), std::string::npos) << ausente;
  api().ReleaseSessionOptions()(opcoes);
}

TEST_F(ApiOnnx, SessaoValoresERodada) {
  ort::SessionOptions* opcoes = nullptr;
  ok(api().CreateSessionOptions()(&opcoes), "CreateSessionOptions");
  // lama-big is used because its two inputs and one output make the input and output calls return
  // different answers.
  const std::string caminho = teste::rede_teste("lama-big", "lama_fp32.onnx").string();
  ort::Session* sessao = nullptr;
  ok(api().CreateSession()(onnx_.ambiente, caminho.c_str(), opcoes, &sessao), "CreateSession");
  api().ReleaseSessionOptions()(opcoes);
  ASSERT_NE(sessao, nullptr);

  // Two inputs and one output tell the two counters apart.
  std::size_t n_entradas = 0, n_saidas = 0;
  ok(api().SessionGetInputCount()(sessao, &n_entradas), "SessionGetInputCount");
  ok(api().SessionGetOutputCount()(sessao, &n_saidas), "SessionGetOutputCount");
  EXPECT_EQ(n_entradas, 2u);
  EXPECT_EQ(n_saidas, 1u);

  ort::Allocator* alocador = nullptr;
  ok(api().GetAllocatorWithDefaultOptions()(&alocador), "GetAllocatorWithDefaultOptions");
  ASSERT_NE(alocador, nullptr);
  const ort::MemoryInfo* info_alocador = nullptr;
  ok(api().AllocatorGetInfo()(alocador, &info_alocador), "AllocatorGetInfo");
  ASSERT_NE(info_alocador, nullptr);
  ort::MemoryInfoDeviceType tipo_alocador = static_cast<ort::MemoryInfoDeviceType>(-1);
  api().MemoryInfoGetDeviceType()(info_alocador, &tipo_alocador);
  EXPECT_EQ(tipo_alocador, ort::DEVICE_CPU);

  // Names come from the allocator and must go back through AllocatorFree. A null name becomes
  // empty, so the comparison fails instead of crashing.
  auto nome = [&](bool entrada, std::size_t i) {
    char* n = nullptr;
    ok((entrada ? api().SessionGetInputName() : api().SessionGetOutputName())(sessao, i, alocador, &n),
       "SessionGet*Name");
    std::string copia = n ? n : "";
    ok(api().AllocatorFree()(alocador, n), "AllocatorFree");
    return copia;
  };
  // The names and their order must match the ones that Sessao::rodar binds by position.
  EXPECT_EQ(nome(true, 0), "image");
  EXPECT_EQ(nome(true, 1), "mask");
  EXPECT_EQ(nome(false, 0), "output");

  for (bool entrada : {true, false}) {
    ort::TypeInfo* tipo = nullptr;
    ok((entrada ? api().SessionGetInputTypeInfo() : api().SessionGetOutputTypeInfo())(sessao, 0, &tipo),
       "SessionGet*TypeInfo");
    EXPECT_NE(tipo, nullptr);
    api().ReleaseTypeInfo()(tipo);
  }
  // Index 1 exists among the inputs only.
  ort::TypeInfo* fora = nullptr;
  // The model has only one output, so asking for output 1 must fail. An entry declared at the
  // input slot would succeed here.
  EXPECT_NE(erro(api().SessionGetOutputTypeInfo()(sessao, 1, &fora)), "(sem erro)");

  ort::MemoryInfo* memoria = nullptr;
  ok(api().CreateMemoryInfo()("Cpu", ort::DEVICE_ALLOCATOR, 0, ort::MEM_TYPE_DEFAULT, &memoria), "CreateMemoryInfo");
  ASSERT_NE(memoria, nullptr);
  ort::MemoryInfoDeviceType tipo_memoria = static_cast<ort::MemoryInfoDeviceType>(-1);
  api().MemoryInfoGetDeviceType()(memoria, &tipo_memoria);
  EXPECT_EQ(tipo_memoria, ort::DEVICE_CPU);

  // n is 262144 values per 512x512 plane. The image holds 3n values at 0.25, and the mask holds n
  // values with only its first one set.
  const std::size_t n = 512 * 512;
  std::vector<float> imagem(3 * n, 0.25f), mascara(n, 0.0f);
  mascara[0] = 1.0f;
  const std::int64_t forma_imagem[] = {1, 3, 512, 512};
  const std::int64_t forma_mascara[] = {1, 1, 512, 512};
  ort::Value* entradas[2] = {nullptr, nullptr};
  // The buffer size is given in bytes, the value count times sizeof(float), beside the four
  // dimensions.
  ok(api().CreateTensorWithDataAsOrtValue()(memoria, imagem.data(), imagem.size() * sizeof(float), forma_imagem, 4,
                                            ort::ELEMENT_FLOAT, &entradas[0]),
     "CreateTensorWithDataAsOrtValue");
  ok(api().CreateTensorWithDataAsOrtValue()(memoria, mascara.data(), mascara.size() * sizeof(float), forma_mascara, 4,
                                            ort::ELEMENT_FLOAT, &entradas[1]),
     "CreateTensorWithDataAsOrtValue");
  // The memory info is released right after the tensors are made, as rodar does, and the values
  // must remain usable.
  api().ReleaseMemoryInfo()(memoria);
  ASSERT_NE(entradas[0], nullptr);
  ASSERT_NE(entradas[1], nullptr);

  // The value wraps our own buffer, without a copy.
  void* dados_entrada = nullptr;
  ok(api().GetTensorMutableData()(entradas[0], &dados_entrada), "GetTensorMutableData");
  // Since the value shares this buffer, imagem and mascara must outlive both input values, which
  // are released before the vectors go out of scope.
  EXPECT_EQ(dados_entrada, imagem.data());

  const char* nomes_entrada[] = {"image", "mask"};
  const char* nomes_saida[] = {"output"};
  ort::Value* saida = nullptr;
  // Run takes null run options and binds inputs and outputs by the names given, in the same order
  // as the values.
  ok(api().Run()(sessao, nullptr, nomes_entrada, entradas, 2, nomes_saida, 1, &saida), "Run");
  ASSERT_NE(saida, nullptr);

  ort::OnnxType tipo_valor{};
  ok(api().GetValueType()(saida, &tipo_valor), "GetValueType");
  EXPECT_EQ(tipo_valor, ort::TYPE_TENSOR);
  ort::TensorTypeAndShapeInfo* info = nullptr;
  ok(api().GetTensorTypeAndShape()(saida, &info), "GetTensorTypeAndShape");
  ASSERT_NE(info, nullptr);
  ort::ElementType elemento{};
  ok(api().GetTensorElementType()(info, &elemento), "GetTensorElementType");
  EXPECT_EQ(elemento, ort::ELEMENT_FLOAT);
  std::size_t dims = 0;
  ok(api().GetDimensionsCount()(info, &dims), "GetDimensionsCount");
  ASSERT_EQ(dims, 4u);
  std::int64_t forma[4] = {};
  ok(api().GetDimensions()(info, forma, 4), "GetDimensions");
  // The output has the image's shape, so GetTensorShapeElementCount must give 3n, 786432 values.
  EXPECT_EQ(std::vector<std::int64_t>(forma, forma + 4), (std::vector<std::int64_t>{1, 3, 512, 512}));
  std::size_t elementos = 0;
  ok(api().GetTensorShapeElementCount()(info, &elementos), "GetTensorShapeElementCount");
  EXPECT_EQ(elementos, 3 * n);
  api().ReleaseTensorTypeAndShapeInfo()(info);

  const ort::MemoryInfo* memoria_saida = nullptr;
  ok(api().GetTensorMemoryInfo()(saida, &memoria_saida), "GetTensorMemoryInfo");
  ASSERT_NE(memoria_saida, nullptr);
  ort::MemoryInfoDeviceType tipo_saida = static_cast<ort::MemoryInfoDeviceType>(-1);
  api().MemoryInfoGetDeviceType()(memoria_saida, &tipo_saida);
  EXPECT_EQ(tipo_saida, ort::DEVICE_CPU);

  void* dados_saida = nullptr;
  ok(api().GetTensorMutableData()(saida, &dados_saida), "GetTensorMutableData");
  ASSERT_NE(dados_saida, nullptr);
  const float* valores = static_cast<const float*>(dados_saida);
  EXPECT_EQ(valores[0], 127.5f);          // marked: 0.5 * 255
  EXPECT_EQ(valores[1], 0.25f * 255.0f);  // unmarked: the image * 255

  // Values are released before the session that produced them, and the input values are released
  // before the vectors they wrap.
  api().ReleaseValue()(saida);
  api().ReleaseValue()(entradas[0]);
  api().ReleaseValue()(entradas[1]);
  api().ReleaseSession()(sessao);
}

}  // namespace
}  // namespace restauro
