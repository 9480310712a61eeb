#!/usr/bin/env bash
# Renders the README gallery from the built-in clips: a few looks and three debris materials
# of Orv PixelUnravel on the keyed subject, and Orv EchoTrail's trail on the keyed subject and
# on the opaque walkers, one contact sheet each, into docs/gallery/. Rerun after changing
# the look.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
if [ ! -x "$BUILD/fxrender" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target fxrender OrvPixelUnravel OrvEchoTrail
fi

OUT=docs/gallery
mkdir -p "$OUT"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# name, then the --set arguments. Each image is a contact sheet of three frames out of 16
# (on a checkerboard, so the pale data tint reads), by which time motion, the physics
# field and debris have built up.
PLUGIN=()
INPUT=()
FRAMES=16
SHEET=3
render() {
  local name=$1; shift
  local sets=()
  for s in "$@"; do sets+=(--set "$s"); done
  "$BUILD/fxrender" render --size 320x180 --frames "$FRAMES" --quiet --output "$TMP/$name" \
    --contact-sheet "$OUT/$name.png" --sheet-frames "$SHEET" "${PLUGIN[@]}" "${INPUT[@]}" \
    "${sets[@]}"
  echo "$OUT/$name.png"
}

render default
render dissolved Dissolve=0.35 Numbers=1 Lines=1
render studio3d Dissolve=0.8 Studio_3D=1
render volume3d Dissolve=0.85 Volume_3D=1 Scope=Person
render debris-digital Material=Digital Debris=1 Scope=Person
render debris-sparks Material=Sparks Debris=1 Scope=Person
render debris-water Material=Water Debris=1 Scope=Person

# Orv EchoTrail: one second from t = 1 s; the first frame has no past yet, the later ones
# show the ring, the glow and the haze filled.
PLUGIN=(--plugin "$BUILD/OrvEchoTrail.so" --time 1)
FRAMES=31
SHEET=3
render echotrail
render echotrail-long Delay=0.2 Fade=0 Haze=1 Glow=1
render echotrail-echoes Echoes=2 Haze=0 Tint=1 Drift=0
# The same second of an opaque clip at the defaults: the walkers are what moves.
INPUT=(--input builtin:walkers)
render echotrail-opaque
du -ch "$OUT"/*.png | tail -1
