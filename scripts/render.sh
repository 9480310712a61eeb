#!/usr/bin/env bash
# Builds the plugin and fxrender (Linux), then renders the built-in subject through the
# effect: PNG frames and a contact sheet in ./out/. Extra arguments go to `fxrender render`,
# e.g. scripts/render.sh --set Material=Digital --frames 24, or the second plugin with
# scripts/render.sh --plugin build-host/OrvEchoTrail.so
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$ROOT"

need_packages "${LINUX_PACKAGES[@]}"
# Reuse build-host as it is configured (test.sh turns tests on); a fresh one skips them.
mkdir -p build-host
if [ ! -f build-host/CMakeCache.txt ]; then
    quietly build-host/configure.log cmake -S . -B build-host -DCMAKE_BUILD_TYPE=Release \
        -DFX_BUILD_TESTS=OFF -DFX_BUILD_BENCH=OFF
fi
echo "== building ${PLUGINS[*]} and fxrender ($(elapsed))"
quietly build-host/build.log cmake --build build-host -j "$JOBS" --target "${PLUGINS[@]}" fxrender

rm -f out/frame_*.png out/contact.png
echo "== rendering ($(elapsed))"
build-host/fxrender render --output out --contact-sheet out/contact.png "$@"
echo "== done ($(elapsed)): $(ls out/frame_*.png 2>/dev/null | wc -l) frames in out/, contact sheet out/contact.png"
