# Thumbnails of TIFF files held in one strip against the same pictures in
# strips of 16 rows: CMYK and CIE L*a*b* in Deflate, JPEG-compressed YCbCr.
ormelle_bench(tiff_faixas FONTES tiff_faixas.cpp LIGA restauro_imagem PkgConfig::IMAGEM_LIBS)
