#!/usr/bin/env bash
# Runs the real-dialog scenarios for every dialog kind and Qt version, here
# and in a fresh root of the other Debian release (12 or 13), then writes
# docs/comparison.md, a column per release and kind, with its pictures under
# docs/images/comparison/. The root gets the committed state. What the page
# needs of the runs (records, exit statuses, release.json) is kept in the
# repository, in docs/runs/comparison/RELEASE/, and the page is written from
# that alone; the runs' output stays in build-compare/. A release's kept
# runs are replaced only by a complete new set: one that was asked for and
# is not complete is named, with why, in docs/runs/comparison/missing.json,
# and on the page. The expected files (tests/desktop/expected/) stay as they
# are: the page names every run that differs from them.
#
# With --testing, the same runs in a fresh root of Debian testing, the next
# release taking shape, alone: kept in docs/runs/comparison/testing, and the
# page written again from the kept runs of all three, with what will change.
# Testing changes every day, so it is run on demand, never by CI, and the
# page dates it. A plain run keeps the last testing run for the page.
# --release 12 or 13 does the same for the other stable release alone,
# keeping this release's kept runs.
#
# --accept takes the kept runs into the expected files once the page is
# read, listing every cell it changes, and writes the pages again from the
# kept runs (they read the expected files). It refuses a failed run and a cell
# that would be dropped (nothing is written then) unless told so with
# --allow-failed-runs (a failed cell still keeps its old value) or
# --allow-dropped-cells.
#
# With --filter, the same page for another filter, on this release (with
# --other-release, the other stable one too, side by side in a fresh root,
# so its times are taken under that load; the page keeps any release
# recorded before): the harness is started with --filter STRING, the
# fixture folder holds the
# names given (split as the shell splits words, so quote a name with spaces;
# the first three are picked), and the page goes to DIR/comparison.md with
# its pictures under DIR/images/comparison/ and its runs under DIR/runs/.
# Nothing else in the repository changes.
#
# With --desktops, which dialog a Qt program meets on each desktop (GNOME,
# Plasma, LXQt, Xfce, Cinnamon, MATE, a bare window manager): in a fresh
# root of each release and of testing, side by side, scripts/desktops.sh gives each desktop
# an overlay holding what its task installs that decides the dialog, and
# starts the harness there as that desktop's session would. The page goes to
# docs/desktops.md (with --release, that release alone is measured again and
# the others come from their kept runs or expected files); the runs are kept
# in docs/runs/desktops/RELEASE/ (their output in build-desktops/) for
# --accept, which takes them into tests/desktop/expected/desktops-RELEASE.json
# (and writes docs/comparison.md again, whose first table reads them). Outside CI:
# 5½ minutes on 2 cores with the packages already in the cache of earlier
# roots; a first run also downloads what the desktops install.
#
# --pending (with any recording): also what the expected files do not hold
# yet (FDT_PENDING=1: new kinds, the start folder given), to be accepted.
#
# usage: scripts/compare.sh [--this-release-only] [--pending]
#        scripts/compare.sh --testing | --release 12|13 [--pending]
#        scripts/compare.sh --desktops [--release 12|13|testing]
#        scripts/compare.sh --accept [--allow-failed-runs] [--allow-dropped-cells]
#        scripts/compare.sh --filter STRING --files "NAMES..." --out DIR [--other-release]
#        scripts/compare.sh --record-only DIR   (the runs alone, into DIR/results
#                                               and DIR/pictures; used in the root)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    sed -n 's/^# \{0,1\}//; /^usage:/,/used in the root/p' "${BASH_SOURCE[0]}" >&2
    exit 2
}
mode=both share='' out='' allow=() one='' other_too='' desktop_releases=(12 13 testing)
# The runs' output, and the runs being recorded; its lock.
kept=$ROOT/build-compare
# What the pages are written from, in the repository.
runs=$ROOT/docs/runs/comparison
desktop_runs=$ROOT/docs/runs/desktops
while [ $# -gt 0 ]; do
    case $1 in
    --this-release-only) mode=this && shift ;;
    --testing) one=testing && shift ;;
    --release) [ $# -ge 2 ] || usage; one=$2 && shift 2 ;;
    --desktops) mode=desktops && shift ;;
    --accept) mode=accept && shift ;;
    --allow-failed-runs | --allow-dropped-cells) allow+=("$1") && shift ;;
    --record-only) [ $# -ge 2 ] || usage; mode=record share=$2 && shift 2 ;;
    --filter) [ $# -ge 2 ] || usage; export FDT_FILTER=$2 && shift 2 ;;
    --files) [ $# -ge 2 ] || usage; export FDT_FILES=$2 && shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$2 && shift 2 ;;
    --pending) export FDT_PENDING=1 && shift ;;
    --other-release) other_too=1 && shift ;;
    *) usage ;;
    esac
done
if [ -n "$one" ]; then
    # With --desktops: that release's desktops alone.
    case $mode in
    desktops) desktop_releases=("$one") ;;
    both) mode=one ;;
    *) echo "compare.sh: --release and --testing go alone or with --desktops" >&2 && usage ;;
    esac
fi
if [ -n "${FDT_FILTER+set}" ] || [ -n "${FDT_FILES+set}" ] || [ -n "$out" ]; then
    if [ -z "${FDT_FILTER+set}" ] || [ -z "${FDT_FILES:-}" ] || { [ -z "$out" ] && [ "$mode" != record ]; }; then
        echo "compare.sh: --filter, --files and --out go together" >&2
        usage
    fi
    if [ "$mode" = record ]; then
        [ -z "$out" ] || usage  # the root records; the page is written outside it
    elif [ "$mode" != both ]; then
        echo "compare.sh: --filter takes no other mode (--other-release adds the other stable release)" >&2
        usage
    else
        mode=own
        mkdir -p "$out"
        out=$(cd "$out" && pwd)
    fi
fi
if [ "${FDT_PENDING:-}" = 1 ] && { [ "$mode" = accept ] || [ "$mode" = desktops ]; }; then
    echo "compare.sh: --pending goes with a recording of the dialog kinds" >&2
    usage
fi
if [ -n "$other_too" ] && [ "$mode" != own ]; then
    echo "compare.sh: --other-release goes with --filter (a plain run records both releases)" >&2
    usage
fi
if [ ${#allow[@]} -gt 0 ] && [ "$mode" != accept ]; then
    echo "compare.sh: ${allow[*]} go with --accept" >&2
    usage
fi

desktops_kept=$ROOT/build-desktops
# The kept runs' folders of one kind of page.
kept_folders() {
    local folder
    for folder in "$1"/*/; do
        [ -f "$folder/release.json" ] && echo "${folder%/}"
    done
    return 0
}
# keep RESULTS PICTURES RELEASE LOG: a complete set in place of the kept one,
# else the kept one stays and the release is named as not recorded.
keep() {
    if ! /usr/bin/python3 "$ROOT/scripts/comparison.py" keep "$1" "$2" "$runs" "$pictures_kept" "$3" "$4"; then
        echo "    Debian $3: no complete set of runs, so its kept runs stay (why: ${runs#"$ROOT"/}/missing.json)" >&2
        status=1
    fi
}
# Two runs of this script (--release 13 and --testing, say) may end
# together: one at a time keeps its runs and writes the page.
lock_kept() {
    [ -z "${kept_locked:-}" ] || return 0
    mkdir -p "$kept"
    exec 7>"$kept/.lock"
    flock 7
    kept_locked=1
}
if [ "$mode" = one ]; then
    . /etc/os-release
    case $one in
    testing | 12 | 13) ;;
    *) echo "compare.sh: --release takes 12 or 13" >&2 && usage ;;
    esac
    if [ "$one" = "${VERSION_ID:-}" ]; then
        echo "compare.sh: Debian $one is this machine's release: scripts/compare.sh --this-release-only" >&2
        exit 2
    fi
    started=$SECONDS
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    log=$kept/$one.log
    mkdir -p "$kept"
    step "Debian $one in a fresh root (log: $log)"
    status=0
    FDT_ROOT_SHARE=$work/root bash "$ROOT/scripts/release-root.sh" "$one" \
        bash scripts/compare.sh --record-only /srv/share $([ "${FDT_PENDING:-}" = 1 ] && echo --pending) </dev/null 2>&1 | tee "$log" | sed -u "s/^/[$one] /" ||
        status=1
    lock_kept
    pictures_kept=$ROOT/docs/images/comparison
    keep "$work/root/results" "$work/root/pictures" "$one" "${log#"$ROOT"/}"
    mapfile -t folders < <(kept_folders "$runs")
    /usr/bin/python3 "$ROOT/scripts/comparison.py" page "$ROOT/docs/comparison.md" "$runs"
    step "Wrote docs/comparison.md in $(((SECONDS - started) / 60)) min from the kept runs of ${folders[*]#"$runs"/}"
    echo "    the expected files are unchanged; once the page is read, scripts/compare.sh --accept takes the runs into them"
    exit $status
fi
if [ "$mode" = accept ]; then
    # The runs the pages were made from, as committed; nothing is run again.
    mapfile -t folders < <(kept_folders "$runs")
    mapfile -t desktop_folders < <(kept_folders "$desktop_runs")
    if [ ${#folders[@]} -eq 0 ] && [ ${#desktop_folders[@]} -eq 0 ]; then
        echo "compare.sh: no kept runs in ${runs#"$ROOT"/} nor ${desktop_runs#"$ROOT"/}: run scripts/compare.sh" \
            "(or --desktops) first, read the page, then accept" >&2
        exit 1
    fi
    status=0
    if [ ${#folders[@]} -gt 0 ]; then
        step "Taking the runs in ${runs#"$ROOT"/} into the expected files"
        /usr/bin/python3 "$ROOT/scripts/comparison.py" accept "${allow[@]}" "${folders[@]}" || status=1
    fi
    if [ ${#desktop_folders[@]} -gt 0 ]; then
        step "Taking the desktops' runs in ${desktop_runs#"$ROOT"/} into the expected files"
        /usr/bin/python3 "$ROOT/scripts/desktop_page.py" accept "${allow[@]}" "${desktop_folders[@]}" || status=1
    fi
    # The pages read the expected files (what differs from them, the
    # accepted desktops): written again, so that they stay what the kept runs make.
    if [ -d "$desktop_runs" ]; then
        /usr/bin/python3 "$ROOT/scripts/desktop_page.py" page "$ROOT/docs/desktops.md" "$desktop_runs" || status=1
    fi
    if [ ${#folders[@]} -gt 0 ] || [ -f "$runs/missing.json" ]; then
        /usr/bin/python3 "$ROOT/scripts/comparison.py" page "$ROOT/docs/comparison.md" "$runs" || status=1
    fi
    step "Wrote the pages again from the kept runs, with the accepted files"
    git -C "$ROOT" --no-pager diff --stat -- tests/desktop/expected docs/comparison.md docs/desktops.md || true
    exit $status
fi

if [ "$mode" = desktops ]; then
    mkdir -p "$desktops_kept"
    # Another --desktops run may end meanwhile: the page is written by one at a time.
    exec 6>"$desktops_kept/.lock"
    # The output and runs of the last measurement; the kept runs stay until a complete set replaces them.
    for release in "${desktop_releases[@]}"; do
        case $release in 12 | 13 | testing) rm -rf "${desktops_kept:?}/debian-$release" ;; *) usage ;; esac
    done
    started=$SECONDS
    status=0 pids=()
    for release in "${desktop_releases[@]}"; do
        step "Debian $release: every desktop, in a fresh root (log: $desktops_kept/debian-$release.log)"
        (
            FDT_ROOT_SHARE=$desktops_kept/debian-$release bash "$ROOT/scripts/release-root.sh" "$release" \
                bash scripts/desktops.sh /srv/share </dev/null 2>&1 |
                tee "$desktops_kept/debian-$release.log" | sed -u "s/^/[$release] /"
            exit "${PIPESTATUS[0]}"
        ) &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    flock 6
    folders=()
    for release in "${desktop_releases[@]}"; do
        if /usr/bin/python3 "$ROOT/scripts/desktop_page.py" keep "$desktops_kept/debian-$release/results" \
            "$desktop_runs" "$release" "build-desktops/debian-$release.log"; then
            folders+=("$desktop_runs/$release")
        else
            echo "    Debian $release: no complete set of runs, so its kept runs stay" \
                "(why: ${desktop_runs#"$ROOT"/}/missing.json)" >&2
            status=1
        fi
    done
    /usr/bin/python3 "$ROOT/scripts/desktop_page.py" page "$ROOT/docs/desktops.md" "$desktop_runs"
    [ ${#folders[@]} -eq 0 ] || /usr/bin/python3 "$ROOT/scripts/desktop_page.py" changes "${folders[@]}"
    step "Wrote docs/desktops.md in $(((SECONDS - started) / 60)) min; the runs are kept in ${desktop_runs#"$ROOT"/}"
    echo "    the expected files are unchanged; once the page is read, scripts/compare.sh --accept takes these runs into them"
    exit $status
fi

ensure_test_packages x11-apps netpbm

work=$(mktemp -d)
other_pid=''
# A root still running when this ends is stopped (it cleans up after itself) before its share goes.
stop_other() {
    [ -n "$other_pid" ] || return 0
    # Under sudo (release-root.sh without root), only sudo may signal it.
    kill -TERM "$other_pid" 2>/dev/null || sudo -n kill -TERM "$other_pid" 2>/dev/null ||
        echo "compare.sh: could not stop the other release's root (process $other_pid)" >&2
    wait "$other_pid" 2>/dev/null || true
}
trap 'stop_other; rm -rf "$work"' EXIT
. /etc/os-release
here=${VERSION_ID:-testing}
if [ "$mode" = own ]; then
    # A filter page's runs beside it; their output in build-filter/.
    kept=$ROOT/build-filter runs=$out/runs pictures_kept=$out/images/comparison
else
    pictures_kept=$ROOT/docs/images/comparison
fi
if [ "$mode" = record ]; then
    results=$share/results pictures=$share/pictures
else
    # Recorded apart, with the runs' output; kept only once complete (keep).
    results=$kept/$here pictures=$kept/$here-pictures
    rm -rf "$results" "$pictures"
fi
mkdir -p "$results" "$pictures"

status=0
# The other release in a fresh root, side by side with this one's runs (two
# roots run side by side in CI too): its output goes to a log, shown at its end.
other_log=''
if [ "$mode" = both ] || { [ "$mode" = own ] && [ -n "$other_too" ]; }; then
    other=13
    [ "$here" = 13 ] && other=12
    other_log=$work/other.log
    args=(--record-only /srv/share)
    [ "$mode" = own ] && args+=(--filter "$FDT_FILTER" --files "$FDT_FILES")
    [ "${FDT_PENDING:-}" = 1 ] && args+=(--pending)
    step "Debian $other in a fresh root, beside this release's runs"
    FDT_ROOT_SHARE=$work/other bash "$ROOT/scripts/release-root.sh" "$other" \
        bash scripts/compare.sh "${args[@]}" </dev/null >"$other_log" 2>&1 &
    other_pid=$!
fi

# run NAME COMMAND...: one run, its output kept, its exit status noted for the page.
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
    [ -n "${FDT_FILTER+set}" ] && continue  # the Wayland runs do not take a filter
    step "Qt $major: Wayland"
    run "wayland-qt$major" /usr/bin/python3 -W ignore::DeprecationWarning \
        "$ROOT/tests/desktop/tst_wayland.py" "$dir/file-dialog-test" "$major"
done
# The sandboxed kinds (Qt 6), on the Flatpak of scripts/flatpak.sh.
if [ -z "${FDT_FILTER+set}" ]; then
    mapfile -t sandboxed < <(/usr/bin/python3 "$ROOT/tests/desktop/kinds.py" --sandboxed)
    step "The harness as a Flatpak"
    if bash "$ROOT/scripts/flatpak.sh"; then
        for kind in "${sandboxed[@]}"; do
            step "Qt 6, sandboxed: $kind"
            run "$kind-qt6" /usr/bin/python3 -W ignore::DeprecationWarning \
                "$ROOT/tests/desktop/tst_sandbox.py" 6 "$kind"
        done
    else
        # No record: each sandboxed run shows as failed on the page.
        echo "    scripts/flatpak.sh failed: no sandboxed run" >&2
        for kind in "${sandboxed[@]}"; do
            echo "not run: scripts/flatpak.sh failed" >"$results/$kind-qt6.log"
            echo 1 >"$results/$kind-qt6.status"
        done
        status=1
    fi
fi
/usr/bin/python3 "$ROOT/scripts/comparison.py" record "$results"
[ "$mode" = record ] && exit $status

if [ -n "$other_pid" ]; then
    step "Waiting for Debian $other's root"
    rc=0
    wait "$other_pid" || rc=$?
    other_pid=''
    # Its log outlives this run, beside this release's runs' output.
    cp "$other_log" "$kept/$other.log"
    if [ "$rc" -ne 0 ]; then
        status=1
        echo "    Debian $other's root failed; the end of its output ($kept/$other.log):" >&2
        tail -n 60 "$other_log" >&2
    fi
fi
lock_kept
keep "$results" "$pictures" "$here" "${results#"$ROOT"/}/*.log"
[ -z "$other_log" ] || keep "$work/other/results" "$work/other/pictures" "$other" "${kept#"$ROOT"/}/$other.log"
if [ "$mode" = own ]; then
    # Another release's kept runs of another filter would make no page with
    # this one's: removed, named (comparison.py of-filter: 3, another filter).
    for folder in "$runs"/*/; do
        [ -f "$folder/release.json" ] && [ "${folder%/}" != "$runs/$here" ] || continue
        rc=0
        /usr/bin/python3 "$ROOT/scripts/comparison.py" of-filter "${folder%/}" || rc=$?
        if [ "$rc" -eq 3 ]; then
            echo "    ${folder%/}: runs of another filter or other files, removed (this page is of this filter)" >&2
            rm -rf "${folder%/}"
        elif [ "$rc" -ne 0 ]; then
            status=1
        fi
    done
    /usr/bin/python3 "$ROOT/scripts/comparison.py" page "$out/comparison.md" "$runs"
    step "Wrote $out/comparison.md; its runs are kept in $runs"
    exit $status
fi
/usr/bin/python3 "$ROOT/scripts/comparison.py" page "$ROOT/docs/comparison.md" "$runs"
step "Wrote docs/comparison.md; the runs are kept in ${runs#"$ROOT"/}"
echo "    the expected files are unchanged; once the page is read, scripts/compare.sh --accept takes these runs into them"
git -C "$ROOT" --no-pager diff --stat -- docs/comparison.md || true
exit $status
