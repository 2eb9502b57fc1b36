#!/usr/bin/env bash
# Builds the harness when needed and starts it; arguments go to the toolkit
# (for example: scripts/run.sh -style fusion).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: a graphical session is needed (neither DISPLAY nor WAYLAND_DISPLAY is set); to try it headless: xvfb-run -a scripts/run.sh" >&2
    exit 1
fi

ensure_packages "${BUILD_PACKAGES[@]}"
configure_and_build "$ROOT/build" "${FDT_QT_MAJOR:-6}" -DFDT_BUILD_TESTS=OFF >/dev/null
exec "$ROOT/build/file-dialog-test" "$@"
