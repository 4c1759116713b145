# The photo list: adding a family archive of 10,000 scans, then adding it again.
if(TARGET app_comandos)
  ormelle_bench(fotos_bench FONTES ${CMAKE_CURRENT_LIST_DIR}/fotos.cpp LIGA app_comandos)
endif()
