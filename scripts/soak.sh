#!/usr/bin/env bash
# The soak's long run: builds soak_test in build-host and runs it for 20,000 frames (or the
# count given). Most frames are wide slivers, which keeps it feasible on the software
# driver; the other sizes, the named big ones (4096x64, 1080x1920) included, still come up
# now and then, with debris. Pass timing stays off here (it waits for the GPU every frame);
# the short run in the suite has it on.
#
#   bash scripts/soak.sh [FRAMES [SEED]]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$ROOT"

FRAMES=${1:-20000}
SEED=${2:-20261213}
mkdir -p build-host
[ -f build-host/CMakeCache.txt ] ||
    quietly build-host/configure.log cmake -S . -B build-host -DCMAKE_BUILD_TYPE=Release
quietly build-host/build-soak.log cmake --build build-host -j "$JOBS" --target soak_test
cd build-host/tests/soak
FX_SOAK_FRAMES=$FRAMES FX_SOAK_SEED=$SEED ./soak_test 2>&1 | grep -v '^passes ms:'
exit "${PIPESTATUS[0]}"
