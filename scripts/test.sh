#!/usr/bin/env bash
# Builds everything for Linux (build-host) and Windows (build-win), runs every test with
# ctest, reads the plugin files with fxrender inspect and checks the Linux plugins, then the
# Windows build under Wine (scripts/wine.sh), then the macOS bundles cross-built and read by
# fxrender inspect (build-mac, scripts/macos.sh), then the sanitizer build
# (build-asan: clang with ASan + UBSan, see scripts/sanitize.sh). Exits non-zero when
# anything failed; keeps going after a failed test run so one report shows every platform.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$ROOT"

need_packages "${LINUX_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
mkdir -p build-host build-win
status=0

echo "== Linux build ($(elapsed))"
# Release: no debug information keeps two full builds inside CI's time on two cores.
quietly build-host/configure.log cmake -S . -B build-host -DCMAKE_BUILD_TYPE=Release \
    -DFX_BUILD_TESTS=ON -DFX_BUILD_BENCH=ON
quietly build-host/build.log cmake --build build-host -j "$JOBS"

echo "== Linux tests ($(elapsed))"
(cd build-host && ctest --output-on-failure -j "$JOBS" --timeout 900) || status=1

# The conformance report plugin authors get, on our own plugins: any FAIL or WARN fails the run.
# First the file itself: plugMain and SetLogCallback its only exports.
INSPECT=(build-host/fxrender inspect --strict --arch x86_64 --exports plugMain,SetLogCallback)
for plugin in "${PLUGINS[@]}"; do
    echo "== fxrender inspect and check on $plugin ($(elapsed))"
    "${INSPECT[@]}" build-host/$plugin.so || status=1
    build-host/fxrender check --strict build-host/$plugin.so || status=1
done

echo "== Windows cross build ($(elapsed))"
quietly build-win/configure.log cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TESTS=ON
quietly build-win/build.log cmake --build build-win -j "$JOBS"
# What a clean Windows needs of the DLLs: x64, the two exports, no runtime DLL it lacks.
for plugin in "${PLUGINS[@]}"; do
    "${INSPECT[@]}" build-win/$plugin.dll || status=1
done

echo "== Windows build under Wine ($(elapsed))"
bash scripts/wine.sh || status=1

echo "== macOS bundles ($(elapsed))"
bash scripts/macos.sh || status=1

echo "== Sanitizer build and run ($(elapsed))"
bash scripts/sanitize.sh || status=1

echo "== finished in $(elapsed): $([ $status -eq 0 ] && echo 'all passed' || echo 'FAILURES above')"
exit $status
