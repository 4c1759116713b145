# Opening a 24-megapixel JPEG (RGB, then CMYK) that carries a colour profile
# against the same file without one.
ormelle_bench(perfil FONTES perfil.cpp LIGA restauro_imagem PkgConfig::WEBPMUX PkgConfig::VIPS)
