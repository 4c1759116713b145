# The contrast correction against libvips' Lab round trip, in one run.
if(NOT TARGET PkgConfig::VIPS)
  pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
endif()
ormelle_bench(contraste FONTES ${CMAKE_CURRENT_LIST_DIR}/contraste.cpp LIGA restauro_classico PkgConfig::VIPS)
