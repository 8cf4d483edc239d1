#!/usr/bin/env bash
# Regenerates the editor's PNG artwork (editor/resources/*.png) from its SVG
# sources (editor/resources/src/*.svg). The PNGs are committed, so the build
# itself needs no renderer; run this after editing a source.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
[ -e /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || need+=(fonts-dejavu-core)
if [ "${#need[@]}" -gt 0 ]; then
    SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

for svg in editor/resources/src/*.svg; do
    name=$(basename "$svg" .svg)
    rsvg-convert --format=png -o "editor/resources/$name.png" "$svg"
    echo "rendered editor/resources/$name.png"
done
