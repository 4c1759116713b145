# The AI steps' own work around the network runs (cutting, resampling, tensor
# filling, output conversion, blending), with networks that answer at once and
# with generated networks of realistic cost.
ormelle_bench(passos_ia FONTES passos_ia.cpp
  LIGA restauro_preencher restauro_rostos restauro_colorir restauro_ampliar restauro_rede)
target_compile_definitions(passos_ia PRIVATE ORMELLE_REDES_TESTE="${CMAKE_BINARY_DIR}/redes_teste")
