#!/usr/bin/env bash
# Regenerates docs/pictures/page-<state>.png, the control page in each state, from the page tests
# (Debian's chromium, the page served under the shell's policy). Needs `npm ci` done once; builds
# the packer of the test preset if it is missing. Commit the pictures it changes.
set -euo pipefail
cd "$(dirname "$0")/.."
packer=${QUARN_PACKER:-build/test/tools/packer/quarn-packer}
if [ ! -x "$packer" ]; then
  cmake --preset test >/dev/null
  cmake --build --preset test --target quarn-packer
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QUARN_PACKER=$(realpath "$packer") QUARN_ARTIFACTS=$out PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
  node --test tests/page/pictures.test.mjs
mkdir -p docs/pictures
rm -f docs/pictures/page-*.png
cp "$out"/pictures/page-*.png docs/pictures/
ls docs/pictures/page-*.png
