#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the tree's .clang-format asks for.
# The formatter is pinned: Debian 12's clang-format-14 (scripts/deps.sh installs it), because
# other versions lay out the same style differently. Where the release offers no such package
# (Debian 13), the check says so once and passes.
#
#   scripts/check-format.sh          check, print each file that differs and the first changes
#   scripts/check-format.sh --fix    rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  # Debian 13 has no clang-format-14, and a newer one would report layout changes the pinned one
  # does not make: there the check is left to the Debian 12 runs, which check the same tree.
  if [ "${1:-}" != --fix ] && ! apt-cache show "$formatter" >/dev/null 2>&1; then
    echo "check-format: skipped: this release offers no $formatter (the layout is checked on Debian 12)" >&2
    exit 0
  fi
  echo "check-format: $formatter is missing (scripts/deps.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.hpp.in' ':!:node_modules')

if [ "${1:-}" = --fix ]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi

# One run for the whole tree; file by file only to report what differs.
if "$formatter" --style=file --dry-run -Werror "${files[@]}" 2>/dev/null; then exit 0; fi
differ=0
for file in "${files[@]}"; do
  if ! "$formatter" --style=file --dry-run -Werror "$file" 2>/dev/null; then
    differ=$((differ + 1))
    echo "check-format: $file differs from .clang-format:" >&2
    "$formatter" --style=file "$file" | diff -u "$file" - | sed -n '3,12p' >&2 || true
  fi
done
if [ "$differ" -gt 0 ]; then
  echo "check-format: $differ file(s) differ; scripts/check-format.sh --fix rewrites them" >&2
  exit 1
fi
