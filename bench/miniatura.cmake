# Opening a 24-megapixel JPEG and making its thumbnail as the program's tasks
# do, against libvips in the same run.
if(NOT TARGET PkgConfig::VIPS)
  pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
endif()
ormelle_bench(miniatura FONTES ${CMAKE_CURRENT_LIST_DIR}/miniatura.cpp LIGA restauro_lote PkgConfig::VIPS)
