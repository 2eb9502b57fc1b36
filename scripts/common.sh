# Shared by the scripts in this folder; source it, do not run it.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running the harness needs, for both Qt versions.
BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qtbase5-dev fonts-dejavu-core)

# What the tests need beyond that: the stand-in portal on a private bus, the
# portal and GTK platform themes, and a real X server driven as a user would.
TEST_PACKAGES=(dbus python3-dbus python3-gi python3-dbusmock
    qt6-xdgdesktopportal-platformtheme qt5-xdgdesktopportal-platformtheme
    qt6-gtk-platformtheme qt5-gtk-platformtheme
    xvfb xauth xdotool xclip x11-utils)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages that are not installed yet; nothing when all are.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        "${missing[@]}" >/dev/null
}

# configure_and_build BUILD_DIR QT_MAJOR [extra cmake arguments...]
configure_and_build() {
    local dir=$1 major=$2
    shift 2
    cmake -S "$ROOT" -B "$dir" -DFDT_QT_MAJOR="$major" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
