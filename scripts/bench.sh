#!/usr/bin/env bash
# Builds in Release and prints one table: each figure for this program, the
# toolkit's own limit it is held against, and their ratio.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" xvfb xdotool python3 bsdextrautils

dir="$ROOT/build-bench"
configure_and_build "$dir" "${FDT_QT_MAJOR:-6}" -DCMAKE_BUILD_TYPE=Release \
    -DFDT_BUILD_BENCHMARKS=ON -DFDT_BUILD_TESTS=OFF >/dev/null

rows=$(mktemp) spread=$(mktemp)
trap 'rm -f "$rows" "$spread"' EXIT

QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME= "$dir/bench/bench_log" 2>/dev/null >>"$rows"
python3 "$ROOT/bench/startup.py" "$dir/file-dialog-test" "File Dialog Test V1" \
    "$dir/bench/bare-window" "Bare Window" "${BENCH_RUNS:-21}" >>"$rows" 2>"$spread"

if [ "${BENCH_SKIP_TESTS:-0}" != 1 ]; then
    start=$(date +%s.%N)
    bash "$ROOT/scripts/test.sh" >/dev/null 2>&1 || echo "bench.sh: the test suite failed" >&2
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" \
        'BEGIN { printf "test suite wall time (scripts/test.sh, Qt 6 + Qt 5)\t%.1f s\t-\t-\n", e - s }' >>"$rows"
fi

{
    printf 'figure\tthis program\tlimit\tratio\n'
    cat "$rows"
} | column -t -s $'\t'
cat "$spread"
