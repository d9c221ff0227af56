#!/usr/bin/env bash
# Regenerates the pictures of real desktops while an administrator is at work, from the desktop
# lanes' own screenshots: docs/pictures/tray-attention.png, the tray of sway's swaybar (headless),
# docs/pictures/notification.png, the notification as xfce4-notifyd shows it on X11, and
# docs/pictures/tray-gnome.png, the icon in GNOME Shell's top bar (the AppIndicator extension),
# and docs/pictures/tray-plasma.png, the icon in Plasma's System Tray (X11). The lanes crop each
# tray host's corner and the notice from the screen into their artifacts folders, and this copies
# three and crops the top bar's right end from the GNOME lane's first screenshot. Builds the test
# preset and its staged install as ctest does; needs root or a
# user that can run sway (see tests/desktops/run.py). Commit the pictures it changes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -R "e2e\.stage|desktop\.(sway|xfce|gnome|kde)$" --output-on-failure
artifacts=build/test/tests/desktops/desktop-artifacts
mkdir -p docs/pictures
cp "$artifacts/sway/tray/attention-swaybar.png" docs/pictures/tray-attention.png
cp "$artifacts/xfce/tray/notice-xfce4-notifyd.png" docs/pictures/notification.png
/usr/bin/convert "$artifacts/gnome/01-started.png" -crop 400x32+880+0 +repage -filter point \
  -resize 200% docs/pictures/tray-gnome.png
cp "$artifacts/kde/tray/paused-plasmashell.png" docs/pictures/tray-plasma.png
ls -l docs/pictures/tray-attention.png docs/pictures/notification.png docs/pictures/tray-gnome.png \
  docs/pictures/tray-plasma.png
