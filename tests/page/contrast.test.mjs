// High contrast, as the desktop asks for it (prefers-contrast: more): in every state, every text at
// 7:1 or more against what is drawn behind it and every control's edge at 3:1 or more against the
// page, laid out exactly as without it; and when it is not asked for, the page draws the very
// pixels it draws without its high-contrast rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { artifacts_dir, ui_dir } from './support/paths.mjs';
import { use_page_fixture } from './support/harness.mjs';
import { exit_refused, page_states } from './support/states.mjs';

const text_ratio = 7;
const edge_ratio = 3;

// The style sheet without its high-contrast block, served beside the page as it is.
function without_high_contrast(css) {
  const start = css.indexOf('@media (prefers-contrast: more)');
  assert.ok(start >= 0, 'the style sheet has a high-contrast block');
  let depth = 0;
  for (let i = css.indexOf('{', start); i < css.length; i += 1) {
    if (css[i] === '{') depth += 1;
    if (css[i] === '}' && --depth === 0) return css.slice(0, start) + css.slice(i + 1);
  }
  throw new Error('the high-contrast block does not end');
}

const fixture = use_page_fixture({
  extra: () => {
    const html = fs.readFileSync(path.join(ui_dir, 'index.html'), 'utf8');
    const css = fs.readFileSync(path.join(ui_dir, 'style.css'), 'utf8');
    return {
      '/plain.html': { type: 'text/html; charset=utf-8', body: html.replace('href="style.css"', 'href="plain.css"') },
      '/plain.css': { type: 'text/css; charset=utf-8', body: without_high_contrast(css) },
    };
  },
});

// Every element with text of its own and every button, with the colours a person sees: the
// element's colour and its fill, each faded by the opacity of its element and those around it
// over the page behind them, and the colour of its edge (its border where it draws one).
function drawn_colours() {
  const parse = (value) => {
    const [r, g, b, a = 1] = value.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const opacity = (element) => {
    let value = 1;
    for (let node = element; node; node = node.parentElement) value *= Number(getComputedStyle(node).opacity);
    return value;
  };
  const page = parse(getComputedStyle(document.body).backgroundColor);
  const over_page = (colour, alpha) => ['r', 'g', 'b'].map((c) => alpha * colour[c] + (1 - alpha) * page[c]);
  const fill_of = (element) => {
    for (let node = element; node; node = node.parentElement) {
      const fill = parse(getComputedStyle(node).backgroundColor);
      if (fill.a > 0) return over_page(fill, opacity(node) * fill.a);
    }
    return over_page(page, 1);
  };
  const label = (element) => element.id || element.className || element.tagName.toLowerCase();
  const texts = [...document.body.querySelectorAll('*')]
    .filter((element) => [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()))
    .filter((element) => element.getClientRects().length > 0)
    .map((element) => {
      const style = getComputedStyle(element);
      const colour = parse(style.color);
      return { name: label(element), text: over_page(colour, opacity(element) * colour.a), behind: fill_of(element) };
    });
  const edges = [...document.querySelectorAll('button')].map((button) => {
    const style = getComputedStyle(button);
    const border = parse(style.borderTopColor);
    const drawn = style.borderTopStyle !== 'none' && parseFloat(style.borderTopWidth) > 0 && border.a > 0;
    return {
      name: label(button),
      edge: drawn ? over_page(border, opacity(button) * border.a) : fill_of(button),
      page: fill_of(button.parentElement),
    };
  });
  return { texts, edges };
}

function contrast(first, second) {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

const boxes = (page) => page.evaluate(() => [...document.body.querySelectorAll('*')].map((element) => {
  const { x, y, width, height } = element.getBoundingClientRect();
  return [element.tagName, element.id, x, y, width, height];
}));

for (const state of [...page_states, exit_refused]) {
  test(`high contrast while ${state.name}: text at ${text_ratio}:1, edges at ${edge_ratio}:1, the same layout`, async (t) => {
    const driver = await fixture.open(t);
    await state.reach(driver);
    assert.equal((await driver.state()).phase, state.phase);
    await driver.page.emulateMedia({ contrast: 'no-preference' });
    const plain_layout = await boxes(driver.page);

    await driver.page.emulateMedia({ contrast: 'more' });
    const { texts, edges } = await driver.page.evaluate(drawn_colours);
    const low_text = texts
      .map(({ name, text, behind }) => ({ name, ratio: Number(contrast(text, behind).toFixed(2)) }))
      .filter(({ ratio }) => ratio < text_ratio);
    assert.deepEqual(low_text, [], `texts below ${text_ratio}:1`);
    const low_edges = edges
      .map(({ name, edge, page }) => ({ name, ratio: Number(contrast(edge, page).toFixed(2)) }))
      .filter(({ ratio }) => ratio < edge_ratio);
    assert.deepEqual(low_edges, [], `control edges below ${edge_ratio}:1`);
    assert.deepEqual(await boxes(driver.page), plain_layout);

    fs.mkdirSync(artifacts_dir, { recursive: true });
    await driver.page.screenshot({ path: path.join(artifacts_dir, `page-high-contrast-${state.name}.png`) });
  });
}

test('without high contrast asked for, the page draws what it draws without the high-contrast rules', async (t) => {
  for (const state of [...page_states, exit_refused]) {
    const pictures = [];
    for (const doc of ['/index.html', '/plain.html']) {
      const driver = await fixture.open(t, { doc });
      await driver.page.emulateMedia({ contrast: 'no-preference' });
      await state.reach(driver);
      assert.equal((await driver.state()).phase, state.phase);
      pictures.push(await driver.page.screenshot());
    }
    assert.ok(pictures[0].equals(pictures[1]), `${state.name}: the pictures differ`);
  }
});
