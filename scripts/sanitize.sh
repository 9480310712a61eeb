#!/usr/bin/env bash
# The sanitizer run: builds build-asan with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer over the plugin, the host library, fxrender and every test
# (any report ends the program with an error), then runs under it:
#   - every test that needs no GL context, and the GL tests named in SANITIZED_GL_TESTS
#     (the soak's short run, the plugMain fuzz loop, the hardening tests, two contexts on
#     two threads, and the live show's previews, stumbling clocks and switches);
#   - libFuzzer on plugMain, then on fxinspect's readers, for FUZZ_SECONDS each, starting
#     from an empty corpus.
# The whole GL suite under the sanitizers does not fit CI's time on two cores (the driver
# runs at the same speed, but every test binary and the plugin are rebuilt instrumented);
# `bash scripts/sanitize.sh --all` runs all of it.
#
# LeakSanitizer: Mesa's driver keeps allocations for the life of the process; only driver
# libraries are suppressed (tests/sanitizers/lsan.supp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$ROOT"

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
SANITIZED_GL_TESTS='^(Soak|PlugMainFuzz|ParameterRange|AllocationFault|QueryContext|ContextThreads|LiveShow)\.'
all=0
[ "${1:-}" = "--all" ] && all=1

need_packages "${SANITIZER_PACKAGES[@]}"
mkdir -p build-asan
quietly build-asan/configure.log env CC=clang CXX=clang++ cmake -S . -B build-asan \
    -DCMAKE_BUILD_TYPE=Release -DFX_SANITIZE=ON -DFX_FUZZER=ON -DFX_BUILD_BENCH=OFF
quietly build-asan/build.log cmake --build build-asan -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
start=$SECONDS
cd build-asan
if [ $all -eq 1 ]; then
    ctest --output-on-failure -j "$JOBS" --timeout 1800 || status=1
else
    # Tests without a GL context (label "gl" marks the others), then the chosen GL ones.
    ctest --output-on-failure -j "$JOBS" --timeout 900 -LE gl -E "$SANITIZED_GL_TESTS" || status=1
    ctest --output-on-failure -j "$JOBS" --timeout 900 -R "$SANITIZED_GL_TESTS" || status=1
fi
echo "-- sanitized tests: $((SECONDS - start))s"
for fuzzer in tests/fuzz/plugmain_fuzzer tests/inspect/inspect_fuzzer; do
    [ -x "$fuzzer" ] || continue
    fuzzdir=$(mktemp -d)
    (cd "$fuzzdir" && "$ROOT/build-asan/$fuzzer" -max_total_time="$FUZZ_SECONDS" \
        -max_len=512 -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 >fuzz.log 2>&1) || {
        status=1
        tail -n 60 "$fuzzdir/fuzz.log"
    }
    echo "-- $(basename "$fuzzer"):"
    grep -E '^stat::number_of_executed_units|^Done' "$fuzzdir/fuzz.log" || true
    rm -rf "$fuzzdir"
done
echo "-- sanitizer run: $((SECONDS - start))s, $([ $status -eq 0 ] && echo clean || echo 'REPORTS above')"
exit $status
