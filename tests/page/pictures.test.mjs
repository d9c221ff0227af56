// A picture of the page in each state, as the window shows it (440 x 450), for a person to look
// at: $QUARN_ARTIFACTS/pictures/page-<state>.png (test-artifacts/ at the top of the checkout by
// default). scripts/page-pictures.sh copies them to docs/pictures/ for the README.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { viewport } from './support/browser.mjs';
import { artifacts_dir } from './support/paths.mjs';
import { use_page_fixture } from './support/harness.mjs';
import { page_states } from './support/states.mjs';

const fixture = use_page_fixture();
const pictures_dir = path.join(artifacts_dir, 'pictures');

// Width and height from a PNG's header chunk.
function png_size(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

for (const state of page_states) {
  test(`picture of the page while ${state.name}`, async (t) => {
    const driver = await fixture.open(t);
    await state.reach(driver);
    assert.equal((await driver.state()).phase, state.phase);
    fs.mkdirSync(pictures_dir, { recursive: true });
    const file = path.join(pictures_dir, `page-${state.name}.png`);
    await driver.page.screenshot({ path: file });
    assert.deepEqual(png_size(fs.readFileSync(file)), viewport);
  });
}
