# The contrast correction against libvips' Lab round trip, in one run.
ormelle_bench(contraste FONTES contraste.cpp LIGA restauro_classico PkgConfig::VIPS)
