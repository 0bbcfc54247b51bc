#!/usr/bin/env bash
# Renders the console's barrier-gate drawing into the two icon files it compiles in (16 to 256 px each).
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils). Run again after changing the drawing; commit the output.
set -euo pipefail
resources="$(cd "$(dirname "$0")/../src/console/resources" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$resources/barrier_gate.svg" -o "$work/$size.png"
  pngs+=("$work/$size.png")
done
# Sizes up to 48 px as classic bitmaps, the larger ones as embedded PNG (the ICO form of large icons).
icotool -c -o "$resources/img/barrier_gate256.ico" "${pngs[@]:0:4}" -r "${pngs[4]}" -r "${pngs[5]}" -r "${pngs[6]}"
icotool -c -o "$resources/img/favicon.ico" "${pngs[@]:0:4}" -r "${pngs[4]}"
