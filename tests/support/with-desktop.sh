#!/usr/bin/env bash
# Runs a command on a private virtual desktop and exits with the command's status.
#
#   with-desktop.sh COMMAND [ARGS...]
#
# The desktop: its own Xvfb display (DISPLAY), its own session bus (dbus-run-session), and a
# fresh private folder for HOME, XDG_RUNTIME_DIR (mode 0700) and the XDG config, cache, data and
# state folders, so nothing is read from or left in the caller's. All of it goes when the
# command ends.
#
# One desktop for several commands, one after another (a test binary's tests, each in its own
# process), saves starting a display and a bus for each:
#   with-desktop.sh --start DIR                  starts a desktop that stays, its state in DIR
#   with-desktop.sh --attach DIR COMMAND [ARGS...]  runs COMMAND on it, with fresh private
#                                                folders of its own (as above), gone when it ends
#   with-desktop.sh --stop DIR                   ends the desktop and removes DIR
# A desktop nobody stops ends by itself after QUARN_DESKTOP_LIFETIME seconds (default 3600).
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

# Points HOME and the XDG folders at fresh private folders under $1.
use_private_folders() {
  mkdir -m 0700 "$1/home" "$1/runtime"
  export HOME=$1/home
  export XDG_RUNTIME_DIR=$1/runtime
  export XDG_CONFIG_HOME=$HOME/.config
  export XDG_CACHE_HOME=$HOME/.cache
  export XDG_DATA_HOME=$HOME/.local/share
  export XDG_STATE_HOME=$HOME/.local/state
}

case "${1:-}" in
  --hold)
    # Last stage of --start, on the desktop: says how to reach it, then holds it until --stop.
    exec 3<>"$QUARN_DESKTOP_HANDLE/stop"
    for name in DISPLAY GDK_BACKEND DBUS_SESSION_BUS_ADDRESS QUARN_DESKTOP_DIR; do
      printf 'export %s=%q\n' "$name" "${!name}"
    done >"$QUARN_DESKTOP_HANDLE/env.new"
    mv "$QUARN_DESKTOP_HANDLE/env.new" "$QUARN_DESKTOP_HANDLE/env"
    read -r -t "${QUARN_DESKTOP_LIFETIME:-3600}" -u 3 _ || true
    exit 0
    ;;
  --start)
    handle=${2:?usage: with-desktop.sh --start DIR}
    "$0" --stop "$handle" || true  # one left by a run that was cut short
    mkdir -p "$handle"
    mkfifo "$handle/stop"
    # In a session of its own, so that it outlives this command and nothing waits on its output.
    QUARN_DESKTOP_HANDLE=$handle setsid "$0" --serve </dev/null >"$handle/desktop.log" 2>&1 &
    serve_pid=$!
    for _ in $(seq 400); do
      [ -s "$handle/env" ] && exit 0
      kill -0 "$serve_pid" 2>/dev/null || break
      sleep 0.05
    done
    echo "with-desktop: the desktop did not start" >&2
    cat "$handle/desktop.log" >&2 || true
    "$0" --stop "$handle" || true
    exit 125
    ;;
  --attach)
    handle=${2:?usage: with-desktop.sh --attach DIR COMMAND [ARGS...]}
    shift 2
    if [ ! -s "$handle/env" ] || [ $# -eq 0 ]; then
      echo "with-desktop: no desktop in $handle (with-desktop.sh --start $handle)" >&2
      exit 125
    fi
    # shellcheck source=/dev/null
    . "$handle/env"
    unset WAYLAND_DISPLAY
    run=$(mktemp -d "${TMPDIR:-/tmp}/quarn-desktop-run.XXXXXX")
    trap 'rm -rf "$run"' EXIT
    trap 'exit 130' INT TERM
    use_private_folders "$run"
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  --stop)
    handle=${2:?usage: with-desktop.sh --stop DIR}
    [ -d "$handle" ] || exit 0
    if [ ! -p "$handle/stop" ]; then rm -rf "$handle"; exit 0; fi  # no desktop was started
    # Opened for reading and writing, the pipe never blocks, whether or not a desktop reads it.
    exec 3<>"$handle/stop"
    echo stop >&3
    # The desktop removes the folder once its display and bus are gone.
    for _ in $(seq 200); do [ -d "$handle" ] || exit 0; sleep 0.05; done
    echo "with-desktop: the desktop in $handle did not end; removing what it left" >&2
    rm -rf "$handle"
    exit 1
    ;;
  --serve)
    # First stage of --start: the desktop below, holding itself instead of running a command.
    serving=$QUARN_DESKTOP_HANDLE
    set -- "$0" --hold
    ;;
esac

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
  if [ -n "${serving:-}" ]; then rm -rf "$serving"; fi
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
use_private_folders "$desktop"
export QUARN_DESKTOP_DIR=$desktop

status=0
dbus-run-session --config-file="$here/session-bus.conf" -- "$0" --inside-session "$@" || status=$?
exit "$status"
