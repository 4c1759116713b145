/*
 * Checks para_base64 against fixed encodings that cover each padding length and both "+" and "/",
 * and against a simple reference encoder on random input larger than the encoder's internal
 * blocks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nucleo/base64.hpp"

using nucleo::para_base64;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::span<const std::uint8_t> sp(const Bytes& b) { return {b.data(), b.size()}; }

}  // namespace

namespace {
// Encodes 3 bytes at a time into a 24-bit value, and a missing byte turns its slot into "=". For
// example {'f'} gives 0x660000, whose first two digits are 25 and 32, so the result is "Zg==".
std::string base64_ref(const Bytes& b) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    std::uint32_t v = std::uint32_t(b[i]) << 16;
    if (i + 1 < b.size()) v |= std::uint32_t(b[i + 1]) << 8;
    if (i + 2 < b.size()) v |= b[i + 2];
    r += a[v >> 18 & 63];
    r += a[v >> 12 & 63];
    r += i + 1 < b.size() ? a[v >> 6 & 63] : '=';
    r += i + 2 < b.size() ? a[v & 63] : '=';
  }
  return r;
}
}  // namespace

TEST(ParaBase64, AlfabetoPadraoComPreenchimento) {
  const std::pair<Bytes, std::string> casos[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0xFB, 0xFF}, "+/8="},
      {{0, 0, 0}, "AAAA"},
  };
  for (const auto& [b, s] : casos) EXPECT_EQ(para_base64(sp(b)), s);
  // Long enough to cross the encoder's internal blocks; no line breaks.
  Bytes grande(3 * (1u << 20) * 2 + 2);
  std::mt19937 g(3);
  for (auto& x : grande) x = std::uint8_t(g());
  const std::string r = para_base64(sp(grande));
  EXPECT_EQ(r.find('\n'), std::string::npos);
  // The input is two full blocks plus 2 bytes, so the joins must add no padding and only the end
  // carries one "=".
  EXPECT_EQ(r, base64_ref(grande));
}
