#!/usr/bin/env bash
# Writes the pictures under docs/images/: the harness under Xvfb, GTK theme.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_test_packages x11-apps netpbm
configure_and_build "$ROOT/build" "${FDT_QT_MAJOR:-6}" -DFDT_BUILD_TESTS=OFF >/dev/null
/usr/bin/python3 "$ROOT/scripts/screenshots.py" "$ROOT/build/file-dialog-test" "$ROOT/docs/images"
