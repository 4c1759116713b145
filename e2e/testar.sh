#!/usr/bin/env bash
# Builds the program with the test networks' manifest built in (its own tree,
# build-e2e) and runs the end-to-end runs under a virtual X screen.
# Everything else in that program is the shipped one.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arvore="$raiz/build-e2e"
jobs="$(nproc)"

# The test manifest is written by the build (with the networks), so the tree
# is configured once without it, the networks are built, and then the tree is
# pointed at the generated manifest.
cmake -S "$raiz" -B "$arvore" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMELLE_BENCH=OFF >/dev/null
cmake --build "$arvore" --target redes_teste -j "$jobs"
cmake -S "$raiz" -B "$arvore" -DORMELLE_MODELOS_JSON="$arvore/redes_teste/modelos.json" >/dev/null
cmake --build "$arvore" --target ormelle -j "$jobs"
# The runs use the program as it is installed: ONNX Runtime is then found in
# the program's own library folder, not beside it.
rm -rf "$arvore/instalado"
cmake --install "$arvore" --prefix "$arvore/instalado" >/dev/null

# Six minutes at most for both runs, also on a small machine.
ORMELLE_PROGRAMA="$arvore/instalado/bin/ormelle" ORMELLE_REDES="$arvore/redes_teste" \
  timeout --kill-after=20 360 \
  xvfb-run -a -s "-screen 0 1280x800x24" node "$raiz/e2e/rodar.mjs"

# The window with a screen reader: Orca on a session bus and an accessibility
# bus of the run's own. Eight minutes at most.
ORMELLE_PROGRAMA="$arvore/bin/ormelle" \
  timeout --kill-after=20 480 \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- /usr/bin/python3 "$raiz/e2e/leitor_tela.py"
