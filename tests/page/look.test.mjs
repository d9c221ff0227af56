// What the page looks like: the computed style of each rule, the dot that never changes colour,
// keyboard focus, and one screenshot in a verified and one in an unverified state for a person to
// look at (written to $QUARN_ARTIFACTS, or test-artifacts/ at the top of the checkout).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { artifacts_dir } from './support/paths.mjs';
import { texts, use_page_fixture } from './support/harness.mjs';

const fixture = use_page_fixture();

const ink = 'rgb(23, 35, 52)';
const white = 'rgb(255, 255, 255)';
const grey_border = 'rgb(202, 209, 216)';

// [element id or selector, property, computed value], in the order of the style sheet's rules.
const rules = [
  ['main', 'box-sizing', 'border-box'],
  ['body', 'margin-top', '0px'],
  ['body', 'font-size', '15px'],
  ['body', 'line-height', '21.75px'],
  ['body', 'font-family', 'system-ui, sans-serif'],
  ['body', 'background-color', 'rgb(244, 245, 247)'],
  ['body', 'color', ink],
  ['main', 'padding', '25px 28px'],
  ['.eyebrow', 'font-size', '10px'],
  ['.eyebrow', 'font-weight', '700'],
  ['.eyebrow', 'letter-spacing', '1.6px'],
  ['.eyebrow', 'color', 'rgb(85, 112, 128)'],
  ['.eyebrow', 'margin', '0px 0px 12px'],
  ['h1', 'font-size', '30px'],
  ['h1', 'line-height', '33.6px'],
  ['h1', 'margin', '0px 0px 22px'],
  ['h1', 'letter-spacing', '-0.75px'],
  ['.status', 'display', 'flex'],
  ['.status', 'flex-direction', 'row'],
  ['.status', 'gap', '9px'],
  ['.status', 'align-items', 'center'],
  ['.status', 'font-size', '17px'],
  ['#indicator', 'color', 'rgb(113, 128, 144)'],
  ['#detail', 'min-height', '43px'],
  ['#detail', 'font-size', '13px'],
  ['#detail', 'color', 'rgb(75, 93, 109)'],
  ['#resume', 'width', '384px'],
  ['#resume', 'padding', '10px'],
  ['#resume', 'border-radius', '7px'],
  ['#resume', 'border', `1px solid ${grey_border}`],
  ['#resume', 'margin', '0px 0px 8px'],
  ['#resume', 'font-size', '13px'],
  ['#resume', 'font-weight', '650'],
  ['#resume', 'background-color', white],
  ['#resume', 'color', ink],
  ['#pause', 'cursor', 'pointer'],
  ['#pause', 'background-color', ink],
  ['#pause', 'color', white],
  ['#pause', 'border', `1px solid ${ink}`],
  ['#resume', 'opacity', '0.45'],
  ['#resume', 'cursor', 'default'],
  ['#note', 'font-size', '11px'],
  ['#note', 'color', 'rgb(92, 110, 123)'],
  ['#note', 'margin', '4px 0px 10px'],
  ['#quit', 'border-style', 'none'],
  ['#quit', 'background-color', 'rgba(0, 0, 0, 0)'],
  ['#quit', 'font-size', '12px'],
  ['#quit', 'padding', '4px'],
  ['#quit', 'width', '384px'],
  ['#error', 'font-size', '11px'],
  ['#error', 'color', 'rgb(155, 51, 40)'],
  ['#error', 'margin', '4px 0px'],
];

test('each style rule takes effect (the page as loaded, allow disabled)', async (t) => {
  const { page } = await fixture.open(t);
  const computed = await page.evaluate((list) => list.map(([selector, property]) =>
    getComputedStyle(document.querySelector(selector)).getPropertyValue(property)), rules);
  const mismatches = rules
    .map(([selector, property, expected], i) => ({ selector, property, expected, actual: computed[i] }))
    .filter((row) => row.actual !== row.expected);
  assert.deepEqual(mismatches, []);
});

test('an enabled allow button is fully opaque with a pointer', async (t) => {
  const driver = await fixture.open(t);
  await driver.resolve(0, { nodeId: 'n', phase: 'paused', enabled: false, enrolled: true });
  const style = await driver.page.evaluate(() => {
    const s = getComputedStyle(document.getElementById('resume'));
    return [s.opacity, s.cursor];
  });
  assert.deepEqual(style, ['1', 'pointer']);
});

test('a button reached by keyboard shows the focus ring', async (t) => {
  const { page } = await fixture.open(t);
  await page.keyboard.press('Tab');
  const focus = await page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return [document.activeElement.id, s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
  });
  assert.deepEqual(focus, ['pause', 'solid', '3px', 'rgb(106, 171, 198)', '2px']);
});

const screenshots = [
  {
    file: 'page-verified.png',
    reach: (d) => d.resolve(0, { nodeId: 'n', phase: 'paused', enabled: false, enrolled: true }),
    phase: texts.off,
  },
  {
    file: 'page-unverified.png',
    reach: (d) => d.reject(0, 'Cannot verify local agent status'),
    phase: texts.unverified,
  },
];

for (const shot of screenshots) {
  test(`screenshot ${shot.file}: the dot stays grey`, async (t) => {
    const driver = await fixture.open(t);
    await shot.reach(driver);
    assert.equal((await driver.state()).phase, shot.phase);
    const dot = await driver.page.evaluate(() => getComputedStyle(document.getElementById('indicator')).color);
    assert.equal(dot, 'rgb(113, 128, 144)');
    fs.mkdirSync(artifacts_dir, { recursive: true });
    const file = path.join(artifacts_dir, shot.file);
    await driver.page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 0);
  });
}
