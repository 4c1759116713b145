# A batch of ten 24-megapixel JPEGs with the corrections that need no model:
# photos per minute, time per stage, and the batch's peak memory; and one of
# 32 such photos against `vips hist_equal` on every core (libvips-tools).
ormelle_bench(lote_bench FONTES lote.cpp LIGA restauro_lote)
