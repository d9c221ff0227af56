// The page as loaded: its document, its checking state, what it asks the bridge for, and what
// happens when the bridge is missing or refuses the event subscriptions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checking_state, use_page_fixture } from './support/harness.mjs';

const fixture = use_page_fixture();

test('the document has the fixed structure and texts', async (t) => {
  const { page } = await fixture.open(t);
  const doc = await page.evaluate(() => {
    const main = document.querySelector('main');
    const by_id = (id) => document.getElementById(id);
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]')?.content,
      title: document.title,
      stylesheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      body_children: [...document.body.children].map((e) => e.tagName),
      main_children: [...main.children].map((e) => [e.tagName, e.id, e.className]),
      eyebrow: main.children[0].textContent,
      h1_html: document.querySelector('h1').innerHTML,
      indicator: [by_id('indicator').tagName, by_id('indicator').textContent, by_id('indicator').getAttribute('aria-hidden')],
      phase: [by_id('phase').tagName, by_id('phase').getAttribute('role'), by_id('phase').getAttribute('aria-live')],
      status_children: [...document.querySelector('.status').children].map((e) => e.id),
      buttons: [...document.querySelectorAll('button')].map((b) => [b.id, b.textContent, b.type, b.disabled]),
      note: by_id('note').textContent,
      error_role: by_id('error').getAttribute('role'),
      script: (() => {
        const s = document.body.lastElementChild;
        return [s.tagName, s.getAttribute('src'), s.type, s.defer, s.async];
      })(),
      scripts: document.scripts.length,
      inline_styles: document.querySelectorAll('style, [style]').length,
      forms: document.forms.length,
    };
  });
  assert.deepEqual(doc, {
    lang: 'en',
    charset: 'UTF-8',
    viewport: 'width=device-width,initial-scale=1',
    title: 'Quarn controls',
    stylesheets: ['style.css'],
    body_children: ['MAIN', 'SCRIPT'],
    main_children: [
      ['P', '', 'eyebrow'],
      ['H1', '', ''],
      ['DIV', '', 'status'],
      ['P', 'detail', ''],
      ['BUTTON', 'pause', ''],
      ['BUTTON', 'resume', ''],
      ['P', 'note', ''],
      ['BUTTON', 'quit', 'quiet'],
      ['P', 'error', ''],
    ],
    eyebrow: 'FERN + SILO / QUARN',
    h1_html: 'Your computer.<br>Your switch.',
    indicator: ['SPAN', '\u25CF', 'true'],
    phase: ['STRONG', 'status', 'polite'],
    status_children: ['indicator', 'phase'],
    buttons: [
      ['pause', 'Pause F+S access', 'button', false],
      ['resume', 'Allow F+S access', 'button', true],
      ['quit', 'Pause access and quit controls', 'button', false],
    ],
    note: 'Allow authorizes F+S administrators to run commands and transfer files as your current user. '
      + 'Pause stops Quarn access, not earlier changes or independently installed software.',
    error_role: 'alert',
    script: ['SCRIPT', 'app.js', '', false, false],
    scripts: 1,
    inline_styles: 0,
    forms: 0,
  });
});

test('at load the page checks: it subscribes to both events and asks for the status once', async (t) => {
  const driver = await fixture.open(t);
  assert.deepEqual(await driver.state(), checking_state());
  assert.deepEqual(await driver.subscriptions(), ['quarn-status', 'quarn-error']);
  assert.deepEqual(await driver.calls(), [{ name: 'get_status', args: undefined, settled: false }]);
  assert.deepEqual(driver.page_errors, []);
});

// Counts the page's own timer calls (the stub keeps its own reference to setTimeout).
function watch_timers() {
  window.timer_calls = 0;
  for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame', 'requestIdleCallback']) {
    const original = window[name];
    window[name] = function (...args) {
      window.timer_calls += 1;
      return original.apply(this, args);
    };
  }
}

test('the page uses only its own three files: no storage, timers, images or fonts', async (t) => {
  const driver = await fixture.open(t, { init_scripts: [watch_timers] });
  await driver.resolve(0, { nodeId: 'n', phase: 'paused', enabled: false, enrolled: true });
  await driver.click('resume');
  await driver.reject(1, 'Cannot verify local agent status');
  await driver.emit('quarn-status', { nodeId: 'n', phase: 'stopping', activeOperations: 1 });
  const requests = fixture.server.requests.filter((p) => p !== '/favicon.ico');
  assert.deepEqual([...new Set(requests)].sort(), ['/app.js', '/index.html', '/style.css']);
  const used = await driver.page.evaluate(async () => {
    await document.fonts.ready;
    return {
      storage: [localStorage.length, sessionStorage.length, document.cookie],
      timers: window.timer_calls,
      images: document.images.length,
      fonts: document.fonts.size,
    };
  });
  assert.deepEqual(used, { storage: [0, 0, ''], timers: 0, images: 0, fonts: 0 });
});

const refused_subscriptions = [
  { name: 'rejected with a message', listen: 'reject' },
  { name: 'thrown synchronously', listen: 'throw' },
];
for (const row of refused_subscriptions) {
  test(`a refused subscription (${row.name}) is not reported and commands still work`, async (t) => {
    const driver = await fixture.open(t, { listen: row.listen });
    assert.deepEqual(await driver.state(), checking_state());
    assert.deepEqual((await driver.calls()).map((c) => c.name), ['get_status']);
    await driver.resolve(0, { nodeId: 'n', phase: 'ready', enabled: true, enrolled: true });
    assert.equal((await driver.state()).phase, 'F+S access is allowed');
    assert.equal((await driver.state()).error, '');
    assert.deepEqual(driver.page_errors, []);
  });
}

test('without the bridge object the page stays checking and no button does anything', async (t) => {
  const driver = await fixture.open(t, { bridge: false });
  assert.equal(await driver.page.evaluate(() => 'quarnBridge' in window), false);
  await driver.click('pause');
  await driver.click('quit');
  // The allow button stays disabled: a click on it can not even be attempted.
  assert.deepEqual(await driver.state(), checking_state());
  assert.deepEqual(driver.page_errors, []);
});
