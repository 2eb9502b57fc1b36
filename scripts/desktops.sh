#!/usr/bin/env bash
# Which file dialog a Qt program meets on each desktop, observed: for each
# desktop of tests/desktop/desktops.py, what its task package would install
# that decides the dialog (platform themes, the portal, its file-chooser
# backends, the portal's configuration files) goes into an overlay of this
# root, and the harness, built for Qt 6 and Qt 5, is started there as that
# desktop's session starts programs (tests/desktop/tst_desktop.py).
#
# For a throwaway release root only: it installs into the root it runs in.
# scripts/compare.sh --desktops runs it in a fresh root of each release.
#
# usage: scripts/desktops.sh OUT [DESKTOP...]
#   OUT: where the plans and records go (OUT/plans, OUT/results)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -ge 1 ] || { sed -n 's/^# \{0,1\}//; /^usage:/,$p' "${BASH_SOURCE[0]}" | head -2 >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
shift
if [ "$(id -u)" -ne 0 ] || [ ! -f /srv/file-dialog-test/CMakeLists.txt ] || [ "$ROOT" != /srv/file-dialog-test ]; then
    echo "desktops.sh: installs into the root it runs in; run it through scripts/compare.sh --desktops" >&2
    exit 1
fi
mkdir -p "$out/plans" "$out/results"

ensure_packages "${BUILD_PACKAGES[@]}" "${DRIVER_PACKAGES[@]}"
desktops=("$@")
if [ ${#desktops[@]} -eq 0 ]; then
    names=$(/usr/bin/python3 "$ROOT/tests/desktop/desktops.py" names)
    mapfile -t desktops <<<"$names"
fi
step "Reading the archive's Contents indexes"
index=$out/plans/contents.json
/usr/bin/python3 "$ROOT/tests/desktop/desktops.py" index "$index"
for major in 6 5; do
    configure_and_build "$ROOT/build-desktops-qt$major" "$major" -DCMAKE_BUILD_TYPE=Debug -DFDT_BUILD_TESTS=OFF
done
/usr/bin/python3 "$ROOT/scripts/comparison.py" record "$out/results"

space='' merged=''
# Everything below the overlay unmounted, deepest first, after the
# processes left in it are ended by their ids (named: the tests stop what
# they start, so one left is worth knowing of).
overlay_processes() {
    local pid
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$merged" ] && echo "${pid#/proc/}"
    done
}
close_overlay() {
    [ -n "$merged" ] || return 0
    local pids=() mount tries
    mapfile -t pids < <(overlay_processes)
    if [ ${#pids[@]} -gt 0 ]; then
        echo "    stopping ${#pids[@]} processes left in the overlay: $(for p in "${pids[@]}"; do
            tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-60; echo -n '; '; done)" >&2
        kill -TERM "${pids[@]}" 2>/dev/null || true
        for tries in 1 2 3 4 5 6 7 8 9 10; do
            mapfile -t pids < <(overlay_processes)
            [ ${#pids[@]} -eq 0 ] && break
            sleep 0.5
        done
        [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
    fi
    for mount in $(awk -v top="$space" '$5 == top || index($5, top "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
        umount "$mount" 2>/dev/null || umount --lazy "$mount"
    done
    rmdir "$space"
    space='' merged=''
}
trap close_overlay EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A desktop's runs not made (no plan, a failed install): failed, with the
# reason, so that the page counts them instead of leaving them out.
not_run() {
    local desktop=$1 why=$2 major
    for major in 6 5; do
        [ -f "$out/results/desktop-$desktop-qt$major.status" ] && continue
        echo "not run: $why" >"$out/results/desktop-$desktop-qt$major.log"
        echo 1 >"$out/results/desktop-$desktop-qt$major.status"
    done
}

status=0
for desktop in "${desktops[@]}"; do
    step "$desktop: what its task installs that decides the dialog"
    plan=$out/plans/$desktop.json
    if ! /usr/bin/python3 "$ROOT/tests/desktop/desktops.py" plan "$desktop" "$index" "$plan"; then
        echo "    no plan for $desktop" >&2
        not_run "$desktop" "no plan of what $desktop installs"
        status=1
        continue
    fi
    mapfile -t install < <(/usr/bin/python3 -c 'import json, sys; [print(p) for p in json.load(open(sys.argv[1]))["install"]]' "$plan")
    echo "    ${install[*]:-(nothing)}"

    # An overlay of this root, its changes in memory, thrown away after.
    space=$(mktemp -d /var/tmp/fdt-desktop.XXXXXX)
    mount -t tmpfs -o size=8G tmpfs "$space"
    mkdir "$space/upper" "$space/work" "$space/merged"
    merged=$space/merged
    mount -t overlay overlay -o "lowerdir=/,upperdir=$space/upper,workdir=$space/work" "$merged"
    mount -t proc proc "$merged/proc"
    for dir in sys dev; do
        mount --rbind "/$dir" "$merged/$dir"
        mount --make-rslave "$merged/$dir"
    done
    mkdir -p "$merged$out"
    mount --bind "$out" "$merged$out"
    if mountpoint -q /var/cache/apt/archives; then
        mount --bind /var/cache/apt/archives "$merged/var/cache/apt/archives"
    fi
    # In the background with wait, as release-root.sh runs its command, so
    # that a stop is acted on at once and the overlay closed.
    # shellcheck disable=SC2016
    chroot "$merged" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH="$PATH" FDT_COMMIT="${FDT_COMMIT:-}" \
        /bin/bash -c '
        set -euo pipefail
        source /srv/file-dialog-test/scripts/common.sh
        out=$1 desktop=$2 plan=$3
        shift 3
        [ $# -eq 0 ] || { step "Installing $*"; apt_install --no-install-recommends "$@"; }
        /usr/bin/python3 "$ROOT/tests/desktop/desktops.py" apply "$plan"
        status=0
        for major in 6 5; do
            step "$desktop, Qt $major"
            name=desktop-$desktop-qt$major rc=0
            FDT_RESULTS_DIR="$out/results" /usr/bin/python3 -W ignore::DeprecationWarning \
                "$ROOT/tests/desktop/tst_desktop.py" "$ROOT/build-desktops-qt$major/file-dialog-test" "$major" "$plan" \
                >"$out/results/$name.log" 2>&1 || rc=$?
            echo "$rc" >"$out/results/$name.status"
            grep -h "\"dialog\"" "$out/results/$name.json" 2>/dev/null | tr -d " ," | paste -sd " " | sed "s/^/    /" || true
            if [ "$rc" -ne 0 ]; then
                echo "    failed (exit status $rc); the end of its output:" >&2
                tail -n 30 "$out/results/$name.log" >&2
                status=1
            fi
        done
        exit $status' bash "$out" "$desktop" "$plan" "${install[@]}" &
    wait $! || status=1
    not_run "$desktop" "installing or placing what $desktop installs failed (see the output above)"
    close_overlay
done
exit $status
