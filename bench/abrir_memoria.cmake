# Peak memory of opening hostile or huge photos, each in a fresh process: a
# 24 MP JPEG thumbnail, four 12000 x 12000 lossless WebP thumbnails at once,
# a PNG whose zTXt chunk claims 2 GiB, a TIFF tile of 1 GiB in a 1 MB file,
# and eight thumbnails at once of a 201 MB uncompressed TIFF against the
# memory gate's bound.
ormelle_bench(abrir_memoria FONTES abrir_memoria.cpp LIGA restauro_lote PkgConfig::IMAGEM_LIBS)
