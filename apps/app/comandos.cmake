# The command core: no GTK or WebKit here.
find_package(nlohmann_json REQUIRED)

find_package(Threads REQUIRED)

add_library(app_comandos STATIC
  "${CMAKE_CURRENT_LIST_DIR}/registros.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/eventos.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/estado.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/fotos.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/sistema.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/comandos.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tarefas.cpp"
)
# Standalone Asio (header-only) for the two thread pools.
target_compile_definitions(app_comandos PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_include_directories(app_comandos PUBLIC "${CMAKE_CURRENT_LIST_DIR}" "${CMAKE_SOURCE_DIR}/apps" "${CMAKE_SOURCE_DIR}/libs")
target_link_libraries(app_comandos PUBLIC nucleo restauro_processo restauro_lote restauro_rede restauro_modelos
  nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
ormelle_avisos(app_comandos)

set(app_testes "")
foreach(t registros eventos estado comandos fotos sistema tarefas)
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/${t}_teste.cpp")
    list(APPEND app_testes "${CMAKE_CURRENT_LIST_DIR}/${t}_teste.cpp")
  endif()
endforeach()
if(app_testes)
  ormelle_testes(app_comandos_testes FONTES ${app_testes} LIGA app_comandos)
  # The generated test networks (libs/restauro/redes_teste).
  target_compile_definitions(app_comandos_testes PRIVATE ORMELLE_REDES_TESTE="${CMAKE_BINARY_DIR}/redes_teste")
  if(TARGET redes_teste)
    add_dependencies(app_comandos_testes redes_teste)
  endif()
endif()
