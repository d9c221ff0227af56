#!/usr/bin/env bash
# Builds the Debian package as it ships (a release build of its own), checks it as a distribution
# would (lintian, desktop-file-validate, appstreamcli), extracts it and starts the app from there
# once, with its packaged agent, on a private virtual desktop.
#
#   check.sh SOURCE_DIR WORK_DIR WITH_DESKTOP
#
# WORK_DIR keeps the build between runs (with ccache, a rebuild is quick). Exits non-zero, with a
# line that says what failed, at the first check that fails.
set -euo pipefail

# Caps, not expectations: generous for two busy cores.
start_seconds=90  # exec to an agent that answers
exit_seconds=30   # a confirmed quit to the end of the app and its agent

fail() {
  echo "package check: $*" >&2
  exit 1
}

# Polls `command` every 0.1 s until it succeeds or `seconds` have passed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

if [ "${1:-}" = "--inside-desktop" ]; then
  # On the private desktop: one start of the extracted app, then a quit from the tray.
  root=$2
  source_dir=$3
  export QUARN_HOME=$HOME/quarn
  quarnctl=$root/usr/bin/quarnctl
  "$root/usr/bin/quarn-control" >"$QUARN_DESKTOP_DIR/app.log" 2>&1 &
  app=$!
  answers() { "$quarnctl" status >/dev/null 2>&1; }
  if ! wait_for "$start_seconds" answers; then
    cat "$QUARN_DESKTOP_DIR/app.log" >&2
    fail "no agent answered within ${start_seconds} s of the start"
  fi
  agent=$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$QUARN_HOME/local-control.json")
  [ -n "$agent" ] || fail "the agent's descriptor names no pid"
  [ "$(ps -o ppid= -p "$agent" | tr -d ' ')" = "$app" ] || fail "the agent that answers is not the app's child"
  tr '\0' ' ' <"/proc/$agent/cmdline" | grep -qF "$root/usr/lib/quarn-control/agent/dist/cli.js serve" ||
    fail "the agent is not the packaged one: $(tr '\0' ' ' <"/proc/$agent/cmdline")"
  echo "package check: the extracted app started its packaged agent (pid $agent)"

  quit_offered() { /usr/bin/python3 "$source_dir/scripts/tray-menu.py" | grep -qx "Pause access and quit"; }
  wait_for "$start_seconds" quit_offered || fail "the tray menu does not offer \"Pause access and quit\""
  /usr/bin/python3 "$source_dir/scripts/tray-menu.py" --click "Pause access and quit" ||
    fail "cannot click \"Pause access and quit\""
  app_ended() { ! kill -0 "$app" 2>/dev/null; }
  wait_for "$exit_seconds" app_ended || fail "the app still runs ${exit_seconds} s after the quit"
  status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || fail "the app ended with status $status"
  agent_ended() { ! kill -0 "$agent" 2>/dev/null; }
  wait_for "$exit_seconds" agent_ended || fail "the agent outlived the app"
  echo "package check: quit from the tray ended the app (status 0) and its agent"
  exit 0
fi

[ $# -eq 3 ] || fail "usage: check.sh SOURCE_DIR WORK_DIR WITH_DESKTOP"
source_dir=$(realpath "$1")
work=$2
with_desktop=$3
mkdir -p "$work"
work=$(realpath "$work")

# The release build, as the release preset makes it (Debian's build flags), with no tests.
deb=$("$source_dir/tests/package/build-deb.sh" "$source_dir" "$work/build") || fail "the package build failed"
echo "package check: built $(basename "$deb")"

# What a distribution checks, at its most particular: no tag at all (error, warning, info,
# pedantic or experimental; the classification tags, which describe and judge nothing, are not
# shown). A hardening flag missing from the build, an unneeded section left in a program or an
# executable script under /usr/lib each show here.
tags=$(lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "$deb" 2>&1 |
  grep -v '^running with root privileges' || true)
[ -z "$tags" ] || fail "lintian reports:"$'\n'"$tags"
echo "package check: lintian --pedantic --display-info --display-experimental shows no tag"

root=$work/root
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quarn-control.desktop" || fail "desktop-file-validate"
# Started at every login: the entry the package's scripts keep in /etc/xdg/autostart (no
# conffile, so that no upgrade asks about it), which names the program in TryExec.
entry=$root/usr/share/quarn-control/autostart.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate (autostart)"
grep -qx 'TryExec=quarn-control' "$entry" || fail "the login start entry has no TryExec=quarn-control"
[ ! -e "$root/etc" ] || fail "the package carries files in /etc: $(cd "$root" && find etc -type f)"
[ -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -x './conffiles')" ] || fail "the package has conffiles"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q "$(md5sum <"$entry" | cut -d ' ' -f 1)" ||
  fail "the postinst does not know the entry it writes"
# The web engine's sandbox: bubblewrap and its bus proxy come with the package.
for tool in bubblewrap xdg-dbus-proxy; do
  dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$tool" || fail "the package does not depend on $tool"
done
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"

# The size the package claims is what it holds, not what its links point to.
claimed=$(dpkg-deb -f "$deb" Installed-Size)
held=$(du -sk "$root" | cut -f1)
[ "$claimed" -le $((held + 16)) ] || fail "Installed-Size is $claimed KiB for $held KiB of files"
version=$(dpkg-deb -f "$deb" Version)
# quarnctl says the program's version, which the package's begins with.
program=$("$root/usr/bin/quarnctl" --version)
case "$version" in "${program#quarnctl }" | "${program#quarnctl }".* | "${program#quarnctl }"+*) ;;
  *) fail "quarnctl --version says '$program', not the start of $version" ;;
esac
# What a running app reads to know that a newer package came in under it.
[ "$(cat "$root/usr/lib/quarn-control/version")" = "$version" ] || fail "lib/quarn-control/version does not say $version"

# The runtime link is relative within /usr: in this root it needs the package's dependency,
# nodejs, at the same place, as an installation would have it.
mkdir -p "$root/usr/bin"
[ -e "$root/usr/bin/node" ] || ln -s "$(command -v node)" "$root/usr/bin/node"
[ -x "$root/usr/lib/quarn-control/agent/node" ] || fail "the packaged runtime link does not lead to node"

QUARN_TRAY=1 "$with_desktop" "$(realpath "$0")" --inside-desktop "$root" "$source_dir"
