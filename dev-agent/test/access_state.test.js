'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { AccessState } = require('../src/access_state');

const SWITCHES = { session: false, operations: 0, stopSeconds: 0, stopNow: false, enrolled: false, fault: '', delayMs: 0, silent: false, exit: '' };

function fake_clock() {
  const clock = { now: 0 };
  clock.read = () => clock.now;
  return clock;
}

test('phases follow allow and pause, with and without operations to stop', () => {
  // Each step: [action, switches changes, ms to advance before reading, expected phase, expected activeOperations]
  const cases = [
    { name: 'starts paused', steps: [[null, {}, 0, 'paused', 0]] },
    { name: 'allow gives ready', steps: [['allow', {}, 0, 'ready', 0]] },
    { name: 'allow during a session gives active', steps: [['allow', { session: true }, 0, 'active', 0]] },
    { name: 'pause without operations is paused at once', steps: [['allow', { operations: 0, stopSeconds: 5 }, 0, 'ready', 0], ['pause', { operations: 0, stopSeconds: 5 }, 0, 'paused', 0]] },
    { name: 'operations that stop in no time give paused at once', steps: [['allow', {}, 0, 'ready', 0], ['pause', { operations: 3, stopSeconds: 0 }, 0, 'paused', 0]] },
    {
      name: 'operations stop for stopSeconds, then paused',
      steps: [
        ['allow', { session: true, operations: 2, stopSeconds: 3 }, 0, 'active', 0],
        ['pause', { session: true, operations: 2, stopSeconds: 3 }, 0, 'stopping', 2],
        [null, { session: true, operations: 2, stopSeconds: 3 }, 2999, 'stopping', 2],
        [null, { session: true, operations: 2, stopSeconds: 3 }, 1, 'paused', 0],
      ],
    },
    {
      name: 'a second pause while stopping keeps the first deadline',
      steps: [
        ['allow', {}, 0, 'ready', 0],
        ['pause', { operations: 1, stopSeconds: 2 }, 1500, 'stopping', 1],
        ['pause', { operations: 5, stopSeconds: 2 }, 499, 'stopping', 1],
        [null, {}, 1, 'paused', 0],
      ],
    },
    { name: 'pausing when already paused does not start stopping', steps: [['pause', { operations: 4, stopSeconds: 9 }, 0, 'paused', 0]] },
    {
      name: 'stopNow ends operations still stopping at the next reading, for good',
      steps: [
        ['allow', {}, 0, 'ready', 0],
        ['pause', { operations: 2, stopSeconds: 60 }, 0, 'stopping', 2],
        [null, { operations: 2, stopSeconds: 60, stopNow: true }, 0, 'paused', 0],
        [null, { operations: 2, stopSeconds: 60 }, 0, 'paused', 0],
      ],
    },
    { name: 'a pause while stopNow is on is paused at once', steps: [['allow', {}, 0, 'ready', 0], ['pause', { operations: 3, stopSeconds: 60, stopNow: true }, 0, 'paused', 0]] },
    {
      name: 'allow while stopping allows again',
      steps: [['allow', {}, 0, 'ready', 0], ['pause', { operations: 1, stopSeconds: 9 }, 0, 'stopping', 1], ['allow', {}, 0, 'ready', 0], [null, {}, 10000, 'ready', 0]],
    },
  ];
  for (const { name, steps } of cases) {
    const clock = fake_clock();
    const state = new AccessState(clock.read);
    steps.forEach(([action, changes, advance, phase, operations], i) => {
      const switches = { ...SWITCHES, ...changes };
      if (action === 'allow') state.allow();
      if (action === 'pause') state.pause(switches);
      clock.now += advance;
      const record = state.record('node', switches);
      assert.equal(record.phase, phase, `${name}, step ${i}`);
      assert.equal(record.activeOperations, operations, `${name}, step ${i}`);
      assert.equal(record.enabled, phase === 'ready' || phase === 'active', `${name}, step ${i}`);
    });
  }
});

test('the record carries exactly nodeId, phase, enabled, enrolled, activeOperations and a set fault', () => {
  const state = new AccessState(() => 0);
  assert.deepEqual(state.record('n-1', SWITCHES), {
    nodeId: 'n-1', phase: 'paused', enabled: false, enrolled: false, activeOperations: 0,
  });
  assert.deepEqual(state.record('', { ...SWITCHES, enrolled: true, fault: 'Service unreachable' }), {
    nodeId: '', phase: 'paused', enabled: false, enrolled: true, activeOperations: 0, fault: 'Service unreachable',
  });
  assert.deepEqual(Object.keys(state.record('n', { ...SWITCHES, fault: 'x' })), ['nodeId', 'phase', 'enabled', 'enrolled', 'activeOperations', 'fault']);
});

test('pause_now forgets operations still stopping', () => {
  const state = new AccessState(() => 0);
  state.allow();
  state.pause({ ...SWITCHES, operations: 2, stopSeconds: 60 });
  assert.equal(state.phase(SWITCHES), 'stopping');
  state.pause_now();
  assert.equal(state.phase(SWITCHES), 'paused');
});
