#!/usr/bin/env bash
# The frame-cost table: every ratio measured in one run on this machine's driver.
#   bench/run.sh [build dir]            the table (frame_table)
#   bench/run.sh --groups [build dir]   each Google Benchmark case on its own with
#                                       FX_PASS_TIMES=1, for the split by timing group
set -euo pipefail
if [ "${1:-}" != "--groups" ]; then
  exec "${1:-build}/bench/frame_table"
fi
BIN=${2:-build}/bench/frame_bench
for name in $("$BIN" --benchmark_list_tests | sed "s|/iterations.*||" | sort -u); do
  err=$(mktemp)
  FX_PASS_TIMES=1 "$BIN" --benchmark_filter="^${name}/" \
    --benchmark_time_unit=ms --benchmark_format=console 2>"$err" | grep -E "^BM_"
  grep "passes ms" "$err" | tail -1 | sed 's/^/    /' || true
  rm -f "$err"
done
