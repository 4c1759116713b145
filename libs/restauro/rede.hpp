#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "restauro/ort_api.hpp"

namespace restauro {

// A float tensor given to or returned by a network: dimensions outermost
// first, values row-major (the last dimension varies fastest).
struct Tensor {
  std::vector<std::int64_t> forma;
  std::vector<float> dados;
};

// An open network. rodar takes the inputs over and returns the outputs, or
// an error text.
class Rede {
 public:
  virtual ~Rede() = default;
  virtual std::expected<std::vector<Tensor>, std::string> rodar(std::vector<Tensor> entradas) const = 0;
};

// ONNX Runtime as loaded by this process: its API table and its one
// environment, both kept until the process ends.
struct Onnx {
  const ort::Api* api = nullptr;
  ort::Env* ambiente = nullptr;
};

// Path of the ONNX Runtime library: ORT_DYLIB_PATH when set (even empty),
// else "libonnxruntime.so" in the executable's folder when it is there, else
// in the installed program's library folder, else (no executable's folder)
// that bare name.
std::filesystem::path caminho_onnx();

// The process's ONNX Runtime, loaded on the first call from caminho_onnx();
// the first result, success or failure, is returned by every later call.
std::expected<Onnx, std::string> garantir_onnx();

// Loads the library at `caminho`, checks its version, takes the API table
// and creates the environment. Run by garantir_onnx once per process; once a
// library has passed the version check it stays loaded and later calls reuse
// it whatever their path.
std::expected<Onnx, std::string> carregar_onnx(const std::filesystem::path& caminho);

// The environment's logging level for a value of ORT_LOG (nullptr: unset).
ort::LoggingLevel nivel_log_onnx(const char* valor);

// The model path as text, a colon, a blank and the error's message.
std::string erro_sessao(const std::filesystem::path& caminho, std::string_view mensagem);

// An inference session behind the network interface.
class Sessao final : public Rede {
 public:
  struct Descricao {
    std::string nome;
    std::shared_ptr<ort::TypeInfo> tipo;
  };

  Sessao(const ort::Api& api, std::shared_ptr<ort::Session> sessao, std::vector<Descricao> entradas,
         std::vector<Descricao> saidas);

  std::expected<std::vector<Tensor>, std::string> rodar(std::vector<Tensor> entradas) const override;

  const std::vector<Descricao>& entradas() const { return entradas_; }
  const std::vector<Descricao>& saidas() const { return saidas_; }

 private:
  const ort::Api* api_;
  std::shared_ptr<ort::Session> sessao_;
  std::vector<Descricao> entradas_;
  std::vector<Descricao> saidas_;
};

// Opens the model at `caminho` under the process's environment, with
// DirectML when `usar_dml`, else on the processor alone. Failures read as
// erro_sessao texts.
std::expected<std::unique_ptr<Sessao>, std::string> criar_sessao(const Onnx& onnx,
                                                                 const std::filesystem::path& caminho, bool usar_dml);

}  // namespace restauro
