#!/usr/bin/env bash
# Checks that no layer includes a higher one and that the C++ follows .clang-format, builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then runs
# the concurrency tests, the shell core's, the app's and the shell contract's on the fake backend
# again under ThreadSanitizer. Run without root, the tests that act as another user skip: the
# summary names them, and under CI (CI set) such a skip fails the run.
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
cmake --build --preset tsan -j"$(nproc)" --target quarn_concurrency_tests quarn_agent_tests \
  quarn_shell_core_tests quarn_app_tests gui_contract_test
# A report ends the process that made it, a forked child's too, so its test fails.
export TSAN_OPTIONS=halt_on_error=1
ctest --preset tsan \
  -R '^(ConcurrentExchanges\.|Exchange\.OverlappingCallsEachGetTheirOwnAnswer$|Launched\.PipeIsClosedOnceWhateverCallsIt$)'
# The shell core's tests with the contract's fake cases (the GTK cases are not built here), and
# the app's on the fake backend.
ctest --test-dir build/tsan/tests/shell -L unit -j"$(nproc)" --output-on-failure
ctest --test-dir build/tsan/tests/app -L unit -j"$(nproc)" --output-on-failure
