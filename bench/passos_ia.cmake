# The AI steps' own work around the network runs (cutting, resampling, tensor
# filling, output conversion, blending), with networks that answer at once and
# with generated networks of realistic cost.
ormelle_bench(passos_ia FONTES passos_ia.cpp
  LIGA restauro_preencher restauro_rostos restauro_colorir restauro_ampliar restauro_rede teste_redes)
