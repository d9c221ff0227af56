// How a status record is shown: headline, detail line, error line and the allow button, for
// records that arrive as the answer to get_status, as a "quarn-status" event or as the answer to
// an access change. A record with a truthy fault is shown like a failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { texts, unverified_state, use_page_fixture } from './support/harness.mjs';

const fixture = use_page_fixture();

const verified = (phase, detail, resume_disabled) => ({
  phase, detail, error: '', pause_disabled: false, resume_disabled, quit_disabled: false,
});
const base = { nodeId: 'node-1', enrolled: true, enabled: false };

const rows = [
  // Headlines: only the four exact phases have their own.
  { name: 'paused, enrolled', every_route: true, record: { ...base, phase: 'paused' },
    shows: verified(texts.off, texts.enrolled_detail, false) },
  { name: 'ready, enabled, not enrolled', record: { ...base, phase: 'ready', enabled: true, enrolled: false },
    shows: verified(texts.allowed, texts.development_detail, true) },
  { name: 'active, enabled', record: { ...base, phase: 'active', enabled: true },
    shows: verified(texts.active, texts.enrolled_detail, true) },
  { name: 'stopping with 3 operations', every_route: true, record: { ...base, phase: 'stopping', activeOperations: 3 },
    shows: verified(texts.stopping, `3${texts.stopping_detail_tail}`, true) },
  { name: 'stopping with 0 operations, not enrolled', record: { ...base, phase: 'stopping', enrolled: false, activeOperations: 0 },
    shows: verified(texts.stopping, `0${texts.stopping_detail_tail}`, true) },
  { name: 'stopping with activeOperations the text "3"', record: { ...base, phase: 'stopping', activeOperations: '3' },
    shows: verified(texts.stopping, `3${texts.stopping_detail_tail}`, true) },
  // Without a count the sentence goes without it, never "undefined" or "NaN".
  ...[['missing', undefined], ['null', null], ['a word', 'three'], ['an empty string', ''],
    ['a negative text', '-3'], ['an object', {}], ['true', true]]
    .map(([what, count]) => ({
      name: `stopping with activeOperations ${what}`, every_route: what === 'missing',
      record: { ...base, phase: 'stopping', ...(count === undefined ? {} : { activeOperations: count }) },
      shows: verified(texts.stopping, texts.stopping_detail_without_count, true),
    })),
  { name: 'phase in another letter case', every_route: true, record: { ...base, phase: 'Paused' },
    shows: verified(texts.unverified, texts.enrolled_detail, false) },
  { name: 'phase with a trailing space', record: { ...base, phase: 'paused ' },
    shows: verified(texts.unverified, texts.enrolled_detail, false) },
  { name: 'phase missing', record: { nodeId: 'node-1', enrolled: false },
    shows: verified(texts.unverified, texts.development_detail, false) },
  { name: 'phase not a string', record: { ...base, phase: 0 },
    shows: verified(texts.unverified, texts.enrolled_detail, false) },
  { name: 'phase the text "STOPPING" does not count as stopping', record: { ...base, phase: 'STOPPING', activeOperations: 2 },
    shows: verified(texts.unverified, texts.enrolled_detail, false) },

  // The allow button follows a truthy `enabled`.
  { name: 'enabled 1', record: { ...base, phase: 'paused', enabled: 1 },
    shows: verified(texts.off, texts.enrolled_detail, true) },
  { name: 'enabled "yes"', record: { ...base, phase: 'paused', enabled: 'yes' },
    shows: verified(texts.off, texts.enrolled_detail, true) },
  { name: 'enabled {}', record: { ...base, phase: 'paused', enabled: {} },
    shows: verified(texts.off, texts.enrolled_detail, true) },
  { name: 'enabled 0', record: { ...base, phase: 'paused', enabled: 0 },
    shows: verified(texts.off, texts.enrolled_detail, false) },
  { name: 'enabled ""', record: { ...base, phase: 'paused', enabled: '' },
    shows: verified(texts.off, texts.enrolled_detail, false) },
  { name: 'enabled null', record: { ...base, phase: 'paused', enabled: null },
    shows: verified(texts.off, texts.enrolled_detail, false) },
  { name: 'enabled missing', record: { nodeId: 'node-1', phase: 'paused', enrolled: true },
    shows: verified(texts.off, texts.enrolled_detail, false) },

  // The detail line follows a truthy `enrolled`.
  { name: 'enrolled "" is not enrolled', record: { ...base, phase: 'paused', enrolled: '' },
    shows: verified(texts.off, texts.development_detail, false) },
  { name: 'enrolled 1 is enrolled', record: { ...base, phase: 'paused', enrolled: 1 },
    shows: verified(texts.off, texts.enrolled_detail, false) },

  // `fault`: truthy means failure, the empty string and other falsy values do not.
  { name: 'paused with a fault', every_route: true, record: { ...base, phase: 'paused', fault: 'Agent store is damaged' },
    shows: unverified_state('Agent store is damaged') },
  { name: 'a non-string truthy fault is shown as text', record: { ...base, phase: 'ready', fault: 42 },
    shows: unverified_state('42') },
  { name: 'empty-string fault', every_route: true, record: { ...base, phase: 'paused', fault: '' },
    shows: verified(texts.off, texts.enrolled_detail, false) },
  { name: 'null fault', record: { ...base, phase: 'ready', enabled: true, fault: null },
    shows: verified(texts.allowed, texts.enrolled_detail, true) },
  { name: 'false fault', record: { ...base, phase: 'paused', fault: false },
    shows: verified(texts.off, texts.enrolled_detail, false) },
];

// Each way a record reaches the page: the first step leaves the page waiting, `deliver` hands over.
const routes = [
  { name: 'get_status result', deliver: (d, record) => d.resolve(0, record) },
  { name: '"quarn-status" event', deliver: (d, record) => d.emit('quarn-status', record) },
  {
    name: 'set_access result',
    deliver: async (d, record) => {
      await d.click('pause');
      await d.resolve(1, record);
    },
  },
];

// The whole table as the first answer; a representative part along the other two routes.
for (const [index, route] of routes.entries()) {
  for (const row of rows.filter((r) => index === 0 || r.every_route)) {
    test(`${route.name}: ${row.name}`, async (t) => {
      const driver = await fixture.open(t);
      await route.deliver(driver, row.record);
      assert.deepEqual(await driver.state(), row.shows);
      assert.deepEqual(driver.page_errors, []);
    });
  }
}

test('a verified state replaces an unverified one completely', async (t) => {
  const driver = await fixture.open(t);
  await driver.reject(0, 'Quarn agent is not running');
  assert.deepEqual(await driver.state(), unverified_state('Quarn agent is not running'));
  await driver.emit('quarn-status', { ...base, phase: 'paused' });
  assert.deepEqual(await driver.state(), verified(texts.off, texts.enrolled_detail, false));
});

test('extra members of a record are ignored', async (t) => {
  const driver = await fixture.open(t);
  await driver.resolve(0, { ...base, phase: 'ready', enabled: true, version: '2', peers: [1, 2], note: 'x' });
  assert.deepEqual(await driver.state(), verified(texts.allowed, texts.enrolled_detail, true));
});
