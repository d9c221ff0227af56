#!/usr/bin/env bash
# Runs piuparts on the Debian package, as Debian runs it on its own packages, in clean Debian 12
# (bookworm) and Debian 13 (trixie) chroots: the install and purge test, and the upgrade test from
# the previous version's package to this commit's. It takes longer than CI allows, so it runs on
# its own: by hand, as root.
#
#   sudo nice -n 15 scripts/test-piuparts.sh [RELEASE...]     (default: bookworm trixie)
#
# Each release's two packages are built on that release, as the README says a package must be:
# on this machine when it runs that release, otherwise in a minimal root of it (debootstrap,
# kept with the packages scripts/deps.sh installs, so later runs only build). The previous
# version is the last tree whose packaging/changelog had this one's second entry as its newest; it is
# published, unsigned and trusted, in a local repository that piuparts adds to its chroot, so the
# upgrade test installs it from there and then upgrades to this commit's package, as a fleet's
# repository would. Writes each release's piuparts log and a short result file (when, which
# commits, what passed) under the work folder, and prints the result.
#
# QUARN_PIUPARTS_DIR     the work folder (default /var/tmp/quarn-piuparts)
# QUARN_PIUPARTS_MIRROR  the Debian archive (default http://deb.debian.org/debian)
# QUARN_PACKAGE_JOBS     parallel compile jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
dir=${QUARN_PIUPARTS_DIR:-/var/tmp/quarn-piuparts}
mirror=${QUARN_PIUPARTS_MIRROR:-http://deb.debian.org/debian}
result=$dir/result.txt

say() { echo "test-piuparts: $*" >&2; }

need() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# A tree of `commit` in `folder`, as git has it.
export_tree() {
  rm -rf "$2"
  mkdir -p "$2"
  git -C "$top" archive "$1" | tar -x -C "$2"
}

# Builds the package of the tree in `source` (this commit's with its own script; an older tree
# as its README said: the release build, then cpack) and copies it to `out`.
build_here() {
  local source=$1 out=$2 epoch=$3
  local build=$source/build
  if [ -x "$source/tests/package/build-deb.sh" ]; then
    SOURCE_DATE_EPOCH=$epoch "$source/tests/package/build-deb.sh" "$source" "$build" >/dev/null
  else
    (
      cd "$source"
      SOURCE_DATE_EPOCH=$epoch cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_TESTS=OFF >"$source/build.log" 2>&1
      cmake --build "$build" -j"${QUARN_PACKAGE_JOBS:-$(nproc)}" >>"$source/build.log" 2>&1
      cd "$build" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB >>"$source/build.log" 2>&1
    ) || { tail -n 30 "$source/build.log" >&2; return 1; }
  fi
  mkdir -p "$out"
  cp "$build"/*.deb "$out/"
}

# The two packages for `release` in $dir/$release/debs: on this machine, or in a root of it.
build_packages() {
  local release=$1 here
  local rdir=$dir/$release
  here=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  rm -rf "$rdir/debs"
  if [ "$here" = "$release" ]; then
    export_tree "$previous" "$rdir/src/previous"
    export_tree "$commit" "$rdir/src/current"
    build_here "$rdir/src/previous" "$rdir/debs/previous" "$previous_epoch"
    build_here "$rdir/src/current" "$rdir/debs/current" "$commit_epoch"
    return
  fi
  local root=$rdir/build-root
  if [ ! -e "$root/etc/debian_version" ]; then
    say "building a $release root to build in: $root"
    rm -rf "$root"
    debootstrap --variant=minbase "$release" "$root" "$mirror" >"$rdir/debootstrap.log" 2>&1 ||
      { tail -n 20 "$rdir/debootstrap.log" >&2; return 1; }
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/quarn-unsafe-io"
  fi
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # What the root runs: this script's building function.
  declare -f build_here >"$root/srv/functions.sh"
  export_tree "$previous" "$root/srv/previous"
  export_tree "$commit" "$root/srv/current"
  unshare --mount --propagation private -- /bin/sh -c '
    root=$1
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      QUARN_PACKAGE_JOBS="$2" /bin/bash -c "
        set -e
        /srv/current/scripts/deps.sh run >/srv/deps.log 2>&1 || { tail -n 20 /srv/deps.log; exit 1; }
        # cpack reads the programs with file(1) for dpkg-shlibdeps.
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends file >/dev/null
        . /srv/functions.sh
        build_here /srv/previous /srv/debs/previous $3
        build_here /srv/current /srv/debs/current $4"
  ' sh "$root" "${QUARN_PACKAGE_JOBS:-$(nproc)}" "$previous_epoch" "$commit_epoch" >"$rdir/build.log" 2>&1 ||
    { tail -n 30 "$rdir/build.log" >&2; return 1; }
  mkdir -p "$rdir/debs"
  cp -r "$root/srv/debs/." "$rdir/debs/"
}

run_release() {
  local release=$1
  local rdir=$dir/$release
  mkdir -p "$rdir"
  say "$release: building the packages of ${previous:0:12} and ${commit:0:12}"
  build_packages "$release" || return 1
  local old new
  old=$(ls "$rdir"/debs/previous/*.deb)
  new=$(ls "$rdir"/debs/current/*.deb)

  # The previous version, where piuparts' upgrade test finds it: a local repository.
  rm -rf "$rdir/repo"
  mkdir -p "$rdir/repo"
  cp "$old" "$rdir/repo/"
  (cd "$rdir/repo" && apt-ftparchive packages . >Packages)

  # A clean chroot of the release, made once (piuparts starts each test from a copy of it).
  if [ ! -s "$rdir/base.tgz" ]; then
    say "$release: a clean chroot for piuparts"
    rm -rf "$rdir/base"
    # From Debian 13 on, systemd-sysv is protected: the libraries' dependencies bring it in, and
    # piuparts 1.1's cleanup after the test cannot remove it again, so the chroot has it from
    # the start, as any Debian 13 desktop does.
    local include=()
    [ "$release" = bookworm ] || include=(--include=systemd-sysv)
    debootstrap --variant=minbase "${include[@]}" "$release" "$rdir/base" "$mirror" >"$rdir/base-debootstrap.log" 2>&1 ||
      { tail -n 20 "$rdir/base-debootstrap.log" >&2; return 1; }
    tar -C "$rdir/base" -czf "$rdir/base.tgz" .
    rm -rf "$rdir/base"
  fi

  say "$release: piuparts $(basename "$new") (upgrade from $(basename "$old")); log: $rdir/piuparts.log"
  local status=0
  # Folders that systemd's own setup leaves behind (systemd comes in with the desktop libraries'
  # dependencies), and debconf's scratch folder on Debian 13, not this package (which asks no
  # questions): piuparts finds the same with any package that brings those dependencies.
  local ignores=()
  for left in /root/.ssh/ /var/cache/private/ /var/lib/private/ /var/lib/systemd/coredump/ \
    /var/lib/systemd/pstore/ /var/log/private/ /var/cache/debconf/tmp.ci/; do
    ignores+=(--ignore="$left")
  done
  rm -f "$rdir/piuparts.log"
  piuparts "${ignores[@]}" --basetgz="$rdir/base.tgz" --distribution="$release" --mirror="$mirror" \
    --bindmount="$rdir/repo" --extra-repo="deb [trusted=yes] file://$rdir/repo ./" \
    --log-file="$rdir/piuparts.log" "$new" >/dev/null 2>&1 || status=$?
  {
    echo "$release: piuparts exit status $status, $(basename "$new") (upgrade from $(basename "$old"))"
    # piuparts' verdicts: each test's PASS or FAIL, and every error and warning.
    grep -E '^[0-9hms.]+ (INFO: PASS|ERROR|WARN(ING)?): ' "$rdir/piuparts.log" | sed 's/^[0-9hms.]* /  /' | head -n 40 || true
  } >"$rdir/result.txt"
  return "$status"
}

# All of the rest is read before it runs (a function), so editing this file during a run is safe.
main() {
  [ "$(id -u)" -eq 0 ] || { say "run as root (debootstrap, chroots)"; exit 2; }
  local releases=("$@")
  [ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
  mkdir -p "$dir"
  need piuparts debootstrap apt-utils

  commit=$(git rev-parse HEAD)
  previous=$(tests/package/previous-commit.sh "$top")
  previous_epoch=$(git log -1 --format=%ct "$previous")
  commit_epoch=$(git log -1 --format=%ct "$commit")

  local started status=0
  started=$(date -u '+%Y-%m-%d %H:%M UTC')
  local start=$SECONDS
  for release in "${releases[@]}"; do
    run_release "$release" || status=1
  done
  {
    echo "piuparts run: $started, commit ${commit:0:12} (previous version ${previous:0:12}), $(((SECONDS - start + 30) / 60)) min, exit status $status"
    for release in "${releases[@]}"; do
      cat "$dir/$release/result.txt" 2>/dev/null || echo "$release: no result (the packages did not build)"
    done
  } >"$result"
  cat "$result"
  exit "$status"
}
main "$@"
