ormelle_bench(nucleo_bench FONTES nucleo.cpp LIGA nucleo)
