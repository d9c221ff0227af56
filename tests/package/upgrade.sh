#!/usr/bin/env bash
# A package's life on a fleet's machine: installed, upgraded unattended, removed, with apt and
# dpkg themselves, in a copy-on-write view of this machine's root (an overlay of / in a mount
# namespace of its own, so nothing it installs stays), from local repositories as a fleet's
# would serve them.
#
# 1. The previous version (built from the history), the login start entry edited, removed or
#    left as it was, then an unattended upgrade to this tree's package: plain
#    `DEBIAN_FRONTEND=noninteractive apt-get -y upgrade </dev/null`, unattended-upgrade, and
#    apt-get with --force-confdef --force-confold. Each must succeed, install the new version and
#    keep the administrator's entry (or its absence); an entry left as it was becomes the new one.
# 2. This tree's package installed and its app started on a private desktop with a tray host and
#    a notification service, access allowed; then a later version (the same tree built with a
#    higher version) upgraded unattended under the running app. The app tells the person once,
#    keeps running with its agent, leaves access as it was, and its tray's pause still lands.
#    Then the package removed: the switch still works, and a login starts nothing (TryExec).
#    "Pause access and quit" ends the app and its agent.
#
#   upgrade.sh SOURCE_DIR WORK_DIR WITH_DESKTOP
#
# Needs root (dpkg, mounts): skips with exit status 77 otherwise.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
entry=/etc/xdg/autostart/quarn-control.desktop
start_seconds=90  # caps, not expectations: generous for two busy cores
notice_seconds=40 # an upgrade's end to its notice (the watch looks every 5 s)

fail() {
  echo "upgrade lane: $*" >&2
  exit 1
}
say() { echo "upgrade lane: $*"; }

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# The version and status dpkg has for the package ("0.1.0.1 ii " when installed), or nothing.
installed() { dpkg-query -W -f='${Version} ${db:Status-Abbrev}' quarn-control 2>/dev/null || true; }

# Makes $work/repo a repository with just `deb`, and has apt know only it.
publish() {
  rm -rf "$work/repo" "$work/apt/lists"
  mkdir -p "$work/repo" "$work/apt/lists/partial"
  cp "$1" "$work/repo/"
  (
    cd "$work/repo"
    apt-ftparchive packages . >Packages
    apt-ftparchive -o APT::FTPArchive::Release::Origin="Quarn lane" \
      -o APT::FTPArchive::Release::Label="Quarn lane" -o APT::FTPArchive::Release::Suite=stable \
      -o APT::FTPArchive::Release::Codename=lane release . >Release
  )
  apt-get update -qq >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log" >&2; fail "apt-get update failed"; }
}

# The three ways a fleet upgrades unattended, each with no terminal and no input.
upgrade_with() {
  case "$1" in
    apt-get) DEBIAN_FRONTEND=noninteractive apt-get -y upgrade </dev/null ;;
    unattended-upgrade) unattended-upgrade --verbose </dev/null ;;
    confold)
      DEBIAN_FRONTEND=noninteractive apt-get -y -o Dpkg::Options::=--force-confdef \
        -o Dpkg::Options::=--force-confold upgrade </dev/null
      ;;
  esac
}

# --- On the private desktop: the running app through an upgrade and a removal. ---------------
if [ "${1:-}" = "--on-desktop" ]; then
  work=$2
  source_dir=$3
  next=$4
  desk=$QUARN_DESKTOP_DIR
  export QUARN_HOME=$HOME/quarn
  tray() { /usr/bin/python3 "$source_dir/scripts/tray-menu.py" "$@"; }
  journal=$desk/notices.jsonl
  /usr/bin/python3 "$source_dir/tests/support/notification_service.py" --journal "$journal" \
    --ready-file "$desk/notices-ready" >"$desk/notices.log" 2>&1 &
  wait_for 30 test -e "$desk/notices-ready" || fail "the notification service did not start"

  quarnctl=/usr/bin/quarnctl
  phase() { "$quarnctl" status 2>/dev/null | sed -n 's/.*"phase": *"\([a-z]*\)".*/\1/p'; }
  phase_is() { [ "$(phase)" = "$1" ]; }
  offered() { tray | grep -qx "$1"; }
  click() {
    wait_for "$start_seconds" offered "$1" || fail "the tray menu does not offer \"$1\": $(tray | tr '\n' '|')"
    tray --click "$1" || fail "cannot click \"$1\""
  }
  upgrade_notices() {
    grep -c "\"Quarn Control $next is installed\"" "$journal" 2>/dev/null || true
  }

  /usr/bin/quarn-control >"$desk/app.log" 2>&1 &
  app=$!
  wait_for "$start_seconds" phase_is paused || { cat "$desk/app.log" >&2; fail "no agent answered \"paused\""; }
  agent=$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$QUARN_HOME/local-control.json")
  click "Allow F+S access"
  wait_for 30 phase_is ready || fail "access was not allowed (phase: $(phase))"
  say "the app runs (pid $app, agent $agent), access allowed"

  # The upgrade, as a fleet runs it, under the running app.
  publish "$work/debs/next.deb"
  upgrade_with apt-get >"$desk/upgrade.log" 2>&1 || { cat "$desk/upgrade.log" >&2; fail "the upgrade failed"; }
  [ "$(installed)" = "$next ii " ] || fail "after the upgrade dpkg has '$(installed)'"
  told() { [ "$(upgrade_notices)" -ge 1 ]; }
  wait_for "$notice_seconds" told ||
    { cat "$journal" >&2; fail "no notice \"Quarn Control $next is installed\" within ${notice_seconds} s"; }
  sleep 12 # more than two of the watch's looks
  [ "$(upgrade_notices)" -eq 1 ] || fail "$(upgrade_notices) notices of the upgrade, not one"
  grep "\"Quarn Control $next is installed\"" "$journal" | grep -q 'takes effect when the controls start again' ||
    fail "the notice does not say when the new version takes effect"
  kill -0 "$app" || fail "the app ended with the upgrade"
  kill -0 "$agent" || fail "the agent ended with the upgrade"
  [ "$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$QUARN_HOME/local-control.json")" = "$agent" ] ||
    fail "another agent answers after the upgrade"
  phase_is ready || fail "the upgrade changed access (phase: $(phase))"
  click "Pause F+S access"
  wait_for 30 phase_is paused || fail "the tray's pause did not land after the upgrade (phase: $(phase))"
  say "upgraded to $next under the running app: one notice, the same app and agent, the pause landed"

  # The removal: the running switch keeps working; a login starts nothing.
  cp /usr/bin/quarnctl "$desk/quarnctl"
  quarnctl=$desk/quarnctl
  DEBIAN_FRONTEND=noninteractive apt-get -y remove quarn-control </dev/null >"$desk/remove.log" 2>&1 ||
    { cat "$desk/remove.log" >&2; fail "the removal failed"; }
  [ ! -e /usr/bin/quarn-control ] || fail "the program is still there after the removal"
  [ -e "$entry" ] || fail "the removal took the login start entry (configuration stays until a purge)"
  kill -0 "$app" || fail "the app ended with the removal"
  click "Allow F+S access"
  wait_for 30 phase_is ready || fail "allowing from the tray failed after the removal (phase: $(phase))"
  click "Pause F+S access"
  wait_for 30 phase_is paused || fail "the tray's pause did not land after the removal (phase: $(phase))"
  ! dex --autostart --dry-run 2>&1 | grep -q 'quarn-control' || fail "a login after the removal still starts quarn-control"
  say "removed under the running app: its switch still works; a login starts nothing"

  click "Pause access and quit"
  wait_for 30 eval '! kill -0 "$app" 2>/dev/null' || fail "the app still runs 30 s after the quit"
  status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || fail "the app ended with status $status"
  wait_for 30 eval '! kill -0 "$agent" 2>/dev/null' || fail "the agent outlived the app"
  [ "$(upgrade_notices)" -eq 1 ] || fail "$(upgrade_notices) notices of the upgrade by the end"
  say "\"Pause access and quit\" ended the app (status 0) and its agent"
  exit 0
fi

# --- In the overlay root: every step that installs. -------------------------------------------
if [ "${1:-}" = "--in-root" ]; then
  work=$2
  source_dir=$3
  with_desktop=$4
  export APT_CONFIG=$work/apt/apt.conf
  current=$(dpkg-deb -f "$work/debs/current.deb" Version)
  previous=$(dpkg-deb -f "$work/debs/previous.deb" Version)
  next=$(dpkg-deb -f "$work/debs/next.deb" Version)
  shipped=$(dpkg-deb --fsys-tarfile "$work/debs/current.deb" | tar -xO ./usr/share/quarn-control/autostart.desktop)
  dpkg --purge quarn-control >/dev/null 2>&1 || true
  rm -f "$entry"

  # 1. From the previous version, the entry as an administrator left it, upgraded unattended.
  # Each row: how the upgrade runs, what the administrator did to the entry.
  for row in "apt-get edited" "unattended-upgrade edited" "confold edited" "apt-get removed" "apt-get untouched"; do
    set -- $row
    way=$1
    edit=$2
    dpkg -i "$work/debs/previous.deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "installing $previous failed"; }
    [ -f "$entry" ] || fail "$previous installed no login start entry"
    case "$edit" in
      edited) echo "X-GNOME-Autostart-Delay=10" >>"$entry" ;;
      removed) rm "$entry" ;;
    esac
    before=$(cat "$entry" 2>/dev/null || echo "(none)")
    publish "$work/debs/current.deb"
    status=0
    upgrade_with "$way" >"$work/upgrade-$way-$edit.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { tail -n 20 "$work/upgrade-$way-$edit.log" >&2; fail "$way, entry $edit: the upgrade ended with status $status"; }
    [ "$(installed)" = "$current ii " ] ||
      { tail -n 20 "$work/upgrade-$way-$edit.log" >&2; fail "$way, entry $edit: dpkg has '$(installed)', not $current installed"; }
    after=$(cat "$entry" 2>/dev/null || echo "(none)")
    case "$edit" in
      untouched) [ "$after" = "$shipped" ] || fail "$way, entry $edit: the entry is not the new version's: $after" ;;
      *) [ "$after" = "$before" ] || fail "$way, entry $edit: the administrator's entry was not kept: $after" ;;
    esac
    leftovers=$(ls "${entry%/*}" 2>/dev/null | grep -E 'quarn-control.*\.(dpkg|ucf)' || true)
    [ -z "$leftovers" ] || fail "$way, entry $edit: left beside the entry: $leftovers"
    dpkg --purge quarn-control >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "the purge failed"; }
    [ ! -e "$entry" ] || fail "$way, entry $edit: the purge left the login start entry"
    say "$previous -> $current by $way, the entry $edit: upgraded, the entry $([ "$edit" = untouched ] && echo "the new one" || echo "as the administrator left it")"
  done

  # 2. The running app through an upgrade and a removal.
  dpkg -i "$work/debs/current.deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "installing $current failed"; }
  [ "$(cat "$entry")" = "$shipped" ] || fail "a first installation did not write the login start entry"
  dex --autostart --dry-run 2>&1 | grep -q 'Executing command: quarn-control' ||
    fail "a login would not start the installed app: $(dex --autostart --dry-run 2>&1 | tr '\n' '|')"
  status=0
  QUARN_TRAY=1 "$with_desktop" "$self" --on-desktop "$work" "$source_dir" "$next" || status=$?
  dpkg --purge quarn-control >/dev/null 2>&1 || true
  exit "$status"
fi

# --- In a mount namespace of its own: the overlay of / becomes the root. ----------------------
if [ "${1:-}" = "--in-namespace" ]; then
  work=$2
  source_dir=$3
  shift 3
  view=$work/view
  mkdir -p "$view"
  mount -t tmpfs tmpfs "$view"
  mkdir -p "$view/upper" "$view/work" "$view/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$view/upper,workdir=$view/work" "$view/root"
  root=$view/root
  mount -t proc proc "$root/proc"
  for fs in sys dev run; do mount --rbind "/$fs" "$root/$fs"; done
  # The work folder and the tree as they are, not as the overlay's snapshot of them.
  for folder in "$source_dir" "$work"; do
    mkdir -p "$root$folder"
    mount --rbind "$folder" "$root$folder"
  done
  cd "$root"
  mkdir -p .host
  pivot_root . .host
  cd /
  umount -l /.host
  rmdir /.host
  exec "$@"
fi

# --- Outside: the packages, then the rest in the namespace. -----------------------------------
[ $# -eq 3 ] || fail "usage: upgrade.sh SOURCE_DIR WORK_DIR WITH_DESKTOP"
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root: installs and removes packages with dpkg in a mount namespace of its own"
  exit 77
fi
source_dir=$(realpath "$1")
work=$2
with_desktop=$(realpath "$3")
mkdir -p "$work"
work=$(realpath "$work")
rm -rf "$work/debs" "$work/apt" "$work/view"
mkdir -p "$work/debs" "$work/apt/empty" "$work/apt/archives/partial"

# The previous version, from the history, built as its README said. A shallow clone (as a CI
# checkout may be) is deepened from its remote when it can be; without the history there is no
# previous version to upgrade from, and the lane says so and skips.
if [ "$(git -C "$source_dir" rev-parse --is-shallow-repository 2>/dev/null)" = true ]; then
  timeout 300 git -C "$source_dir" fetch --quiet --unshallow >/dev/null 2>&1 || true
fi
if ! previous_commit=$("$here/previous-commit.sh" "$source_dir"); then
  if [ "$(git -C "$source_dir" rev-parse --is-shallow-repository 2>/dev/null)" = true ]; then
    echo "skipped: this is a shallow clone whose remote could not give the history, so there is no previous version to upgrade from"
    exit 77
  fi
  fail "the history has no previous version"
fi
if [ ! -f "$work/previous/$previous_commit.deb" ]; then
  rm -rf "$work/previous"
  mkdir -p "$work/previous/src"
  git -C "$source_dir" archive "$previous_commit" | tar -x -C "$work/previous/src"
  (
    cd "$work/previous/src"
    export SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct "$previous_commit")
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_TESTS=OFF >../build.log 2>&1
    cmake --build build -j"${QUARN_PACKAGE_JOBS:-$(nproc)}" >>../build.log 2>&1
    cd build && cpack -G DEB >>../../build.log 2>&1
  ) || { tail -n 30 "$work/previous/build.log" >&2; fail "the previous version's package did not build"; }
  cp "$work"/previous/src/build/*.deb "$work/previous/$previous_commit.deb"
fi
cp "$work/previous/$previous_commit.deb" "$work/debs/previous.deb"

# This tree's package, then the same tree as a later version (only the version differs).
deb=$("$here/build-deb.sh" "$source_dir" "$work/build" -DQUARN_PACKAGE_VERSION=) || fail "the package build failed"
cp "$deb" "$work/debs/current.deb"
current=$(dpkg-deb -f "$deb" Version)
deb=$("$here/build-deb.sh" "$source_dir" "$work/build" "-DQUARN_PACKAGE_VERSION=$current+1") ||
  fail "the later package's build failed"
cp "$deb" "$work/debs/next.deb"
say "packages: $(dpkg-deb -f "$work/debs/previous.deb" Version) (${previous_commit:0:12}), $current, $current+1"

# apt, as the fleet's machines have it, but knowing only the lane's repository.
cat >"$work/apt/sources.list" <<EOF
deb [trusted=yes] file:$work/repo ./
EOF
cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/empty";
Dir::State::Lists "$work/apt/lists";
Dir::Cache::Archives "$work/apt/archives";
Unattended-Upgrade::Origins-Pattern { "origin=Quarn lane"; };
EOF

unshare --mount --propagation private -- "$self" --in-namespace "$work" "$source_dir" "$self" --in-root "$work" "$source_dir" "$with_desktop"
