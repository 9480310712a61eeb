#!/usr/bin/env bash
# Runs each frame benchmark on its own with FX_PASS_TIMES=1, so the per-group GPU split
# printed by the plugin belongs to that benchmark alone. Usage: bench/run.sh [build dir]
set -euo pipefail
BIN=${1:-build}/bench/frame_bench
for name in $("$BIN" --benchmark_list_tests | sed "s|/iterations.*||" | sort -u); do
  err=$(mktemp)
  FX_PASS_TIMES=1 "$BIN" --benchmark_filter="^${name}/" \
    --benchmark_time_unit=ms --benchmark_format=console 2>"$err" | grep -E "^BM_"
  grep "passes ms" "$err" | tail -1 | sed 's/^/    /' || true
  rm -f "$err"
done
