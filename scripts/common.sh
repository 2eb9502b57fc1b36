# Shared by the scripts in this folder; source it, do not run it.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running the harness needs, for both Qt versions.
BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qtbase5-dev fonts-dejavu-core)

# What running it without a display needs: a virtual X server and xvfb-run.
HEADLESS_PACKAGES=(xvfb xauth)

# What driving a real dialog needs: a virtual X server with its tools for
# keys, the clipboard and the window list, a session bus, and the
# accessibility interface read from Python. No platform theme nor portal:
# a desktop's own runs (scripts/desktops.sh) add only what that desktop has.
DRIVER_PACKAGES=("${HEADLESS_PACKAGES[@]}" dbus xdotool xclip x11-utils python3-xlib
    at-spi2-core python3-gi python3-pyatspi gir1.2-atspi-2.0)

# What the tests need beyond that: the stand-in portal on a private bus, the
# portal and GTK platform themes, a real X server driven as a user would, and
# the validators of the desktop entry, the metainfo and the Debian package,
# the real dialogs driven through the accessibility interface, GVfs's
# backends (GTK 4.8's chooser opens in "Recent" only where GIO knows
# recent://, as on any GNOME desktop), the fonts the log's rendering is
# checked with, Flatpak with what builds its runtime (the sandboxed runs), and
# strace, which sees a dialog's process read a folder to its end (listing.py).
TEST_PACKAGES=("${DRIVER_PACKAGES[@]}" python3-dbus python3-dbusmock flatpak bubblewrap mmdebstrap strace
    qt6-xdgdesktopportal-platformtheme qt5-xdgdesktopportal-platformtheme
    qt6-gtk-platformtheme qt5-gtk-platformtheme
    desktop-file-utils appstream dpkg-dev file fuse3
    xdg-desktop-portal xdg-desktop-portal-gtk xdg-desktop-portal-kde xdg-desktop-portal-gnome
    gvfs-backends plasma-integration lxqt-qtplugin weston qt6-wayland qtwayland5
    fonts-noto-core fonts-noto-color-emoji fonts-ipafont-gothic)

# Installed without their recommends: LXQt's platform themes (Qt 6's and,
# where a release builds it apart, Qt 5's) recommend lxqt-config and
# lxqt-session, some 90 packages the tests never use, GNOME's portal backend
# gnome-shell and gnome-settings-daemon, and gvfs-backends gnome-keyring.
NO_RECOMMENDS_PACKAGES=(lxqt-qtplugin lxqt-qt5plugin xdg-desktop-portal-gnome xdg-desktop-portal-lxqt gvfs-backends)

# Python must not leave bytecode in the work tree.
export PYTHONDONTWRITEBYTECODE=1

step() {
    printf '==> %s\n' "$*"
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo -n "$@"
    fi
}

# apt-get's own lines, boiled down to a count every twentieth of the way or
# every 10 s, so that a long install shows it is moving without printing
# hundreds of lines. Read line by line: a pipe into awk would be buffered.
apt_progress() {
    local line total=0 got=0 unpacked=0 set=0 last=$SECONDS
    # tick COUNT WHAT: says "WHAT COUNT of TOTAL packages" when due.
    tick() {
        if ((total > 0 && ($1 * 20 / total != ($1 - 1) * 20 / total || SECONDS - last >= 10))); then
            echo "    $2 $1 of $total packages"
            last=$SECONDS
        fi
    }
    while IFS= read -r line; do
        case $line in
        *" newly installed"*)
            total=$(echo "$line" | sed -n 's/.* \([0-9][0-9]*\) newly installed.*/\1/p')
            echo "    $line"
            ;;
        Get:[0-9]*) got=$((got + 1)) && tick "$got" downloaded ;;
        "Unpacking "*) unpacked=$((unpacked + 1)) && tick "$unpacked" unpacked ;;
        "Setting up "*) set=$((set + 1)) && tick "$set" "set up" ;;
        E:* | W:*) echo "    $line" ;;
        esac
    done
}

# Installs the Debian packages that are not installed yet; nothing when all are.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
        {
            echo "Missing Debian packages: ${missing[*]}"
            if command -v sudo >/dev/null 2>&1; then
                echo "Installing them needs root; sudo asks for a password, which this script does not answer. Run:"
                echo "    sudo apt-get update && sudo apt-get install -y ${missing[*]}"
            else
                echo "Installing them needs root, and sudo is not installed. As root, run:"
                echo "    apt-get update && apt-get install -y ${missing[*]}"
            fi
            echo "then run this script again."
        } >&2
        exit 1
    fi
    step "Installing ${#missing[@]} Debian packages: ${missing[*]}"
    echo "    updating the package lists"
    # A fresh machine's own apt jobs may hold the lock for a while.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q -o DPkg::Lock::Timeout=300 2>&1 | sed -n '/^[EW]:/p'
    local lean=() full=()
    for pkg in "${missing[@]}"; do
        if [[ " ${NO_RECOMMENDS_PACKAGES[*]} " == *" $pkg "* ]]; then
            lean+=("$pkg")
        else
            full+=("$pkg")
        fi
    done
    [ ${#full[@]} -eq 0 ] || apt_install "${full[@]}"
    [ ${#lean[@]} -eq 0 ] || apt_install --no-install-recommends "${lean[@]}"
}

apt_install() {
    # pipefail: apt-get's own status decides, not the filter's.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=300 \
        "$@" 2>&1 | sed '/^debconf: delaying package configuration/d' | apt_progress
}

# What the suite builds and runs with: the packages above, then those of the
# dialog kinds that only some releases carry and the platform themes each Qt
# gets there, e.g. plasma5-integration on 13 (tests/desktop/kinds.py, which
# needs the python3 installed with the first ones).
ensure_test_packages() {
    local extra=()
    ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "$@"
    mapfile -t extra < <(/usr/bin/python3 "$ROOT/tests/desktop/kinds.py" --packages)
    ensure_packages "${extra[@]}"
}

# configure_and_build BUILD_DIR QT_MAJOR [extra cmake arguments...]
# Prints the build's own progress lines and any warning, not the commands.
configure_and_build() {
    local dir=$1 major=$2
    shift 2
    step "Configuring $dir (Qt $major)"
    mkdir -p "$dir"
    cmake -S "$ROOT" -B "$dir" -DFDT_QT_MAJOR="$major" "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log" >&2
        return 1
    }
    step "Building $dir"
    cmake --build "$dir" --parallel "$(nproc)"
}

# A private runtime directory when the session has none, as a desktop
# session would give; removed when the script ends.
ensure_runtime_dir() {
    if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
        XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/fdt-runtime.XXXXXX")
        chmod 0700 "$XDG_RUNTIME_DIR"
        export XDG_RUNTIME_DIR
        trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    fi
}

# with_progress FILE COMMAND...: runs the command with FDT_PROGRESS=FILE,
# where the dialog tests write what they observe as they go, and shows that
# file's newest line every 10 s while it grows, or "still: …" when it has
# not for 20 s: no silence of more than 20 s from a dialog test, however
# slow its dialog. The command runs in the foreground (Ctrl-C reaches it);
# the watcher ends with it, or with this shell.
with_progress() {
    local file=$1 watcher rc=0
    shift
    : >"$file"
    show_progress "$file" "$BASHPID" &
    watcher=$!
    FDT_PROGRESS=$file "$@" || rc=$?
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    return $rc
}

# show_progress FILE OWNER: with_progress's watcher, while process OWNER lives.
show_progress() {
    local file=$1 owner=$2 last='' seen='' changed=$SECONDS shown=$SECONDS line
    while kill -0 "$owner" 2>/dev/null; do
        sleep 2
        line=$(tail -n 1 "$file" 2>/dev/null || true)
        [ "$line" = "$seen" ] || seen=$line changed=$SECONDS
        if [ -n "$line" ] && [ "$line" != "$last" ] && [ $((SECONDS - shown)) -ge 10 ]; then
            printf '    %s\n' "$line"
            last=$line shown=$SECONDS
        elif [ -n "$line" ] && [ $((SECONDS - shown)) -ge 20 ]; then
            printf '    still: %s (%d s on it)\n' "$line" $((SECONDS - changed))
            shown=$SECONDS
        fi
    done
}
