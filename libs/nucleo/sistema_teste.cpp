#include "nucleo/sistema.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Sistema, TextoDoErroDoSistema) {
  EXPECT_EQ(nucleo::ErroIo{ENOENT}.texto(), "No such file or directory (os error 2)");
  EXPECT_EQ(nucleo::ErroIo{EACCES}.texto(), "Permission denied (os error 13)");
  errno = EISDIR;
  EXPECT_EQ(nucleo::ErroIo::de_errno().codigo, EISDIR);
}

TEST(Sistema, CaminhosIguaisPorComponentes) {
  const struct {
    const char* a;
    const char* b;
    bool igual;
  } casos[] = {
      {"/f/a.jpg", "/f/a.jpg", true},     {"/f//a.jpg", "/f/a.jpg", true},  {"/f/sub/", "/f/sub", true},
      {"//f/a.jpg", "/f/a.jpg", true},    {"/f/./a.jpg", "/f/a.jpg", true}, {"/f/A.jpg", "/f/a.jpg", false},
      {"f/a.jpg", "/f/a.jpg", false},     {"./a.jpg", "a.jpg", false},      {"/f/../a.jpg", "/a.jpg", false},
      {"/fa/b.jpg", "/f/ab.jpg", false},  {"/", "//", true},                {"", ".", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(nucleo::mesmo_caminho(c.a, c.b), c.igual) << c.a << " vs " << c.b;
    if (c.igual) {
      EXPECT_EQ(nucleo::hash_caminho(c.a), nucleo::hash_caminho(c.b)) << c.a << " vs " << c.b;
    }
  }
  // Names that run into each other when the separators are dropped hash apart.
  EXPECT_NE(nucleo::hash_caminho("/fa/b.jpg"), nucleo::hash_caminho("/f/ab.jpg"));
}

TEST(Sistema, Utf8InvalidoViraSubstituto) {
  const std::string R = "\uFFFD";
  struct Caso {
    std::string entrada;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"", ""},
      {"foto.jpg", "foto.jpg"},
      {"Relatório 修復 😀", "Relatório 修復 😀"},
      {"a\xFFz", "a" + R + "z"},
      {"\x80", R},                                  // lone continuation byte
      {"\xC3", R},                                  // cut at the end
      {"\xE2\x82z", R + "z"},                       // one replacement for the cut prefix
      {"\xC0\x80", R + R},                          // overlong
      {"\xED\xA0\x80", R + R + R},                  // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},          // above U+10FFFF
      {"\xF0\x9F\x98", R},                          // cut four-byte sequence
  };
  for (const auto& c : casos) EXPECT_EQ(nucleo::utf8_valido(c.entrada), c.esperado);
  EXPECT_EQ(nucleo::texto_caminho(std::filesystem::path("/d/a\xFF.jpg")), "/d/a" + R + ".jpg");
}

}  // namespace
