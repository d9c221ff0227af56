#!/usr/bin/env bash
# Installs the Debian packages this project needs, by purpose:
#
#   scripts/deps.sh run        what scripts/run.sh needs: the build tools and libraries, node for the
#                              development agent, the web engine's sandbox helpers, and the small
#                              virtual desktop it starts and reads when there is no display
#   scripts/deps.sh test       what building and running the tests needs beyond that (GoogleTest,
#                              chromium and npm for the page tests, AT-SPI, clang for the fuzz runs,
#                              the pinned formatter, the package checks)
#   scripts/deps.sh desktops   the real desktops the desktop lanes start (sway, xfce, GNOME, Plasma,
#                              an XEmbed tray, their notification daemons, a screen reader)
#   scripts/deps.sh            all three (what scripts/test.sh installs)
#   scripts/deps.sh --list [GROUP...]   print the package names instead of installing them
#
# The names follow the running Debian release (/etc/os-release): Debian 12 (bookworm) and
# Debian 13 (trixie) are tried. Idempotent: does nothing when every package is present.
set -euo pipefail

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(run test desktops)

codename=
if [ -r /etc/os-release ]; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
fi
# The names that differ between releases. Debian 13 dropped clang 16 and the formatter the tree
# is laid out with (clang-format-14); scripts/check-format.sh skips the layout check where that
# formatter is missing, so no other version is installed for it.
case "$codename" in
  bookworm)
    clang=(clang-16 libclang-rt-16-dev)
    formatter=(clang-format-14)
    ;;
  *)
    # trixie, and the best guess for a newer release
    [ "$codename" = trixie ] || echo "deps.sh: '${codename:-unknown}' is not a tried release; using Debian 13's names" >&2
    clang=(clang-19 libclang-rt-19-dev)
    formatter=()
    ;;
esac

packages=()
for group in "${groups[@]}"; do
  case "$group" in
    run)
      packages+=(
        build-essential cmake ninja-build pkg-config ccache
        nlohmann-json3-dev libbrotli-dev libssl-dev
        libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
        nodejs                        # the development agent's runtime
        bubblewrap xdg-dbus-proxy     # the web engine's sandbox
        fonts-dejavu-core
        # the virtual desktop: its tray host, and how the run command reads the window and the tray
        # (AT-SPI, xdotool) and takes its screenshot
        xvfb dbus openbox python3-gi gir1.2-atspi-2.0 at-spi2-core xdotool imagemagick
      )
      ;;
    test)
      packages+=(
        git googletest libgtest-dev libgmock-dev
        npm chromium                  # the page tests (playwright-core drives Debian's chromium)
        xauth dbus-x11 x11-utils
        "${clang[@]}"                 # the fuzz runs (libFuzzer)
        "${formatter[@]}"             # the pinned formatter scripts/check-format.sh runs
        curl
        iproute2 util-linux           # private network namespaces for the tests of what users share
        lintian desktop-file-utils appstream  # checking the Debian package as a distribution would
        gnome-settings-daemon dconf-gsettings-backend libglib2.0-bin  # GNOME's text size on X11
        diffoscope-minimal                    # what differs when two builds of the package differ
        apt-utils unattended-upgrades         # the package's upgrades as a fleet runs them
      )
      ;;
    desktops)
      packages+=(
        sway waybar grim wmctrl xfce4-panel          # real compositors and tray hosts
        mako-notifier xfce4-notifyd                  # real notification daemons
        gnome-shell gnome-shell-extension-appindicator gjs
        plasma-workspace plasma-desktop kwin-x11
        trayer                                       # an XEmbed-only tray
        dex                                          # starts a session's autostart entries
        orca speech-dispatcher python3-speechd       # a real screen reader, speech to a file
      )
      ;;
    *)
      echo "deps.sh: unknown group '$group' (run, test, desktops)" >&2
      exit 2
      ;;
  esac
done

if [ "$list" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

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
# unattended-upgrades is here to try the package's upgrades, not to upgrade this machine.
if printf '%s\n' "${missing[@]}" | grep -qx unattended-upgrades; then
  echo 'unattended-upgrades unattended-upgrades/enable_auto_updates boolean false' |
    "${sudo[@]}" debconf-set-selections
fi
"${sudo[@]}" apt-get update -qq
# apt's own summary (how many packages, how much to download) is shown; the rest only on failure.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
grep -E '^([0-9]+ upgraded|Need to get|After this operation)' "$log" >&2 || true
