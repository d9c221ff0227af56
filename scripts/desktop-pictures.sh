#!/usr/bin/env bash
# Regenerates docs/pictures/tray-attention.png, the tray of a real desktop (sway with waybar,
# headless) while an administrator is at work, from the desktop lane's own screenshot: the lane
# crops the tray host's corner of the screen into its artifacts folder, and this copies the crop.
# Builds the test preset and its staged install as ctest does; needs root or a user that can run
# sway (see tests/desktops/run.py). Commit the picture it changes.
set -euo pipefail
cd "$(dirname "$0")/.."
lane=${QUARN_PICTURE_LANE:-sway}
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -R "e2e\.stage|desktop\.${lane}\$" --output-on-failure
crops=build/test/tests/desktops/desktop-artifacts/${lane}/tray
mkdir -p docs/pictures
cp "$crops/attention.png" docs/pictures/tray-attention.png
ls -l docs/pictures/tray-attention.png
