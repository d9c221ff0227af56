#!/usr/bin/env bash
# Installs the Debian packages this project builds, runs and tests with.
# Idempotent: does nothing when every package is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache
  nlohmann-json3-dev libbrotli-dev libssl-dev googletest libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nodejs npm
  xvfb xauth dbus dbus-x11 x11-utils xdotool openbox imagemagick
  chromium
  python3-gi gir1.2-atspi-2.0 at-spi2-core
  clang-16 libclang-rt-16-dev
  clang-format-14  # the pinned formatter scripts/check-format.sh runs
  curl fonts-dejavu-core
  sway waybar grim xfce4-panel wmctrl  # desktop lanes: a real compositor and real tray hosts
  mako-notifier xfce4-notifyd  # desktop lanes: real notification daemons
  lintian desktop-file-utils appstream  # checking the Debian package as a distribution would
)

missing=()
for p in "${packages[@]}"; do
  # nodejs may come from another Debian-format repository that already provides npm.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
