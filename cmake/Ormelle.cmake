# Shared build helpers.

# Warnings on, and errors, for our own targets only.
function(ormelle_avisos alvo)
  target_compile_options(${alvo} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# ormelle_testes(nome FONTES a_teste.cpp ... LIGA lib ...
#                [DEFINICOES def ...] [TIMEOUT segundos] [RUN_SERIAL] [ENVIRONMENT var=valor])
# One GoogleTest program, linked with the test support and the test networks;
# its cases are registered with CTest one by one, each run in the programs'
# folder with ORMELLE_FONTE naming the source tree (or with ENVIRONMENT
# instead). Nothing is made without ORMELLE_TESTES.
function(ormelle_testes nome)
  if(NOT ORMELLE_TESTES)
    return()
  endif()
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "FONTES;LIGA;DEFINICOES;ENVIRONMENT" ${ARGN})
  add_executable(${nome} ${T_FONTES})
  target_link_libraries(${nome} PRIVATE ${T_LIGA} teste_redes GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_DEFINICOES)
    target_compile_definitions(${nome} PRIVATE ${T_DEFINICOES})
  endif()
  ormelle_avisos(${nome})
  if(NOT T_ENVIRONMENT)
    set(T_ENVIRONMENT "ORMELLE_FONTE=${CMAKE_SOURCE_DIR}")
  endif()
  set(propriedades ENVIRONMENT "${T_ENVIRONMENT}")
  if(T_TIMEOUT)
    list(APPEND propriedades TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_RUN_SERIAL)
    list(APPEND propriedades RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${nome}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    PROPERTIES ${propriedades})
endfunction()

# ormelle_embutir(ALVO alvo SIMBOLO nome BASE pasta ARQUIVOS rel ...)
# Builds the listed files into the program (no file is read at run time).
# Generates <nome>.hpp with:  std::span<const nucleo::ArquivoEmbutido> <nome>();
# where each entry holds the path relative to BASE and the bytes of the file.
function(ormelle_embutir)
  cmake_parse_arguments(E "" "ALVO;SIMBOLO;BASE" "ARQUIVOS" ${ARGN})
  set(saida_cpp "${CMAKE_CURRENT_BINARY_DIR}/embutidos/${E_SIMBOLO}.cpp")
  set(saida_hpp "${CMAKE_CURRENT_BINARY_DIR}/embutidos/${E_SIMBOLO}.hpp")
  set(asm "")
  set(tabela "")
  set(deps "")
  set(i 0)
  foreach(rel IN LISTS E_ARQUIVOS)
    set(abs "${E_BASE}/${rel}")
    list(APPEND deps "${abs}")
    string(APPEND asm
      "    \".section .rodata\\n\"\n"
      "    \".balign 16\\n\"\n"
      "    \"${E_SIMBOLO}_${i}_ini:\\n\"\n"
      "    \".incbin \\\"${abs}\\\"\\n\"\n"
      "    \"${E_SIMBOLO}_${i}_fim:\\n\"\n"
      "    \".byte 0\\n\"\n"
      "    \".globl ${E_SIMBOLO}_${i}_ini\\n\"\n"
      "    \".globl ${E_SIMBOLO}_${i}_fim\\n\"\n"
      "    \".previous\\n\"\n")
    string(APPEND decl "extern \"C\" const char ${E_SIMBOLO}_${i}_ini[];\nextern \"C\" const char ${E_SIMBOLO}_${i}_fim[];\n")
    string(APPEND tabela "    {\"${rel}\", std::string_view(${E_SIMBOLO}_${i}_ini, static_cast<std::size_t>(${E_SIMBOLO}_${i}_fim - ${E_SIMBOLO}_${i}_ini))},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(CONFIGURE OUTPUT "${saida_hpp}" CONTENT
"// Generated at build time. Do not edit.
#pragma once
#include <span>
#include \"nucleo/embutido.hpp\"

std::span<const nucleo::ArquivoEmbutido> ${E_SIMBOLO}();
")
  file(CONFIGURE OUTPUT "${saida_cpp}" CONTENT
"// Generated at build time. Do not edit.
#include \"${E_SIMBOLO}.hpp\"

__asm__(
${asm});

${decl}
std::span<const nucleo::ArquivoEmbutido> ${E_SIMBOLO}() {
  static const nucleo::ArquivoEmbutido tabela[] = {
${tabela}  };
  return tabela;
}
")
  set_source_files_properties("${saida_cpp}" PROPERTIES OBJECT_DEPENDS "${deps}")
  target_sources(${E_ALVO} PRIVATE "${saida_cpp}")
  target_include_directories(${E_ALVO} PUBLIC "${CMAKE_CURRENT_BINARY_DIR}/embutidos")
endfunction()
