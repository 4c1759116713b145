# Resampling against libvips (only here, never in the program), and opening a
# large JPEG with its thumbnail.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
ormelle_bench(imagem FONTES imagem.cpp LIGA restauro_imagem PkgConfig::VIPS)
