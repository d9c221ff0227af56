#!/usr/bin/env bash
# Prints the commit of the previous package version: the last tree whose packaging/changelog had
# as its newest entry the second entry of SOURCE_DIR's changelog. Exits non-zero, with a line on
# standard error, when the history does not have it (a shallow clone).
#
#   previous-commit.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
changelog=$source_dir/packaging/changelog
before=$(grep -m 2 '^quarn-control (' "$changelog" | sed -n 2p)
[ -n "$before" ] || { echo "previous-commit: packaging/changelog names no previous version" >&2; exit 1; }
newer=HEAD
for c in $(git -C "$source_dir" log --format=%H -- packaging/changelog); do
  if [ "$(git -C "$source_dir" show "$c:packaging/changelog" | head -n 1)" = "$before" ]; then
    git -C "$source_dir" rev-parse "$newer^"
    exit 0
  fi
  newer=$c
done
echo "previous-commit: no commit in the history has '$before' as its newest entry" >&2
exit 1
