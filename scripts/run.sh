#!/usr/bin/env bash
# Builds the application, stages the installed layout with the development agent, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"
if [ ! -f src/main.cpp ]; then
  echo "Built the agent client library and quarnctl; the desktop application is not written yet." >&2
  exit 0
fi
