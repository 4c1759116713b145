#pragma once
// A fresh temporary folder for each test, and files made in it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "teste/temporaria.hpp"

namespace nucleo::teste {

// A file of `bytes` that takes no room on the disk.
inline void arquivo_esparso(const std::filesystem::path& caminho, std::uint64_t bytes) {
  std::ofstream{caminho, std::ios::binary};
  std::filesystem::resize_file(caminho, bytes);
}

// Fixture whose tests each get an empty folder `pasta_`, named after
// `prefixo`, removed with all it holds afterwards.
class PastaTemporaria : public ::testing::Test {
 protected:
  explicit PastaTemporaria(std::string prefixo) : prefixo_(std::move(prefixo)) {}
  void SetUp() override {
    temporaria_.emplace(prefixo_);
    pasta_ = temporaria_->caminho();
  }
  void TearDown() override { temporaria_.reset(); }
  std::filesystem::path escrever(const std::string& nome, const std::string& dados) {
    const std::filesystem::path p = pasta_ / nome;
    std::ofstream(p, std::ios::binary) << dados;
    return p;
  }
  std::filesystem::path esparso(const std::string& nome, std::uint64_t bytes) {
    const std::filesystem::path p = pasta_ / nome;
    arquivo_esparso(p, bytes);
    return p;
  }
  std::filesystem::path pasta_;

 private:
  std::string prefixo_;
  std::optional<Temporaria> temporaria_;
};

}  // namespace nucleo::teste
