// One browser and one page server per test file; a fresh page per test, with or without the stub
// bridge, and small helpers to drive it and read what a person would see.
import { after, before } from 'node:test';
import { launch_browser } from './browser.mjs';
import { served_policy } from './policy.mjs';
import { start_page_server } from './server.mjs';
import { install_stub_bridge } from './stub_bridge.mjs';

export const texts = {
  checking: 'Checking access\u2026',
  checking_detail: 'Verifying the local agent. No access state is assumed.',
  unverified: 'Access state unverified',
  unverified_detail: 'Cannot verify the local agent. An old status is not proof that access is off.',
  off: 'F+S access is off',
  stopping: 'Stopping Quarn operations\u2026',
  allowed: 'F+S access is allowed',
  active: 'F+S support is active',
  stopping_detail_tail: ' tracked operation(s) still stopping. Completed changes are not undone.',
  stopping_detail_without_count: 'Tracked operation(s) still stopping. Completed changes are not undone.',
  enrolled_detail: 'Only authorized F+S operators may use Quarn on this computer.',
  development_detail: 'Development build: this computer is not enrolled and no remote connection is configured.',
  still_stopping: 'Still stopping active operations. Keep controls open and check status.',
};

// Registers the per-file setup. `extra` (sync or async) gives documents served beside the page files.
export function use_page_fixture({ extra = () => ({}) } = {}) {
  const fixture = { policy: undefined, server: undefined, browser: undefined };
  before(async () => {
    fixture.policy = served_policy();
    fixture.server = await start_page_server({ policy: fixture.policy, extra: await extra() });
    fixture.browser = await launch_browser();
  });
  after(async () => {
    await fixture.browser?.close();
    await fixture.server?.close();
  });

  // Opens `doc` with the stub bridge unless `bridge` is false, after any further `init_scripts`.
  // Closes the page when `t` ends.
  fixture.open = async (t, { bridge = true, listen = 'accept', doc = '/index.html', init_scripts = [] } = {}) => {
    const page = await fixture.browser.context.newPage();
    t.after(() => page.close());
    const page_errors = [];
    page.on('pageerror', (error) => page_errors.push(String(error)));
    if (bridge) await page.addInitScript(install_stub_bridge, { listen });
    for (const script of init_scripts) await page.addInitScript(script);
    const response = await page.goto(fixture.server.origin + doc);
    return { ...make_driver(page, page_errors), response };
  };
  return fixture;
}

function make_driver(page, page_errors) {
  // Gives the page one turn of its event loop, so handlers started by the last step have run.
  // A message task rather than a timer, so a test can count the page's own timers.
  const next_task = () => page.evaluate(() => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  }));
  return {
    page,
    page_errors,
    state: () => page.evaluate(() => {
      const text = (id) => document.getElementById(id).textContent;
      const disabled = (id) => document.getElementById(id).disabled;
      return {
        phase: text('phase'),
        detail: text('detail'),
        error: text('error'),
        pause_disabled: disabled('pause'),
        resume_disabled: disabled('resume'),
        quit_disabled: disabled('quit'),
      };
    }),
    calls: () => page.evaluate(() => window.__stub.calls()),
    subscriptions: () => page.evaluate(() => window.__stub.subscriptions()),
    resolve: (index, value) => page.evaluate(([i, v]) => window.__stub.resolve(i, v), [index, value]),
    reject: (index, reason) => page.evaluate(([i, r]) => window.__stub.reject(i, r), [index, reason]),
    emit: (name, payload) => page.evaluate(([n, p]) => window.__stub.emit(n, p), [name, payload]),
    click: async (id) => {
      await page.click(`#${id}`);
      await next_task();
    },
    next_task,
  };
}

// What the page shows in its two derived states.
export function checking_state() {
  return {
    phase: texts.checking,
    detail: texts.checking_detail,
    error: '',
    pause_disabled: false,
    resume_disabled: true,
    quit_disabled: false,
  };
}

export function unverified_state(error) {
  return {
    phase: texts.unverified,
    detail: texts.unverified_detail,
    error,
    pause_disabled: false,
    resume_disabled: true,
    quit_disabled: false,
  };
}
