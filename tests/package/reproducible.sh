#!/usr/bin/env bash
# Builds the Debian package twice from copies of this tree in two folders (of different names and
# depths, the second also with its build folder outside the copy, files of other times and
# another umask), with SOURCE_DATE_EPOCH from the last commit; the first compiles through ccache
# when there is one (whose objects may come from any other checkout), the second without. The
# two packages must be the same bytes; when they are not, diffoscope says where they differ.
#
#   reproducible.sh SOURCE_DIR WORK_DIR
set -euo pipefail

fail() {
  echo "reproducible: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: reproducible.sh SOURCE_DIR WORK_DIR"
source_dir=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# The tree as git sees it (tracked and new files, nothing ignored).
copy() {
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z -co --exclude-standard | xargs -0 -I{} sh -c '[ -e "$1" ] && printf "%s\0" "$1"' sh {}) |
    (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$1"
}
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
first=$work/a/quarn
second=$work/second-build/deeper/quarn-control
copy "$first"
copy "$second"
# Other times on every file of the second copy.
find "$second" -exec touch -h -d '2001-02-03 04:05:06' {} +

deb_one=$(umask 022 && "$source_dir/tests/package/build-deb.sh" "$first" "$first/build") ||
  fail "the first build failed"
deb_two=$(umask 002 && CCACHE_DISABLE=1 "$source_dir/tests/package/build-deb.sh" "$second" "$work/second-build/out") ||
  fail "the second build failed"

if ! cmp -s "$deb_one" "$deb_two"; then
  echo "reproducible: the two packages differ ($(stat -c %s "$deb_one") and $(stat -c %s "$deb_two") bytes):" >&2
  if command -v diffoscope >/dev/null; then
    diffoscope --text - --max-report-size 200000 "$deb_one" "$deb_two" >&2 || true
  else
    cmp "$deb_one" "$deb_two" >&2 || true
  fi
  exit 1
fi
echo "reproducible: both builds gave $(basename "$deb_one"), $(stat -c %s "$deb_one") bytes, sha256 $(sha256sum "$deb_one" | cut -d ' ' -f 1)"
