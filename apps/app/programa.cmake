# The program `ormelle`: start-up (main.cpp, partida.cpp) over the shell.
if(TARGET app_shell)
  add_library(app_partida STATIC partida.cpp)
  target_link_libraries(app_partida PUBLIC app_shell nucleo)
  ormelle_avisos(app_partida)

  add_executable(ormelle main.cpp)
  target_link_libraries(ormelle PRIVATE app_comandos app_partida app_shell app_pagina nucleo)
  ormelle_avisos(ormelle)
  add_dependencies(janela_testes ormelle)

  ormelle_testes(partida_testes FONTES partida_teste.cpp LIGA app_partida)
endif()
