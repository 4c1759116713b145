# The photo list: adding a family archive of 10,000 scans, then adding it again.
if(ORMELLE_APP)
  ormelle_bench(fotos_bench FONTES fotos.cpp LIGA app_comandos)
endif()
