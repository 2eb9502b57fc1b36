#!/usr/bin/env bash
# Runs the real-dialog scenarios for every dialog kind and Qt version, writes
# docs/comparison.md with its pictures under docs/images/comparison/, and
# rewrites this release's expected files (tests/desktop/expected/) from what
# was observed, so that a changed behaviour is a diff to review.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" x11-apps netpbm
ensure_packages --no-install-recommends "${TEST_PACKAGES_BARE[@]}"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
pictures="$ROOT/docs/images/comparison"
mkdir -p "$pictures"

# run NAME COMMAND...: one run, its output kept, its exit status noted for the page.
status=0
run() {
    local name=$1 rc=0
    shift
    FDT_RESULTS_DIR="$results" FDT_PICTURES_DIR="$pictures" "$@" >"$results/$name.log" 2>&1 || rc=$?
    echo "$rc" >"$results/$name.status"
    if [ "$rc" -ne 0 ]; then
        echo "    failed (exit status $rc); the end of its output:" >&2
        tail -n 40 "$results/$name.log" >&2
        status=1
    fi
}

for major in 6 5; do
    dir="$ROOT/build-tests-qt$major"
    configure_and_build "$dir" "$major" -DCMAKE_BUILD_TYPE=Debug -DFDT_BUILD_BENCHMARKS=ON
    mapfile -t kinds < <(/usr/bin/python3 "$ROOT/tests/desktop/kinds.py" "$major")
    for kind in "${kinds[@]}"; do
        step "Qt $major: $kind"
        run "$kind-qt$major" /usr/bin/python3 -W ignore::DeprecationWarning \
            "$ROOT/tests/desktop/tst_dialogs.py" "$dir/file-dialog-test" "$major" "$kind"
    done
    step "Qt $major: Wayland"
    run "wayland-qt$major" /usr/bin/python3 -W ignore::DeprecationWarning \
        "$ROOT/tests/desktop/tst_wayland.py" "$dir/file-dialog-test" "$major"
done
/usr/bin/python3 "$ROOT/scripts/comparison.py" "$results" "$ROOT/docs/comparison.md"
step "Wrote docs/comparison.md and tests/desktop/expected/$(/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import expected; print(expected.release())' "$ROOT/tests/desktop")-qt{6,5}.json"
git -C "$ROOT" --no-pager diff --stat -- tests/desktop/expected docs/comparison.md || true
exit $status
