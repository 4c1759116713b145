# Opening sessions and one run of each generated test network.
ormelle_bench(rede_bench FONTES rede.cpp LIGA restauro_rede)
target_compile_definitions(rede_bench PRIVATE ORMELLE_REDES_TESTE="${CMAKE_BINARY_DIR}/redes_teste")
