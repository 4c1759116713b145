#pragma once
// Sessions on the generated test networks, for the AI steps' tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "restauro/rede.hpp"
#include "teste/redes.hpp"

namespace restauro::teste {

inline std::unique_ptr<Sessao> abrir_rede_teste(const std::filesystem::path& caminho) {
  auto onnx = garantir_onnx();
  if (!onnx) {
    ADD_FAILURE() << onnx.error();
    return nullptr;
  }
  auto s = criar_sessao(*onnx, caminho, false);
  if (!s) {
    ADD_FAILURE() << s.error();
    return nullptr;
  }
  return std::move(*s);
}

}  // namespace restauro::teste
