#!/usr/bin/env bash
# Builds the harness as a Flatpak, org.filedialogtest.FileDialogTest, on a
# runtime made from this Debian release's own packages, and installs it
# into private Flatpak installations (never the machine's), one per
# branch, qt6 and qt5 (the same runtime carries both Qt versions): as a
# user has one branch installed, and so that flatpak info --file-access,
# which the document portal asks about the app, has one app to answer for.
#
# The runtime, org.filedialogtest.Platform (branch: the release's codename),
# is a minimal root of the release with what the harness links to, the
# portal platform themes, fontconfig and a font. It is built once per set
# of package versions and kept in an OSTree repository under the cache.
#
# Needs root (mmdebstrap's root mode, the cache); run with sudo otherwise.
#
# usage: scripts/flatpak.sh
# FDT_FLATPAK_CACHE: the runtimes' cache (default /var/cache/fdt-flatpak).
# FDT_FLATPAK_DIR: the build folders and the private installations
#   (default build-flatpak/ in the repository). Run the app with
#   FLATPAK_USER_DIR=$FDT_FLATPAK_DIR/installation-qt6 flatpak --user run ...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then
        exec sudo -n --preserve-env=FDT_FLATPAK_CACHE,FDT_FLATPAK_DIR bash "${BASH_SOURCE[0]}" "$@"
    fi
    echo "flatpak.sh: building the runtime needs root; run it as root or with sudo." >&2
    exit 1
fi

APP=org.filedialogtest.FileDialogTest
RUNTIME=org.filedialogtest.Platform
cache_root=${FDT_FLATPAK_CACHE:-/var/cache/fdt-flatpak}
dir=${FDT_FLATPAK_DIR:-$ROOT/build-flatpak}

ensure_packages "${BUILD_PACKAGES[@]}" flatpak mmdebstrap
. /etc/os-release
codename=${VERSION_CODENAME:?no codename in /etc/os-release}
arch=$(flatpak --default-arch)

for major in 6 5; do
    configure_and_build "$dir/build-qt$major" "$major" -DCMAKE_BUILD_TYPE=Release -DFDT_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/app
done

# What the runtime holds: the packages of the libraries both builds link
# to, then the portal themes (loaded as plugins, so not linked), fontconfig
# and the font the harness's log is checked with.
# (dpkg knows a file by the path its package ships, /usr/lib or /lib.)
owner() {
    local path
    path=$(realpath "$1")
    dpkg -S "$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null ||
        { echo "flatpak.sh: no package holds $1" >&2 && return 1; }
}
libraries=$(for major in 6 5; do ldd "$dir/build-qt$major/file-dialog-test"; done | awk '$3 ~ /^\// { print $3 }' | sort -u)
linked=()
for lib in $libraries; do
    package=$(owner "$lib" | head -n 1)
    linked+=("${package%%:*}")
done
mapfile -t linked < <(printf '%s\n' "${linked[@]}" | sort -u)
packages=("${linked[@]}" qt6-xdgdesktopportal-platformtheme qt5-xdgdesktopportal-platformtheme
    fontconfig fonts-dejavu-core)

# The cache is keyed by the versions apt would install now of the packages
# asked for (from this machine's sources; a root's are Debian's own).
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q -o DPkg::Lock::Timeout=300 2>&1 | sed -n '/^[EW]:/p'
versions=$(apt-cache policy "${packages[@]}" | awk '/^[^ ]/ { p = $1 } $1 == "Candidate:" { print p, $2 }')
if echo "$versions" | grep -q '(none)'; then
    echo "flatpak.sh: not in the release's archive: $(echo "$versions" | awk '$2 == "(none)" { print $1 }')" >&2
    exit 1
fi
# And by this script, which is the recipe.
key=$( (echo "$codename $arch $versions" && cat "${BASH_SOURCE[0]}") | sha256sum | cut -c1-16)
cache=$cache_root/$codename-$key
repo=$cache/repo

# One build of a runtime at a time: a root of release-root.sh shares the cache.
mkdir -p "$cache_root"
exec 8>"$cache_root/.lock"
flock 8

if [ -f "$cache/done" ]; then
    step "Runtime $RUNTIME//$codename from the cache ($cache)"
else
    step "Building the runtime $RUNTIME//$codename from Debian $codename's packages (key $key)"
    started=$SECONDS
    work=$(mktemp -d "${TMPDIR:-/var/tmp}/fdt-runtime.XXXXXX")
    trap 'rm -rf --one-file-system "$work"' EXIT
    # As this machine's apt is told: a testing root takes Release files past
    # their expiry (see release-root.sh), and so must the runtime's.
    apt_options=()
    eval "$(apt-config shell valid_until Acquire::Check-Valid-Until)"
    case ${valid_until:-} in
    [Ff]alse | [Nn]o | 0 | [Oo]ff) apt_options=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
    esac
    mmdebstrap --variant=essential "${apt_options[@]}" --include="$(
        IFS=,
        echo "${packages[*]}"
    )" \
        --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
        --dpkgopt='path-exclude=/usr/share/locale/*' \
        "$codename" "$work/root" 2>&1 | sed -u 's/^/    /'
    # A runtime is a usr folder: the root's etc goes into it, and Flatpak
    # wants an empty files/ beside it.
    mkdir -p "$work/runtime/files"
    mv "$work/root/usr" "$work/runtime/usr"
    cp -a "$work/root/etc" "$work/runtime/usr/etc"
    cat >"$work/runtime/metadata" <<EOF
[Runtime]
name=$RUNTIME
runtime=$RUNTIME/$arch/$codename
sdk=$RUNTIME/$arch/$codename
EOF
    rm -rf "$cache"
    mkdir -p "$cache"
    # What it holds, every package (the key names only those asked for).
    dpkg-query --admindir="$work/root/var/lib/dpkg" -W >"$cache/packages"
    flatpak build-export --runtime --disable-sandbox "$repo" "$work/runtime" "$codename" | sed 's/^/    /'
    touch "$cache/done"
    echo "    built in $((SECONDS - started)) s: $(du -sh "$work/runtime/usr" | cut -f1) ($cache)"
fi

# Both branches in one installation make flatpak info name no app
# ("Multiple branches available"), and the document portal then takes the
# app for one that may read nothing: an installation of its own each.
rm -rf "$dir/installation" "$dir/app-repo"
for major in 6 5; do
    export FLATPAK_USER_DIR=$dir/installation-qt$major
    step "Installing $RUNTIME//$codename into $FLATPAK_USER_DIR"
    flatpak --user remote-add --if-not-exists --no-gpg-verify fdt-runtime "$repo"
    # The cache may hold a runtime of other versions under the same name.
    flatpak --user remote-modify --url="file://$repo" fdt-runtime
    flatpak --user install --noninteractive -y --or-update fdt-runtime "runtime/$RUNTIME/$arch/$codename" |
        tail -n 1

    step "The app $APP//qt$major"
    app=$dir/app-qt$major
    rm -rf "$app"
    flatpak build-init "$app" "$APP" "$RUNTIME" "$RUNTIME" "$codename"
    cmake --install "$dir/build-qt$major" --prefix "$app/files" >/dev/null
    # X11 and Wayland, as a desktop program; the portal is reached through
    # Flatpak's own bus proxy, whatever is given here.
    flatpak build-finish "$app" --command=file-dialog-test --socket=x11 --socket=wayland --share=ipc \
        >/dev/null
    flatpak build-export --disable-sandbox "$dir/app-repo" "$app" "qt$major" | tail -n 1 | sed 's/^/    /'
    flatpak --user remote-add --if-not-exists --no-gpg-verify fdt-app "$dir/app-repo"
    flatpak --user remote-modify --url="file://$dir/app-repo" fdt-app
    flatpak --user install --noninteractive -y --reinstall fdt-app "app/$APP/$arch/qt$major" | tail -n 1
    # The document portal's question about the app: it must have an answer.
    if ! access=$(flatpak info --file-access="$HOME" "$APP" 2>&1); then
        echo "flatpak.sh: flatpak info --file-access names no app in $FLATPAK_USER_DIR: $access" >&2
        exit 1
    fi
    echo "    flatpak info --file-access=$HOME $APP: $access"
done
step "Installed: FLATPAK_USER_DIR=$dir/installation-qt6 flatpak --user run $APP (or installation-qt5)"
