#pragma once
// Test support: a fresh temporary folder for each test, and files made in it.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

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
    std::string modelo = (std::filesystem::temp_directory_path() / (prefixo_ + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    pasta_ = modelo;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
  }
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
};

}  // namespace nucleo::teste
