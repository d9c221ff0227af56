#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) on Debian 13 (trixie), in a Debian 13 root on this
# machine, from a clean checkout of this tree's current commit. It takes longer than CI allows
# beside the Debian 12 run, so it runs on its own: by hand, as root.
#
#   sudo nice -n 15 scripts/test-debian13.sh
#
# The root is built once (debootstrap, minbase) and kept, with the packages scripts/deps.sh
# installed into it, so later runs only build and test. Each run gets its own mount namespace with
# /proc, /sys, /dev and /run of this machine and becomes the namespace's root (pivot_root, not a
# bare chroot, so the web engine's sandbox can make its user namespaces there as on a machine).
# Writes the full log and a short result file (when, which commit, how long, what passed) next to
# the root, and prints the result.
#
# QUARN_DEBIAN13_DIR  where the root, the log and the result live (default /var/tmp/quarn-debian13)
# QUARN_DEBIAN13_MIRROR  the Debian archive (default http://deb.debian.org/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
dir=${QUARN_DEBIAN13_DIR:-/var/tmp/quarn-debian13}
mirror=${QUARN_DEBIAN13_MIRROR:-http://deb.debian.org/debian}
root=$dir/root
log=$dir/test.log
result=$dir/result.txt
checkout=/srv/quarn  # inside the root; readable by the unprivileged users the lanes run as
certs=/etc/ssl/host/ca-certificates.crt  # inside the root: this machine's certificate authorities

if [ "${1:-}" = --inside-namespace ]; then
  # In a private mount namespace: make the root this namespace's root, then run the test command.
  mount --rbind "$root" "$root"
  mount -t proc proc "$root/proc"
  for fs in sys dev run; do mount --rbind "/$fs" "$root/$fs"; done
  # The certificate authorities this machine trusts: a network that inspects TLS through its own
  # authority (npm's registry is reached over TLS) is trusted inside as it is outside. They are
  # mounted beside the root's own bundle, never over it: ca-certificates rewrites its bundle when
  # it is configured, which a mount over that file makes fail (and dpkg with it).
  if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$root${certs%/*}"
    touch "$root$certs"
    mount --bind /etc/ssl/certs/ca-certificates.crt "$root$certs"
  fi
  cd "$root"
  mkdir -p .host
  pivot_root . .host
  cd /
  umount -l /.host
  rmdir /.host
  exec /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb NODE_EXTRA_CA_CERTS=$certs /bin/bash -c "cd $checkout && scripts/test.sh"
fi

# All of the rest is read before it runs (a function), so editing this file during a run is safe.
main() {
  [ "$(id -u)" -eq 0 ] || { echo "test-debian13: run as root (debootstrap, mounts)" >&2; exit 2; }
  mkdir -p "$dir"

  if [ ! -e "$root/etc/debian_version" ]; then
    if ! command -v debootstrap >/dev/null; then
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    fi
    echo "test-debian13: building a Debian 13 root in $root" >&2
    rm -rf "$root"
    debootstrap --variant=minbase trixie "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
      { tail -n 20 "$dir/debootstrap.log" >&2; exit 1; }
    # A throwaway root: dpkg need not sync every file it unpacks (much faster on a busy disk).
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/quarn-unsafe-io"
  fi

  # A clean checkout of the current commit (what is committed, nothing else of this tree).
  commit=$(git rev-parse HEAD)
  rm -rf "$root$checkout"
  mkdir -p "$root$checkout"
  git -C "$root$checkout" init -q
  git -C "$root$checkout" fetch -q "$top" "$commit"
  git -C "$root$checkout" checkout -q --detach FETCH_HEAD

  started=$(date -u '+%Y-%m-%d %H:%M UTC')
  start=$SECONDS
  echo "test-debian13: running scripts/test.sh on $(. "$root/etc/os-release" && echo "$PRETTY_NAME"); log: $log" >&2
  status=0
  unshare --mount --propagation private -- "$top/scripts/test-debian13.sh" --inside-namespace >"$log" 2>&1 ||
    status=$?
  minutes=$(((SECONDS - start + 30) / 60))

  {
    echo "Debian 13 test run: $started, commit ${commit:0:12}, $minutes min, exit status $status"
    echo "Release: $(cat "$root/etc/debian_version")"
    grep -E '^check-format: skipped' "$log" || true
    # ctest's summaries (the sanitizer run, then the ThreadSanitizer run) and what failed.
    grep -E '^[0-9]+% tests passed|tests failed out of|^Total Test time' "$log" || true
    grep -E '^[[:space:]]+[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Not Run|Skipped)' "$log" || true
    if [ "$status" -ne 0 ]; then
      echo "First errors:"
      grep -m 5 -E ' error: |^E: |ERR!|^package check: ' "$log" || true
      echo "Last lines:"
      tail -n 8 "$log"
    fi
  } >"$result"
  cat "$result"
  exit "$status"
}
main "$@"
