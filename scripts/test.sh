#!/usr/bin/env bash
# Builds against Qt 6 and Qt 5.15 and runs every test of both. Needs no display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_test_packages

# The app the sandboxed runs start (its runtime built once per set of
# package versions). Without it those runs fail, saying so; the rest run.
bash "$ROOT/scripts/flatpak.sh" || echo "test.sh: scripts/flatpak.sh failed: the sandboxed runs will fail" >&2

status=0
for major in 6 5; do
    dir="$ROOT/build-tests-qt$major"
    echo "=== Qt $major ==="
    configure_and_build "$dir" "$major" -DCMAKE_BUILD_TYPE=Debug -DFDT_BUILD_BENCHMARKS=ON
    # What each dialog test does, as it goes (ctest shows a test's output at its end).
    (cd "$dir" && with_progress "$dir/progress.log" ctest --output-on-failure --timeout 600) || status=1
done
exit $status
