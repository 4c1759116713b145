# Peak memory of opening hostile or huge photos, each in a fresh process: a
# 24 MP JPEG thumbnail, four 12000 x 12000 lossless WebP thumbnails at once,
# a PNG whose zTXt chunk claims 2 GiB, a TIFF tile of 1 GiB in a 1 MB file,
# and eight thumbnails at once of a 201 MB uncompressed TIFF against the
# memory gate's bound.
pkg_check_modules(WEBP_ENC REQUIRED IMPORTED_TARGET libwebp libjpeg libtiff-4 zlib)
ormelle_bench(abrir_memoria FONTES ${CMAKE_CURRENT_LIST_DIR}/abrir_memoria.cpp LIGA restauro_lote PkgConfig::WEBP_ENC)
