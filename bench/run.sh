#!/usr/bin/env bash
# Builds a release tree, runs every benchmark and prints one table:
#   benchmark | ours | baseline | ratio | goal | pass/fail
# Every figure is measured beside its baseline in this one run (interleaved repetitions,
# medians), so a busy machine slows both sides alike; only ratios are compared with goals.
#
#   bench/run.sh [--quick] [--soak MINUTES [--soak-clicks PER_SECOND]]
#     --quick   one short repetition of each, for a smoke
#     --soak    also keeps the app at rest for MINUTES and reports its processes' private
#               memory at start, peak and end; --soak-clicks also clicks the tray's pause that
#               often, sending many more status events through the same path (an accelerated rest)
# Build tree: build/bench (override with QUARN_BENCH_BUILD); details in build/bench/results.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
quick=()
exchange_rounds=3000
soak_minutes=
soak_clicks=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); exchange_rounds=100 ;;
    --soak) soak_minutes=$2; shift ;;
    --soak-clicks) soak_clicks=$2; shift ;;
    *) echo "usage: bench/run.sh [--quick] [--soak MINUTES [--soak-clicks PER_SECOND]]" >&2; exit 2 ;;
  esac
  shift
done

build=${QUARN_BENCH_BUILD:-$top/build/bench}
results=$build/results
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_TESTS=OFF \
  -DQUARN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" \
  -j"$(nproc)" >/dev/null
rm -rf "$build/stage" "$results"
mkdir -p "$results"
cmake --install "$build" --prefix "$build/stage" >/dev/null

lines=$results/lines.tsv
echo "exchange: $exchange_rounds interleaved rounds" >&2
"$build/bench/exchange_bench" --rounds "$exchange_rounds" | tee "$results/exchange.txt" \
  | grep -E '^(RESULT|INFO)' >"$lines"

echo "pause under floods from another user" >&2
node bench/flood_bench.js "${quick[@]}" --quarnctl "$build/stage/bin/quarnctl" --agent "$build/stage/lib/quarn-control/agent/dist/cli.js" 2>"$results/flood.err" | tee "$results/flood.txt" | grep -E '^(RESULT|INFO)' >>"$lines"

echo "start-up, footprint, idle: on a virtual desktop with a tray host" >&2
QUARN_TRAY=1 tests/support/with-desktop.sh /usr/bin/python3 bench/desktop_bench.py \
  "${quick[@]}" --app "$build/stage/bin/quarn-control" --bare "$build/bench/bare_window" \
  --probe "$build/bench/render_probe" --source "$top" --out "$results/desktop" \
  2>"$results/desktop.err" | tee "$results/desktop.txt" | grep -E '^(RESULT|INFO)' >>"$lines"

echo "idle against its floor: the app, the bare window and the idle floor side by side" >&2
QUARN_TRAY=1 tests/support/with-desktop.sh /usr/bin/python3 bench/idle_floor_bench.py \
  "${quick[@]}" --app "$build/stage/bin/quarn-control" --quarnctl "$build/stage/bin/quarnctl" \
  --bare "$build/bench/bare_window" --floor "$build/bench/idle_floor" --source "$top" \
  --out "$results/idle-floor" 2>"$results/idle-floor.err" | tee "$results/idle-floor.txt" \
  | grep -E '^(RESULT|INFO)' >>"$lines"

if [ -n "$soak_minutes" ]; then
  echo "soak: $soak_minutes min at rest, $soak_clicks tray pauses a second" >&2
  QUARN_TRAY=1 tests/support/with-desktop.sh /usr/bin/python3 bench/desktop_bench.py --only soak \
    --soak-minutes "$soak_minutes" --soak-clicks "$soak_clicks" \
    --app "$build/stage/bin/quarn-control" --bare "$build/bench/bare_window" \
    --probe "$build/bench/render_probe" --source "$top" --out "$results/desktop" \
    2>"$results/soak.err" | tee "$results/soak.txt" | grep -E '^(RESULT|INFO)' >>"$lines"
fi

# A goal "<= X" is checked against the ratio, or against "ours" where there is no ratio.
awk -F'\t' '
  function number(text) { sub(/^[^0-9.]*/, "", text); return text + 0 }
  BEGIN { fmt = "%-56s %-16s %-30s %-6s %-14s %s\n"
          printf fmt, "benchmark", "ours", "baseline", "ratio", "goal", "result" }
  {
    verdict = "-"
    if ($1 == "RESULT") {
      limit = number($6)
      value = ($5 == "-") ? number($3) : $5 + 0
      verdict = (value <= limit) ? "pass" : "FAIL"
    }
    printf fmt, $2, $3, $4, $5, $6, verdict
  }' "$lines" | tee "$results/table.txt"
echo "(details: $results)"
