#!/usr/bin/env bash
# Where the agent's runtime link leads, and where the autostart entry goes, for each kind of
# installation: the package's (prefix /usr under DESTDIR) and any other prefix. Each tree is also
# copied deeper, as a person might move a staged tree, and the link followed from there.
#
#   runtime_link.sh BUILD_DIR WORK_DIR
#
# Exits non-zero, with a line that says what failed, at the first check that fails.
set -euo pipefail

fail() {
  echo "runtime link: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: runtime_link.sh BUILD_DIR WORK_DIR"
build=$1
work=$2
node=$(sed -n 's/^QUARN_NODE_PATH:FILEPATH=//p' "$build/CMakeCache.txt")
[ -n "$node" ] || fail "the build names no node runtime"
link=lib/quarn-control/agent/node
autostart=etc/xdg/autostart/quarn-control.desktop
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# Any prefix but /usr: the link names the runtime itself, wherever the tree goes.
prefix=$work/staged/opt/quarn
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(readlink "$prefix/$link")" = "$node" ] || fail "a staged tree links $(readlink "$prefix/$link"), not $node"
mkdir -p "$work/moved/a/b/c"
cp -a "$prefix" "$work/moved/a/b/c/"
moved=$work/moved/a/b/c/quarn
[ "$(realpath -m "$moved/$link")" = "$(realpath -m "$node")" ] ||
  fail "a staged tree copied deeper runs $(realpath -m "$moved/$link")"
[ -f "$prefix/$autostart" ] || fail "a staged tree has no $autostart"
echo "runtime link: a staged tree links $node, also when copied deeper"

# The package's installation: relative within /usr, as Debian wants; copied anywhere, the link
# stays inside the copy (its own usr/bin), never in a folder above it.
package=$work/package
DESTDIR=$package cmake --install "$build" --prefix /usr >/dev/null
[ "$(readlink "$package/usr/$link")" = "../../../bin/node" ] ||
  fail "the package's tree links $(readlink "$package/usr/$link")"
mkdir -p "$work/unpacked/x/y"
cp -a "$package" "$work/unpacked/x/y/"
unpacked=$work/unpacked/x/y/package
[ "$(realpath -m "$unpacked/usr/$link")" = "$unpacked/usr/bin/node" ] ||
  fail "the package's tree copied elsewhere leads out of it: $(realpath -m "$unpacked/usr/$link")"
[ -f "$package/$autostart" ] || fail "the package's tree has no /$autostart"
[ ! -e "$package/usr/$autostart" ] || fail "the package's tree has its autostart entry below /usr"
echo "runtime link: the package's tree links ../../../bin/node and keeps it inside the tree"
