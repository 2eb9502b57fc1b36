#!/usr/bin/env bash
# Runs a command, by default the test suite, in a fresh root of a Debian
# release made with mmdebstrap from Debian's archive, holding this
# repository's committed state. The root is unmounted and removed afterwards,
# also when the command fails or on Ctrl-C.
#
# usage: scripts/release-root.sh [--no-cache] RELEASE [COMMAND [ARGS...]]
#   RELEASE   12 or bookworm, 13 or trixie, testing (the next release,
#             which changes every day)
#   COMMAND   run in the copy of the repository (default: bash scripts/test.sh)
#   --no-cache  download every package; by default the .debs are kept
#               between runs in /var/cache/apt/fdt-roots/CODENAME, and the
#               Flatpak runtimes in /var/cache/fdt-flatpak
# FDT_ROOT_PARENT: where the root is made (default /var/tmp).
# FDT_ROOT_SHARE: a folder of this machine that the root sees as /srv/share,
#   for what the command leaves behind (it outlives the root).
# The command sees FDT_COMMIT, the commit it runs (the root has no history).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    sed -n 's/^# \{0,1\}//; 7,16p' "${BASH_SOURCE[0]}" >&2
    exit 2
}

# Mounting and namespaces need root; the same stop as ensure_packages without it.
if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then
        exec sudo -n --preserve-env=CI,FDT_ROOT_PARENT,FDT_ROOT_SHARE bash "${BASH_SOURCE[0]}" "$@"
    fi
    echo "release-root.sh: mounting and namespaces need root; run it as root or with sudo." >&2
    exit 1
fi

use_cache=1 flatpak_cache_wanted=1
while [ $# -gt 0 ]; do
    case $1 in
    --no-cache) use_cache=0 flatpak_cache_wanted=0 && shift ;;
    -h | --help) usage ;;
    -*) echo "release-root.sh: unknown option $1" >&2 && usage ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || usage
apt_options=()
case $1 in
12 | bookworm) codename=bookworm ;;
13 | trixie) codename=trixie ;;
# Named by its suite, not its codename, which becomes a stable release one
# day. Its Release files are signed to expire within a week, and a mirror's
# copy may be older than that: apt would take none of it.
testing) codename=testing apt_options=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
*) echo "release-root.sh: unknown release '$1' (12, bookworm, 13, trixie or testing)" >&2 && exit 2 ;;
esac
shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(bash scripts/test.sh)

ensure_packages mmdebstrap

head=$(git -C "$ROOT" rev-parse HEAD)
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
    echo "    note: uncommitted changes are not copied; the root gets commit ${head:0:12}"
fi

work=$(mktemp -d "${FDT_ROOT_PARENT:-/var/tmp}/fdt-$codename.XXXXXX")
root=$work/root
cache=/var/cache/apt/fdt-roots/$codename
flatpak_cache=/var/cache/fdt-flatpak
started=$SECONDS

mounts_under() {
    # Mount points at or below $1, deepest first (mountinfo's fifth field).
    awk -v top="$1" '$5 == top || index($5, top "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Processes still running in the root: its command and everything it
# started are in the root's own process namespace (see below), ended here
# by their ids; its first process then goes, which ends the rest, such as
# a sandbox's processes in a namespace of their own.
root_pid=''
stop_root_processes() {
    local init ns pid pids=() tries
    [ -n "$root_pid" ] || return 0
    init=$(cat "/proc/$root_pid/task/$root_pid/children" 2>/dev/null) || return 0
    init=${init%% *}
    ns=$(readlink "/proc/$init/ns/pid" 2>/dev/null) || return 0
    # Never this machine's own processes.
    [ "$ns" != "$(readlink /proc/self/ns/pid)" ] || return 0
    for tries in 1 2 3 4 5 6 7 8 9 10 11; do
        pids=()
        for pid in /proc/[0-9]*; do
            [ "${pid#/proc/}" != "$init" ] && [ "$(readlink "$pid/ns/pid" 2>/dev/null)" = "$ns" ] &&
                pids+=("${pid#/proc/}")
        done
        [ ${#pids[@]} -eq 0 ] && break
        if [ "$tries" = 1 ]; then
            echo "    stopping ${#pids[@]} processes left in the root: ${pids[*]}"
            kill -TERM "${pids[@]}" 2>/dev/null || true
        elif [ "$tries" = 11 ]; then
            kill -KILL "${pids[@]}" 2>/dev/null || true
        fi
        sleep 0.5
    done
    kill -KILL "$init" 2>/dev/null || true
    wait "$root_pid" 2>/dev/null || true
}

# Drops the cached .debs of packages that the root now has in another
# version, so that the cache holds one version per package.
prune_cache() {
    local deb name keep
    [ -f "$root/var/lib/dpkg/status" ] || return 0
    declare -A installed=()
    while read -r name keep; do
        installed[$name]=$keep
    done < <(dpkg-query --admindir="$root/var/lib/dpkg" -W \
        -f='${Package} ${Package}_${Version}_${Architecture}.deb\n' | sed 's/:/%3a/g')
    for deb in "$cache"/*.deb; do
        [ -e "$deb" ] || continue
        name=$(basename "$deb")
        keep=${installed[${name%%_*}]:-}
        if [ -n "$keep" ] && [ "$keep" != "$name" ]; then
            rm -f "$deb"
        fi
    done
}

cleanup() {
    local status=$? mount left
    trap - EXIT
    # Not to be cut short (a second Ctrl-C, or CI's stop after the first),
    # and whoever read the output may be gone: the root is removed all the same.
    trap '' INT TERM PIPE
    set +e
    step "Removing the $codename root"
    stop_root_processes
    [ "$use_cache" = 1 ] && prune_cache
    for mount in $(mounts_under "$work"); do
        umount "$mount" 2>/dev/null || umount --lazy "$mount"
    done
    left=$(mounts_under "$work")
    if [ -n "$left" ]; then
        # Never delete through a mount: that would reach the host's /dev.
        echo "release-root.sh: still mounted, $work left in place:" $left >&2
        status=1
    else
        rm -rf --one-file-system "$work"
    fi
    step "Finished in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s, exit status $status"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

hooks=()
if [ "$use_cache" = 1 ]; then
    mkdir -p "$cache"
    # One run at a time per cache: apt locks the folder while it downloads.
    exec 9>"$cache/.lock"
    if flock --nonblock 9; then
        # The .debs go straight into the cache, and stay there.
        hooks=(--skip=download/empty --skip=essential/unlink
            --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$cache' \"\$1/var/cache/apt/archives\""
            --customize-hook="umount \"\$1/var/cache/apt/archives\"")
        echo "    package cache: $cache ($(find "$cache" -name '*.deb' | wc -l) .debs)"
    else
        echo "    package cache $cache is in use by another run; downloading everything"
        use_cache=0
    fi
fi

step "Making a fresh Debian $codename root in $root with mmdebstrap"
# Debian's default mirrors with the release's updates and security suites;
# the suite's own scripts install everything else (but mount, which
# entering the root needs, below). dpkg's options stay in
# the root: a root that is thrown away needs no fsync per file nor manuals,
# which makes installing its thousand-odd packages much faster.
mmdebstrap --variant=apt --include=mount "${hooks[@]}" "${apt_options[@]}" --dpkgopt=force-unsafe-io \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    "$codename" "$root"
made=$SECONDS
echo "    root made in $((made - started)) s"

# Name resolution for apt inside.
cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"

step "Copying commit ${head:0:12} to /srv/file-dialog-test in the root"
mkdir -p "$root/srv/file-dialog-test"
git -C "$ROOT" archive --format=tar "$head" | tar -x -C "$root/srv/file-dialog-test"

step "Mounting /proc, /sys and /dev in the root"
# The root a mount point of its own, which pivot_root needs (below);
# private, so that nothing mounted in it is mirrored where / is shared.
mount --bind "$root" "$root"
mount --make-private "$root"
mount -t proc proc "$root/proc"
# Recursive binds bring /dev/pts, /dev/shm and the cgroups along; as slaves,
# nothing mounted or unmounted in the root reaches the host.
for dir in sys dev; do
    mount --rbind "/$dir" "$root/$dir"
    mount --make-rslave "$root/$dir"
done
if [ "$use_cache" = 1 ]; then
    mount --bind "$cache" "$root/var/cache/apt/archives"
fi
if [ "$flatpak_cache_wanted" = 1 ]; then
    # The Flatpak runtimes that scripts/flatpak.sh builds (it locks them itself).
    mkdir -p "$flatpak_cache" "$root$flatpak_cache"
    mount --bind "$flatpak_cache" "$root$flatpak_cache"
fi
if [ -n "${FDT_ROOT_SHARE:-}" ]; then
    mkdir -p "$FDT_ROOT_SHARE" "$root/srv/share"
    mount --bind "$FDT_ROOT_SHARE" "$root/srv/share"
    echo "    $FDT_ROOT_SHARE is /srv/share in the root"
fi

step "Running in the $codename root: ${command[*]}"
# In the background with wait, so that a signal to this script is acted on
# at once; the cleanup then stops what runs in the root. Standard input is
# passed on explicitly, as a background command would get /dev/null.
status=0
# Entered by pivot_root in a mount namespace of its own, not by chroot:
# in a chroot bubblewrap (Flatpak's sandbox) can neither follow
# /proc/self/fd nor make a user namespace. In a process namespace of its
# own too, with the command not its first process (that one ignores a
# stop): when the command ends, whatever it left running ends with it.
unshare --mount --pid --fork --propagation private /bin/bash -c '
    set -e
    mount -t proc proc "$1/proc"
    cd "$1"
    mkdir -p .host
    pivot_root . .host
    umount --lazy /.host
    rmdir /.host
    shift
    "$@" <&0 &
    wait $!' bash "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" FDT_COMMIT="$head" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /srv/file-dialog-test && exec "$@"' bash "${command[@]}" <&0 &
root_pid=$!
wait $root_pid || status=$?
root_pid=''
echo "    command took $((SECONDS - made)) s, exit status $status"
exit "$status"
