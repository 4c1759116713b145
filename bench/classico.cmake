# Corrections without AI on a 24-megapixel photo, and the split of the scratch mask.
ormelle_bench(classico FONTES classico.cpp LIGA restauro_classico)
