# Peak memory of opening hostile or huge photos, each in a fresh process: a
# 24 MP JPEG thumbnail, four 12000 x 12000 lossless WebP thumbnails at once,
# and a PNG whose zTXt chunk claims 2 GiB.
pkg_check_modules(WEBP_ENC REQUIRED IMPORTED_TARGET libwebp libjpeg)
ormelle_bench(abrir_memoria FONTES ${CMAKE_CURRENT_LIST_DIR}/abrir_memoria.cpp LIGA restauro_imagem PkgConfig::WEBP_ENC)
