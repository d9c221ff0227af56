#!/usr/bin/env bash
# Builds the application, stages the installed layout with the development agent, and starts it.
# With a display (DISPLAY or WAYLAND_DISPLAY) it opens there. Without one it starts a virtual
# desktop (Xvfb, a session bus, a small tray host), waits for the app's first verified view (the
# tray's status line, the page's headline, the window painted; scripts/first-view.py), saves a
# screenshot, prints the tray menu, and keeps running until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/deps.sh run
cmake --preset release -DQUARN_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j"$(nproc)"
stage=$top/build/release/stage
rm -rf "$stage"
cmake --install build/release --prefix "$stage" >/dev/null
app=$stage/bin/quarn-control
echo "Staged: $stage"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi

if [ -z "${QUARN_VIRTUAL_DESKTOP:-}" ]; then
  # Re-enter on a private session bus, so the tray host and the app share it, with a runtime
  # folder of its own set before that bus starts: the accessibility bus it starts on demand puts
  # its socket there (without one, at ~/.cache/at-spi/bus, shared by every session of the user).
  export QUARN_VIRTUAL_DESKTOP=1
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quarn-run-XXXXXX")
  export XDG_RUNTIME_DIR
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$XDG_RUNTIME_DIR"
  exit "$status"
fi

out=$top/build/release/desktop
mkdir -p "$out"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$out/display" 2>"$out/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$out/display")"
unset WAYLAND_DISPLAY NO_AT_BRIDGE  # the first view is read over the accessibility bus
openbox >/dev/null 2>&1 &
pids+=($!)
/usr/bin/python3 tests/support/tray_host.py >"$out/tray-host.log" 2>&1 &
pids+=($!)
sleep 0.5

"$app" &
app_pid=$!
pids+=($app_pid)
# The first view a person gets: the tray's first verified status line, the page's headline and
# the window painted, with a deadline; a screenshot in any case.
view=0
/usr/bin/python3 scripts/first-view.py --pid "$app_pid" --screenshot "$out/screen.png" \
  --seconds "${QUARN_FIRST_VIEW_SECONDS:-60}" || view=$?
if [ "$view" -eq 3 ]; then
  status=0
  wait "$app_pid" || status=$?
  echo "The app ended (status $status) before it showed its first view." >&2
  exit $((status ? status : 1))
fi
echo "Virtual display $DISPLAY; screenshot: $out/screen.png"
if [ "$view" -ne 0 ]; then
  echo "Logs: $out (the app's output is above)" >&2
  exit 1
fi
echo "Tray menu:"
/usr/bin/python3 scripts/tray-menu.py | sed 's/^/  /'
echo "Running; press Ctrl+C to stop (the app keeps running until the agent confirms access is paused)."
wait "$app_pid"
