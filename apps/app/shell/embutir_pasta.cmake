# cmake -DPASTA=<folder> -DSAIDA=<file.cpp> -DSIMBOLO=<name> -P embutir_pasta.cmake
# Writes a source that builds every file under PASTA into the program, for a
# folder whose file names are only known once it has been built.
file(GLOB_RECURSE arquivos LIST_DIRECTORIES false RELATIVE "${PASTA}" "${PASTA}/*")
list(SORT arquivos)
set(asm "")
set(decl "")
set(tabela "")
set(i 0)
foreach(rel IN LISTS arquivos)
  if(rel MATCHES "[\"\\\\]")
    message(FATAL_ERROR "cannot embed a file whose name holds a quote or a backslash: ${rel}")
  endif()
  string(APPEND asm
    "    \".section .rodata\\n\"\n"
    "    \".balign 16\\n\"\n"
    "    \"${SIMBOLO}_${i}_ini:\\n\"\n"
    "    \".incbin \\\"${PASTA}/${rel}\\\"\\n\"\n"
    "    \"${SIMBOLO}_${i}_fim:\\n\"\n"
    "    \".byte 0\\n\"\n"
    "    \".globl ${SIMBOLO}_${i}_ini\\n\"\n"
    "    \".globl ${SIMBOLO}_${i}_fim\\n\"\n"
    "    \".previous\\n\"\n")
  string(APPEND decl "extern \"C\" const char ${SIMBOLO}_${i}_ini[];\nextern \"C\" const char ${SIMBOLO}_${i}_fim[];\n")
  string(APPEND tabela "    {\"${rel}\", std::string_view(${SIMBOLO}_${i}_ini, static_cast<std::size_t>(${SIMBOLO}_${i}_fim - ${SIMBOLO}_${i}_ini))},\n")
  math(EXPR i "${i} + 1")
endforeach()
if(i EQUAL 0)
  message(FATAL_ERROR "nothing to embed in ${PASTA}")
endif()
# Written every time, so that the object is rebuilt when a file changed but the list did not.
file(WRITE "${SAIDA}"
"// Generated at build time. Do not edit.
#include <span>
#include <string_view>
#include \"nucleo/embutido.hpp\"

__asm__(
${asm});

${decl}
std::span<const nucleo::ArquivoEmbutido> ${SIMBOLO}() {
  static const nucleo::ArquivoEmbutido tabela[] = {
${tabela}  };
  return tabela;
}
")
