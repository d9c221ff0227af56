#!/usr/bin/env bash
# Runs a command on a private virtual desktop and exits with the command's status.
#
#   with-desktop.sh COMMAND [ARGS...]
#
# The desktop: its own Xvfb display (DISPLAY), its own session bus (dbus-run-session), and a
# fresh private folder for HOME, XDG_RUNTIME_DIR (mode 0700) and the XDG config, cache, data and
# state folders, so nothing is read from or left in the caller's. All of it goes when the
# command ends.
#   QUARN_WM=openbox   also runs openbox as the window manager
#   QUARN_TRAY=1       also runs tests/support/tray_host.py (a StatusNotifierWatcher with a
#                      registered host); QUARN_TRAY=watcher runs the watcher without a host
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" = "--inside-session" ]; then
  # Second stage, on the private session bus.
  shift
  pids=()
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  }
  trap cleanup EXIT

  if [ "${QUARN_WM:-}" = openbox ]; then
    openbox --sm-disable >"$QUARN_DESKTOP_DIR/openbox.log" 2>&1 &
    pids+=($!)
    # Managing once the root window names a supporting window manager.
    for _ in $(seq 200); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.05
    done
  fi

  case "${QUARN_TRAY:-}" in
    "" | 0) ;;
    *)
      tray_args=()
      [ "$QUARN_TRAY" = watcher ] && tray_args+=(--no-host)
      ready=$QUARN_DESKTOP_DIR/tray-ready
      /usr/bin/python3 "$here/tray_host.py" --ready-file "$ready" "${tray_args[@]}" \
        >"$QUARN_DESKTOP_DIR/tray-host.log" 2>&1 &
      pids+=($!)
      for _ in $(seq 200); do [ -e "$ready" ] && break; sleep 0.05; done
      if [ ! -e "$ready" ]; then
        echo "with-desktop: the tray host did not start" >&2
        cat "$QUARN_DESKTOP_DIR/tray-host.log" >&2 || true
        exit 125
      fi
      ;;
  esac

  status=0
  "$@" || status=$?
  exit "$status"
fi

if [ $# -eq 0 ]; then
  echo "usage: with-desktop.sh COMMAND [ARGS...]" >&2
  exit 2
fi

desktop=$(mktemp -d "${TMPDIR:-/tmp}/quarn-desktop.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$desktop"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$desktop/display" \
  2>"$desktop/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$desktop/display" ] && break; sleep 0.05; done
if [ ! -s "$desktop/display" ]; then
  echo "with-desktop: Xvfb did not start" >&2
  cat "$desktop/xvfb.log" >&2 || true
  exit 125
fi

export DISPLAY=":$(head -n1 "$desktop/display")"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
mkdir -m 0700 "$desktop/home" "$desktop/runtime"
export HOME=$desktop/home
export XDG_RUNTIME_DIR=$desktop/runtime
export XDG_CONFIG_HOME=$HOME/.config
export XDG_CACHE_HOME=$HOME/.cache
export XDG_DATA_HOME=$HOME/.local/share
export XDG_STATE_HOME=$HOME/.local/state
export QUARN_DESKTOP_DIR=$desktop

status=0
dbus-run-session --config-file="$here/session-bus.conf" -- "$0" --inside-session "$@" || status=$?
exit "$status"
