#!/usr/bin/env bash
# Builds the application, stages the installed layout with the development agent, and starts it.
# With a display (DISPLAY or WAYLAND_DISPLAY) it opens there. Without one it starts a virtual
# desktop (Xvfb, a session bus, a small tray host), saves a screenshot, prints the tray menu, and
# keeps running until interrupted.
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
  # Re-enter on a private session bus, so the tray host and the app share it.
  export QUARN_VIRTUAL_DESKTOP=1
  exec dbus-run-session -- "$0" "$@"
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
unset WAYLAND_DISPLAY
openbox >/dev/null 2>&1 &
pids+=($!)
/usr/bin/python3 tests/support/tray_host.py >"$out/tray-host.log" 2>&1 &
pids+=($!)
sleep 0.5

"$app" &
app_pid=$!
pids+=($app_pid)
# Wait for the window and the tray's first verified status line.
for _ in $(seq 100); do
  if /usr/bin/python3 scripts/tray-menu.py 2>/dev/null | grep -q '^Access: [a-z]'; then break; fi
  kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid"; exit $?; }
  sleep 0.1
done
# The web view paints a little after the tray is verified: wait until the screen shows more than
# a blank window.
for _ in $(seq 60); do
  /usr/bin/import -window root "$out/screen.png"
  [ "$(/usr/bin/convert "$out/screen.png" -format '%k' info:)" -gt 200 ] && break
  sleep 0.5
done
echo "Virtual display $DISPLAY; screenshot: $out/screen.png"
echo "Tray menu:"
/usr/bin/python3 scripts/tray-menu.py | sed 's/^/  /'
echo "Running; press Ctrl+C to stop (the app keeps running until the agent confirms access is paused)."
wait "$app_pid"
