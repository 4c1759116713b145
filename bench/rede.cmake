# Opening sessions and one run of each generated test network.
ormelle_bench(rede_bench FONTES rede.cpp LIGA restauro_rede teste_redes)
