# Model download throughput from a loopback server, against the curl program.
ormelle_bench(modelos_bench FONTES modelos.cpp LIGA restauro_modelos)
