# Thumbnails of TIFF files held in one strip against the same pictures in
# strips of 16 rows: CMYK and CIE L*a*b* in Deflate, JPEG-compressed YCbCr.
pkg_check_modules(TIFF_FAIXAS REQUIRED IMPORTED_TARGET libtiff-4)
ormelle_bench(tiff_faixas FONTES ${CMAKE_CURRENT_LIST_DIR}/tiff_faixas.cpp LIGA restauro_imagem PkgConfig::TIFF_FAIXAS)
