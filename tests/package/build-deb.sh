#!/usr/bin/env bash
# Builds the Debian package from SOURCE_DIR in BUILD_DIR as a release is built: the release
# preset's settings (Debian's build flags), SOURCE_DATE_EPOCH from the last commit, then
# `cpack -G DEB`. Prints the package's path; the logs stay in BUILD_DIR.
#
#   build-deb.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]
#
# QUARN_PACKAGE_JOBS  parallel compile jobs (default: every core)
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: build-deb.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]" >&2; exit 2; }
# As dpkg-buildpackage does: the builder's umask reaches neither the files nor the archive.
umask 022
source_dir=$(realpath "$1")
build=$2
shift 2
mkdir -p "$build"
build=$(realpath "$build")
# The last commit's time, unless the caller gives one (a copy of the tree without its history).
: "${SOURCE_DATE_EPOCH:=$(git -C "$source_dir" log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_TESTS=OFF \
  -DQUARN_BUILD_BENCH=OFF -DQUARN_DEBIAN_BUILD_FLAGS=ON "$@" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; echo "build-deb: configure failed" >&2; exit 1; }
cmake --build "$build" -j"${QUARN_PACKAGE_JOBS:-$(nproc)}" >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log" >&2; echo "build-deb: build failed" >&2; exit 1; }
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) ||
  { cat "$build/cpack.log" >&2; echo "build-deb: cpack failed" >&2; exit 1; }
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "build-deb: cpack made ${#debs[@]} packages" >&2; exit 1; }
echo "${debs[0]}"
