#!/usr/bin/env bash
# Regenerates the pictures of real desktops while an administrator is at work, from the desktop
# lanes' own screenshots: docs/pictures/tray-attention.png, the tray of sway's swaybar (headless),
# docs/pictures/notification.png, the notification as xfce4-notifyd shows it on X11, and
# docs/pictures/tray-plasma.png, the icon in Plasma's System Tray (X11). The lanes
# crop each tray host's corner and the notice from the screen into their artifacts folders, and
# this copies three. Builds the test preset and its staged install as ctest does; needs root or a
# user that can run sway (see tests/desktops/run.py). Commit the pictures it changes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -R "e2e\.stage|desktop\.(sway|xfce|kde)$" --output-on-failure
artifacts=build/test/tests/desktops/desktop-artifacts
mkdir -p docs/pictures
cp "$artifacts/sway/tray/attention-swaybar.png" docs/pictures/tray-attention.png
cp "$artifacts/xfce/tray/notice-xfce4-notifyd.png" docs/pictures/notification.png
cp "$artifacts/kde/tray/paused-plasmashell.png" docs/pictures/tray-plasma.png
ls -l docs/pictures/tray-attention.png docs/pictures/notification.png docs/pictures/tray-plasma.png
