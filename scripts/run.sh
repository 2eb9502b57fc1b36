#!/usr/bin/env bash
# Builds the harness when needed and starts it; arguments go to the toolkit
# (for example: scripts/run.sh -style fusion).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # Make the advice below work as the very next command.
    ensure_packages "${HEADLESS_PACKAGES[@]}"
    echo "run.sh: a graphical session is needed (neither DISPLAY nor WAYLAND_DISPLAY is set); to try it headless: xvfb-run -a $0" >&2
    exit 1
fi

ensure_packages "${BUILD_PACKAGES[@]}"
configure_and_build "$ROOT/build" "${FDT_QT_MAJOR:-6}" -DFDT_BUILD_TESTS=OFF
ensure_runtime_dir
step "Starting $ROOT/build/file-dialog-test"
status=0
"$ROOT/build/file-dialog-test" "$@" || status=$?
exit "$status"
