#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz and runs each one.
#
#   fuzz/run.sh          short run: 20000 executions per target, fixed seed (the test command's)
#   fuzz/run.sh --long   10 million executions per target, random seed, growing work corpus
#   fuzz/run.sh --build-only      builds the targets, runs nothing (the tree's build step does)
#   fuzz/run.sh --no-build [--long]  runs the targets as last built (the fuzz_short test does)
#
# A finding stops the run with a non-zero status; the input that caused it is kept in
# build/fuzz/artifacts/<target>/ (replay: build/fuzz/<target>_fuzzer <that file>).
# QUARN_FUZZ_CXX picks the compiler; otherwise the newest clang++-NN from 16 on is used.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

mode=short
build_step=yes
run_step=yes
for arg in "$@"; do
  case "$arg" in
    --long) mode=long ;;
    --build-only) run_step=no ;;
    --no-build) build_step=no ;;
    *) echo "usage: fuzz/run.sh [--build-only | --no-build] [--long]" >&2; exit 2 ;;
  esac
done
if [ "$build_step$run_step" = nono ]; then
  echo "usage: fuzz/run.sh [--build-only | --no-build] [--long]" >&2
  exit 2
fi

find_compiler() {
  if [ -n "${QUARN_FUZZ_CXX:-}" ]; then echo "$QUARN_FUZZ_CXX"; return; fi
  local version
  for version in 20 19 18 17 16; do
    if command -v "clang++-$version" >/dev/null 2>&1; then echo "clang++-$version"; return; fi
  done
  echo "fuzz/run.sh: no clang++ 16 or later found (Debian: clang-16 libclang-rt-16-dev)" >&2
  exit 1
}
compiler=$(find_compiler)
mkdir -p "$build"
# Symbolised stacks in findings: the compiler's own symbolizer, else any LLVM one installed.
for symbolizer in "$(dirname "$(readlink -f "$(command -v "$compiler")")")/llvm-symbolizer" \
    "$(command -v llvm-symbolizer || true)" /usr/lib/llvm-*/bin/llvm-symbolizer; do
  if [ -x "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
    break
  fi
done

if [ "$build_step" = yes ]; then
  cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE= \
    -DCMAKE_CXX_FLAGS="-O1 -g" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" -j"${QUARN_FUZZ_JOBS:-2}" >"$build/build.log" 2>&1 ||
    { cat "$build/build.log" >&2; exit 1; }
fi
[ "$run_step" = yes ] || exit 0
for target in descriptor response; do
  if [ ! -x "$build/${target}_fuzzer" ]; then
    echo "fuzz/run.sh: $build/${target}_fuzzer is not built (fuzz/run.sh --build-only)" >&2
    exit 1
  fi
done

if [ "$mode" = short ]; then
  runs=20000
  seed=1
else
  runs=10000000
  seed=0  # libFuzzer picks one and prints it
fi

# Longest input per target: a descriptor is never read past 8192 bytes; an answer is cut
# after 65537, and the 65537th byte decides "too large".
declare -A max_len=([descriptor]=8192 [response]=65537)

# Runs one target; prints its summary, or the finding and a non-zero status.
run_target() {
  local target=$1
  local work=$build/work-$mode/$target
  local artifacts=$build/artifacts/$target
  # The short run starts from the committed seeds alone every time, so it is repeatable.
  if [ "$mode" = short ]; then rm -rf "$work"; fi
  mkdir -p "$work" "$artifacts"
  local log=$build/$target-$mode.log
  if "$build/${target}_fuzzer" -runs="$runs" -seed="$seed" -max_len="${max_len[$target]}" \
      -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -dict="$root/fuzz/dictionaries/$target.dict" -artifact_prefix="$artifacts/" \
      "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    local executed speed corpus
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    corpus=$(find "$work" -type f | wc -l)
    echo "$target: $executed executions, $speed per second, no finding (work corpus: $corpus inputs)"
  else
    echo "$target: FINDING (log: $log, inputs: $artifacts/)" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

status=0
if [ "$mode" = short ]; then
  for target in descriptor response; do run_target "$target" || status=1; done
else
  # The long run keeps one core busy per target, side by side.
  pids=()
  for target in descriptor response; do
    run_target "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
fi
exit $status
