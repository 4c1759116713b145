# Test networks and stand-in libraries for the tests, built into the build tree.
# The networks are written by gerar.py with Debian's python3-onnx; every test
# program of the engine finds them through ORMELLE_REDES_TESTE.
set(ORMELLE_REDES_TESTE "${CMAKE_BINARY_DIR}/redes_teste")
set(ORMELLE_PYTHON_ONNX "/usr/bin/python3" CACHE FILEPATH "Python with the onnx package, for the test networks")

add_custom_command(
  OUTPUT "${ORMELLE_REDES_TESTE}/modelos.json"
  COMMAND "${ORMELLE_PYTHON_ONNX}" "${CMAKE_CURRENT_LIST_DIR}/gerar.py" "${ORMELLE_REDES_TESTE}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/gerar.py"
  COMMENT "Generating the test networks"
  VERBATIM)
add_custom_target(redes_teste DEPENDS "${ORMELLE_REDES_TESTE}/modelos.json")

# Stand-ins for the ONNX Runtime library: one that reports a version and no
# API table, one that lacks the OrtGetApiBase export.
foreach(falso IN ITEMS ort_versao ort_sem_base)
  add_library(${falso} SHARED "${CMAKE_CURRENT_LIST_DIR}/ort_falso.c")
  set_target_properties(${falso} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${ORMELLE_REDES_TESTE}/falsos"
    C_VISIBILITY_PRESET hidden)
  add_dependencies(redes_teste ${falso})
endforeach()
target_compile_definitions(ort_versao PRIVATE ORT_FALSO_COM_BASE)

add_compile_definitions(ORMELLE_REDES_TESTE="${ORMELLE_REDES_TESTE}")

# Everything that links the network module can count on the networks.
if(TARGET restauro_rede)
  add_dependencies(restauro_rede redes_teste)
endif()
