#!/usr/bin/env bash
# Regenerates docs/pictures/tray-attention.png, the tray of a real desktop (sway's swaybar,
# headless) while an administrator is at work, from the desktop lane's own screenshot: the lane
# crops each tray host's corner of the screen into its artifacts folder, and this copies one.
# Builds the test preset and its staged install as ctest does; needs root or a user that can run
# sway (see tests/desktops/run.py). Commit the picture it changes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -R "e2e\.stage|desktop\.sway$" --output-on-failure
crops=build/test/tests/desktops/desktop-artifacts/sway/tray
mkdir -p docs/pictures
cp "$crops/attention-swaybar.png" docs/pictures/tray-attention.png
ls -l docs/pictures/tray-attention.png
