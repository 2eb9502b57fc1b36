#!/usr/bin/env bash
# Runs the real-dialog scenarios for every dialog kind and Qt version and
# writes docs/comparison.md with its pictures under docs/images/comparison/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" x11-apps netpbm

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
pictures="$ROOT/docs/images/comparison"
mkdir -p "$pictures"

status=0
for major in 6 5; do
    dir="$ROOT/build-tests-qt$major"
    configure_and_build "$dir" "$major" -DCMAKE_BUILD_TYPE=Debug -DFDT_BUILD_BENCHMARKS=ON
    # The kinds this release offers for this Qt, as the build registered them.
    mapfile -t kinds < <(cd "$dir" && ctest -N -R '^tst_dialogs_' | sed -n 's/.* tst_dialogs_\(.*\)$/\1/p')
    for kind in "${kinds[@]}"; do
        step "Qt $major: $kind"
        FDT_RESULTS_DIR="$results" FDT_PICTURES_DIR="$pictures" \
            /usr/bin/python3 -W ignore::DeprecationWarning "$ROOT/tests/desktop/tst_dialogs.py" "$dir/file-dialog-test" "$major" "$kind" \
            >"$results/$kind-qt$major.log" 2>&1 || {
            echo "    failed; its output:" >&2
            tail -n 40 "$results/$kind-qt$major.log" >&2
            status=1
        }
    done
    step "Qt $major: Wayland"
    FDT_RESULTS_DIR="$results" FDT_PICTURES_DIR="$pictures" /usr/bin/python3 -W ignore::DeprecationWarning \
        "$ROOT/tests/desktop/tst_wayland.py" "$dir/file-dialog-test" "$major" \
        >"$results/wayland-qt$major.log" 2>&1 || {
        echo "    failed; its output:" >&2
        tail -n 40 "$results/wayland-qt$major.log" >&2
        status=1
    }
done
/usr/bin/python3 "$ROOT/scripts/comparison.py" "$results" "$ROOT/docs/comparison.md"
step "Wrote docs/comparison.md"
exit $status
