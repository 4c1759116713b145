# Model download throughput from a loopback server, against the curl program.
ormelle_bench(modelos_bench FONTES ${CMAKE_CURRENT_LIST_DIR}/modelos.cpp LIGA restauro_modelos)
