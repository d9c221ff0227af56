#!/usr/bin/env bash
# Checks that no layer includes a higher one and that the C++ follows .clang-format, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, then runs the concurrency tests again under
# ThreadSanitizer. Run without root, the tests that act as another user skip: the summary names
# them, and under CI (CI set) such a skip fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run test desktops
# Seconds, before the long build: no layer of src/ includes a higher one.
scripts/check-layers.py
# Seconds too: every C++ file is laid out as .clang-format says (scripts/check-format.sh --fix).
scripts/check-format.sh
if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; fi
cmake --preset test
cmake --build --preset test -j"$(nproc)"
report=$PWD/build/test/ctest-report.xml
status=0
ctest --preset test -j"$(nproc)" --output-junit "$report" || status=$?
scripts/root-only-skips.py "$report" || status=1
if [ "$status" -ne 0 ]; then exit "$status"; fi

cmake --preset tsan
cmake --build --preset tsan --target quarn_concurrency_tests quarn_agent_tests -j"$(nproc)"
ctest --preset tsan \
  -R '^(ConcurrentExchanges\.|Exchange\.OverlappingCallsEachGetTheirOwnAnswer$|Launched\.PipeIsClosedOnceWhateverCallsIt$)'
