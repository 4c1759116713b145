# Resampling against libvips (only here, never in the program), and opening a
# large JPEG with its thumbnail.
ormelle_bench(imagem FONTES imagem.cpp LIGA restauro_imagem PkgConfig::VIPS)
