#!/usr/bin/env bash
# Regenerates docs/pictures/page-<state>.png, the control page in each state as the window shows
# it (440 x 450), for the README: Debian's chromium, the page served under the shell's policy,
# each state reached as the page tests reach it. Needs `npm ci` done once; builds the packer of
# the test preset if it is missing. Commit the pictures it changes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
packer=${QUARN_PACKER:-build/test/tools/packer/quarn-packer}
if [ ! -x "$packer" ]; then
  cmake --preset test >/dev/null
  cmake --build --preset test --target quarn-packer
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# node's test runner gives the page fixture its set-up and tear-down; the module lives outside
# tests/ so that making pictures is never part of a test run.
cat >"$out/pictures.mjs" <<JS
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { viewport } from '$root/tests/page/support/browser.mjs';
import { use_page_fixture } from '$root/tests/page/support/harness.mjs';
import { page_states } from '$root/tests/page/support/states.mjs';

const fixture = use_page_fixture();

// Width and height from a PNG's header chunk.
function png_size(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

for (const state of page_states) {
  test(\`picture of the page while \${state.name}\`, async (t) => {
    const driver = await fixture.open(t);
    await state.reach(driver);
    assert.equal((await driver.state()).phase, state.phase);
    const file = \`$out/page-\${state.name}.png\`;
    await driver.page.screenshot({ path: file });
    assert.deepEqual(png_size(fs.readFileSync(file)), viewport);
  });
}
JS

QUARN_PACKER=$(realpath "$packer") PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 node --test "$out/pictures.mjs"
mkdir -p docs/pictures
rm -f docs/pictures/page-*.png
cp "$out"/page-*.png docs/pictures/
ls docs/pictures/page-*.png
