// Failures, buttons and ordering: what each click asks for, how a failure is shown, and that
// results and events are applied in the order they reach the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { texts, unverified_state, use_page_fixture } from './support/harness.mjs';

const fixture = use_page_fixture();

const paused = { nodeId: 'node-1', phase: 'paused', enabled: false, enrolled: true };
const ready = { nodeId: 'node-1', phase: 'ready', enabled: true, enrolled: true };
const stopping = { nodeId: 'node-1', phase: 'stopping', enabled: false, enrolled: true, activeOperations: 3 };

// Each way a failure reaches the page. The page starts verified (allow enabled) so the switch shows.
const failures = [
  { name: 'get_status rejected', message: 'Quarn agent is not running',
    run: async (d, m) => { await d.emit('quarn-status', paused); await d.reject(0, m); } },
  { name: '"quarn-error" event', message: 'Cannot verify local agent status',
    run: async (d, m) => { await d.resolve(0, paused); await d.emit('quarn-error', m); } },
  { name: 'set_access from pause rejected', message: 'Local control worker failed',
    run: async (d, m) => { await d.resolve(0, paused); await d.click('pause'); await d.reject(1, m); } },
  { name: 'set_access from allow rejected', message: 'Local agent identity mismatch',
    run: async (d, m) => { await d.resolve(0, paused); await d.click('resume'); await d.reject(1, m); } },
  { name: 'pause_and_quit rejected while stopping', message: texts.still_stopping,
    run: async (d, m) => { await d.resolve(0, stopping); await d.click('quit'); await d.reject(1, m); } },
  { name: 'a rejection reason that is not a string is shown as text', message: 'Error: bridge gone',
    run: async (d) => {
      await d.resolve(0, paused);
      await d.click('pause');
      await d.page.evaluate(() => window.__stub.reject(1, new Error('bridge gone')));
    } },
];

for (const row of failures) {
  test(`failure: ${row.name}`, async (t) => {
    const driver = await fixture.open(t);
    await row.run(driver, row.message);
    assert.deepEqual(await driver.state(), unverified_state(row.message));
    assert.deepEqual(driver.page_errors, []);
  });
}

test('the buttons ask for exactly their commands, pause and quit also while unverified', async (t) => {
  const driver = await fixture.open(t);
  await driver.reject(0, 'Quarn agent is not running');
  await driver.click('pause');
  await driver.click('quit');
  await driver.resolve(1, paused);
  await driver.click('resume');
  assert.deepEqual(await driver.calls(), [
    { name: 'get_status', args: undefined, settled: true },
    { name: 'set_access', args: { enabled: false }, settled: true },
    { name: 'pause_and_quit', args: undefined, settled: false },
    { name: 'set_access', args: { enabled: true }, settled: false },
  ]);
});

test('a "quarn-error" after a good status makes the page unverified; the next status clears it', async (t) => {
  const driver = await fixture.open(t);
  await driver.resolve(0, paused);
  await driver.emit('quarn-error', 'Cannot verify local agent status');
  assert.deepEqual(await driver.state(), unverified_state('Cannot verify local agent status'));
  await driver.emit('quarn-status', paused);
  assert.deepEqual(await driver.state(), {
    phase: texts.off, detail: texts.enrolled_detail, error: '',
    pause_disabled: false, resume_disabled: false, quit_disabled: false,
  });
});

test('a successful pause_and_quit leaves the page as it was', async (t) => {
  const driver = await fixture.open(t);
  await driver.resolve(0, ready);
  const before = await driver.state();
  await driver.click('quit');
  await driver.resolve(1, null);
  assert.deepEqual(await driver.state(), before);
  assert.deepEqual(driver.page_errors, []);
});

test('two quick allow clicks make two calls, and each answer is shown as it arrives', async (t) => {
  const driver = await fixture.open(t);
  await driver.resolve(0, paused);
  await driver.click('resume');
  await driver.click('resume');
  const calls = await driver.calls();
  assert.deepEqual(calls.map((c) => [c.name, c.args, c.settled]), [
    ['get_status', undefined, true],
    ['set_access', { enabled: true }, false],
    ['set_access', { enabled: true }, false],
  ]);
  // The second answer arrives first and is shown; then the first arrives and is shown over it.
  await driver.resolve(2, ready);
  assert.equal((await driver.state()).phase, texts.allowed);
  await driver.resolve(1, { ...paused, activeOperations: 0 });
  assert.equal((await driver.state()).phase, texts.off);
  assert.equal((await driver.state()).resume_disabled, false);
});

// The initial answer and the first events may come in either order: the last one applied wins.
const orderings = [
  { name: 'event, then get_status answer',
    steps: [(d) => d.emit('quarn-status', ready), (d) => d.resolve(0, paused)], phase: texts.off, error: '' },
  { name: 'get_status answer, then event',
    steps: [(d) => d.resolve(0, paused), (d) => d.emit('quarn-status', ready)], phase: texts.allowed, error: '' },
  { name: 'error event, then get_status answer',
    steps: [(d) => d.emit('quarn-error', 'Quarn agent is not running'), (d) => d.resolve(0, paused)],
    phase: texts.off, error: '' },
  { name: 'status event, then get_status rejected',
    steps: [(d) => d.emit('quarn-status', paused), (d) => d.reject(0, 'Cannot verify local agent status')],
    phase: texts.unverified, error: 'Cannot verify local agent status' },
  { name: 'late set_access answer after a newer event',
    steps: [(d) => d.resolve(0, paused), (d) => d.click('resume'), (d) => d.emit('quarn-status', paused),
      (d) => d.resolve(1, stopping)],
    phase: texts.stopping, error: '' },
];

for (const row of orderings) {
  test(`ordering: ${row.name}`, async (t) => {
    const driver = await fixture.open(t);
    for (const step of row.steps) await step(driver);
    const state = await driver.state();
    assert.equal(state.phase, row.phase);
    assert.equal(state.error, row.error);
  });
}
