// The page with the keyboard alone: Tab reaches every enabled button in document order and
// nothing else, Enter and Space press each button, allowing by keyboard keeps the person's place,
// and the focus indicator stands out from what it replaces by at least 3:1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { texts, use_page_fixture } from './support/harness.mjs';
import { exit_refused, page_states } from './support/states.mjs';

const fixture = use_page_fixture();

const paused = { nodeId: 'node-1', phase: 'paused', enabled: false, enrolled: true };
const ready = { nodeId: 'node-1', phase: 'ready', enabled: true, enrolled: true };

const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.localName);

// Presses `key` `times` times and returns where the focus was after each press.
async function walk(page, key, times) {
  const seen = [];
  for (let i = 0; i < times; i += 1) {
    await page.keyboard.press(key);
    seen.push(await focused(page));
  }
  return seen;
}

for (const state of [...page_states, exit_refused]) {
  test(`Tab order while ${state.name}: the enabled buttons in document order, and back`, async (t) => {
    const driver = await fixture.open(t);
    await state.reach(driver);
    const shown = await driver.state();
    assert.deepEqual([shown.phase, !shown.resume_disabled], [state.phase, state.resume_enabled]);
    // Start where a person who clicked the heading would: above every button.
    await driver.page.click('h1');
    const order = state.resume_enabled ? ['pause', 'resume', 'quit'] : ['pause', 'quit'];
    // One press more than there are buttons: focus then leaves the page's last button.
    const forward = await walk(driver.page, 'Tab', order.length + 1);
    assert.deepEqual(forward.slice(0, order.length), order);
    assert.ok(!order.includes(forward.at(-1)), `Tab went on from quit to ${forward.at(-1)}`);
    assert.deepEqual(await walk(driver.page, 'Shift+Tab', order.length), [...order].reverse());
  });
}

// [button, key, the call it must make]. Allow is enabled first (access off), so all three count.
const presses = [
  ['pause', 'Enter', { name: 'set_access', args: { enabled: false } }],
  ['pause', 'Space', { name: 'set_access', args: { enabled: false } }],
  ['resume', 'Enter', { name: 'set_access', args: { enabled: true } }],
  ['resume', 'Space', { name: 'set_access', args: { enabled: true } }],
  ['quit', 'Enter', { name: 'pause_and_quit', args: undefined }],
  ['quit', 'Space', { name: 'pause_and_quit', args: undefined }],
];
const tab_stops = ['pause', 'resume', 'quit'];

for (const [button, key, call] of presses) {
  test(`${key} on ${button}, reached with Tab, makes its one call`, async (t) => {
    const driver = await fixture.open(t);
    await driver.resolve(0, paused);
    await walk(driver.page, 'Tab', tab_stops.indexOf(button) + 1);
    assert.equal(await focused(driver.page), button);
    await driver.page.keyboard.press(key);
    await driver.next_task();
    assert.deepEqual((await driver.calls()).map(({ name, args }) => ({ name, args })),
      [{ name: 'get_status', args: undefined }, call]);
  });
}

// Allowing disables the allow button under the person's focus; the next Tab or Shift+Tab must
// continue from there, not from the top of the page.
for (const [key, next] of [['Tab', 'quit'], ['Shift+Tab', 'pause']]) {
  test(`after allowing by keyboard, ${key} goes on to ${next}`, async (t) => {
    const driver = await fixture.open(t);
    await driver.resolve(0, paused);
    await walk(driver.page, 'Tab', 2);
    await driver.page.keyboard.press('Enter');
    await driver.next_task();
    await driver.resolve(1, ready);
    assert.deepEqual(await driver.state(), {
      phase: texts.allowed, detail: texts.enrolled_detail, error: '',
      pause_disabled: false, resume_disabled: true, quit_disabled: false,
    });
    assert.deepEqual(await walk(driver.page, key, 1), [next]);
  });
}

// Relative luminance and contrast ratio as WCAG defines them, for 8-bit sRGB pixels.
function luminance(r, g, b) {
  const linear = (c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(a, b) {
  const [hi, lo] = [a, b].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// RGBA bytes of a PNG, decoded by the browser in a blank page of its own (not the page under test).
async function pixels(png) {
  const scratch = await fixture.browser.context.newPage();
  try {
    return await scratch.evaluate(async (base64) => {
      const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data);
    }, png.toString('base64'));
  } finally {
    await scratch.close();
  }
}

// Compares the same area around a button without and with keyboard focus: the pixels that change
// by at least 3:1 must cover at least a 2 px thick band around the button, in every such button.
for (const button of tab_stops) {
  test(`the focus indicator on ${button} is visible and changes at least a 2 px band by 3:1`, async (t) => {
    const driver = await fixture.open(t);
    await driver.resolve(0, paused);
    const box = await driver.page.locator(`#${button}`).boundingBox();
    const margin = 8;
    const clip = { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin };
    const before = await pixels(await driver.page.screenshot({ clip }));
    await walk(driver.page, 'Tab', tab_stops.indexOf(button) + 1);
    assert.deepEqual(await driver.page.evaluate(() => [document.activeElement.id,
      document.activeElement.matches(':focus-visible')]), [button, true]);
    const after = await pixels(await driver.page.screenshot({ clip }));
    assert.equal(after.length, before.length);
    let changed = 0;
    for (let i = 0; i < before.length; i += 4) {
      const ratio = contrast(luminance(before[i], before[i + 1], before[i + 2]),
        luminance(after[i], after[i + 1], after[i + 2]));
      if (ratio >= 3) changed += 1;
    }
    const band = 4 * (box.width + box.height);
    assert.ok(changed >= band, `${changed} pixels change by 3:1 or more; a 2 px band around ${button} is ${band}`);
  });
}
