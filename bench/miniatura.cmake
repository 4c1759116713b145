# Opening a 24-megapixel JPEG and making its thumbnail as the program's tasks
# do, against libvips in the same run.
ormelle_bench(miniatura FONTES miniatura.cpp LIGA restauro_lote PkgConfig::VIPS)
