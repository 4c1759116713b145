#!/usr/bin/env bash
# The program as people get it, from a build tree of the program alone
# (build-produto, the ormelle target built):
#  1. installed with `cmake --install` into a temporary prefix: every file in
#     its place and nothing outside the prefix, the desktop entry and the
#     AppStream metadata valid, the icon at every size, the manual page
#     without warnings, and the program starting from there;
#  2. its Debian package: built with CPack, no lintian error, installed with
#     apt-get (so its dependencies resolve), started once, removed again.
# Run as root (the package is installed); needs Xvfb.
#
#   bash e2e/instalado.sh [build tree]
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arvore="$(cd "${1:-$raiz/build-produto}" && pwd)"
id=com.kavrin.Ormelle
versao="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$arvore/CMakeCache.txt")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

falhar() {
  echo "FAIL: $*" >&2
  exit 1
}
ok() { echo "  ok  $*"; }

# The program's own files stay in the temporary folder, not in the user's.
export HOME="$tmp/casa" XDG_DATA_HOME="$tmp/casa/dados" XDG_CONFIG_HOME="$tmp/casa/config" \
  XDG_CACHE_HOME="$tmp/casa/cache"
mkdir -p "$HOME"

# A photo to open: one of the end-to-end photos.
/usr/bin/python3 "$raiz/e2e/fotos.py" "$tmp/fotos" >/dev/null
foto="$tmp/fotos/colorida.jpg"

# `<program> --version` prints the version and exits, with no display at all.
checar_versao() {
  local programa="$1" saida
  saida="$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$programa" --version 2>&1)" ||
    falhar "$programa --version: exit status $? ($saida)"
  grep -qF "$versao" <<<"$saida" || falhar "$programa --version printed \"$saida\", not version $versao"
  ok "$programa --version: $saida"
}

# Starts the program with a photo under its own Xvfb, as the desktop's menu
# or "Open With" does, and waits for its window; then closes it. A program that ends before its window shows fails.
abrir_com_foto() {
  local programa="$1"
  timeout --kill-after=10 120 xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    bash -c '
      "$1" "$2" >"$3/saida.txt" 2>&1 &
      pid=$!
      for _ in $(seq 1 90); do
        if xwininfo -root -tree | grep -q "\"Ormelle\""; then
          kill "$pid"; wait "$pid" || true
          exit 0
        fi
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "ended with status $? before its window showed" >&2; exit 1; }
        sleep 1
      done
      kill "$pid"; echo "no window after 90 s" >&2; exit 1
    ' _ "$programa" "$foto" "$tmp" || { cat "$tmp/saida.txt" >&2; falhar "$programa $foto did not show its window"; }
  ok "$programa $(basename "$foto"): its window showed"
}

echo "== The install into a temporary prefix"
prefixo="$tmp/prefixo"
cmake --install "$arvore" --prefix "$prefixo" >/dev/null
while IFS= read -r f; do
  case "$f" in "$prefixo"/*) ;; *) falhar "installed outside the prefix: $f" ;; esac
done <"$arvore/install_manifest.txt"
ok "every installed file is under the prefix"

for f in bin/ormelle lib/ormelle/libonnxruntime.so "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" share/man/man1/ormelle.1.gz share/doc/ormelle/copyright \
  share/doc/ormelle/onnxruntime/LICENSE; do
  [ -s "$prefixo/$f" ] || falhar "missing: $f"
done
ok "program, ONNX Runtime, desktop entry, metadata, manual page and licences are there"

# ONNX Runtime is found from the program's own folder through its RUNPATH,
# never through the system's library path.
runpath="$(readelf -d "$prefixo/bin/ormelle" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
pasta_ort="${runpath//\$ORIGIN/$prefixo/bin}"
[ -f "$pasta_ort/libonnxruntime.so" ] || falhar "RUNPATH \"$runpath\" holds no libonnxruntime.so"
ok "RUNPATH $runpath holds libonnxruntime.so"

entrada="$prefixo/share/applications/$id.desktop"
desktop-file-validate "$entrada" || falhar "desktop-file-validate $id.desktop"
appstreamcli validate --no-net "$prefixo/share/metainfo/$id.metainfo.xml" ||
  falhar "appstreamcli validate $id.metainfo.xml"
grep -qF "<release version=\"$versao\"" "$prefixo/share/metainfo/$id.metainfo.xml" ||
  falhar "the metadata's release is not $versao"
ok "desktop entry and metadata validate; the release is $versao"

# The entry starts the installed program and offers it for every photo type.
exec_="$(sed -n 's/^Exec=//p' "$entrada")"
[ -x "$prefixo/bin/${exec_%% *}" ] || falhar "Exec=$exec_ names no installed program"
for tipo in image/jpeg image/png image/tiff image/webp image/bmp; do
  grep -q "^MimeType=.*$tipo;" "$entrada" || falhar "MimeType lacks $tipo"
done
ok "Exec=$exec_ and the five photo types"

icone="$(sed -n 's/^Icon=//p' "$entrada")"
hicolor="$prefixo/share/icons/hicolor"
[ -s "$hicolor/scalable/apps/$icone.svg" ] || falhar "no scalable icon $icone.svg"
for lado in 16 24 32 48 64 128 256 512; do
  png="$hicolor/${lado}x${lado}/apps/$icone.png"
  [ -f "$png" ] || falhar "no ${lado}x${lado} icon"
  file -b "$png" | grep -q "PNG image data, $lado x $lado," || falhar "$png is $(file -b "$png")"
done
ok "icon $icone: scalable, and 16 to 512 pixels each at its size"

avisos="$(MANWIDTH=80 man --warnings -l "$prefixo/share/man/man1/ormelle.1.gz" 2>&1 >/dev/null)"
[ -z "$avisos" ] || falhar "manual page warnings: $avisos"
ok "manual page"

checar_versao "$prefixo/bin/ormelle"
# Started with a photo, the installed program shows it in its list. No session
# bus: the program is a copy of its own, whatever else runs.
DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/sem-barramento" timeout --kill-after=10 120 \
  xvfb-run -a -s "-screen 0 1280x800x24" node "$raiz/e2e/foto_na_lista.mjs" "$prefixo/bin/ormelle" "$foto" ||
  falhar "the installed program did not list the photo it was started with"
ok "$prefixo/bin/ormelle $(basename "$foto"): the photo is in the list"

echo "== The Debian package"
rm -rf "$arvore/pacote"
(cd "$arvore" && cpack >/dev/null)
deb="$(echo "$arvore"/pacote/ormelle_*.deb)"
[ -f "$deb" ] || falhar "cpack wrote no package"
dpkg-deb -f "$deb" Depends | grep -q 'xdg-utils' || falhar "the package does not depend on xdg-utils"
if dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | awk '{print $1}' |
  grep -E 'onnx|-dev$|^(cmake|ninja-build|gcc|g\+\+|npm|nodejs|clang.*)$'; then
  falhar "a build tool or ONNX Runtime among the dependencies: $(dpkg-deb -f "$deb" Depends)"
fi
ok "$(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
lintian --fail-on error "$deb" || falhar "lintian reports errors"
ok "lintian: no errors"

if dpkg-query -W -f='${Status}' ormelle 2>/dev/null | grep -q 'install ok installed'; then
  falhar "ormelle is already installed here; remove it first"
fi
trap 'apt-get remove -y --purge ormelle >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "$deb"
[ "$(command -v ormelle)" = /usr/bin/ormelle ] || falhar "the package put no ormelle on the PATH"
# The desktop's database of who opens what now offers the program for photos.
for tipo in image/jpeg image/png image/tiff image/webp image/bmp; do
  grep -q "^$tipo=.*$id.desktop" /usr/share/applications/mimeinfo.cache ||
    falhar "\"Open With\" does not offer the program for $tipo"
done
checar_versao ormelle
abrir_com_foto ormelle
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 remove -y --purge ormelle
[ ! -e /usr/bin/ormelle ] && [ ! -e /usr/lib/ormelle ] || falhar "files left after the package was removed"
ok "installed, started and removed"
