'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { switches_from_env, current_switches } = require('../src/switches');
const { temp_folder } = require('./harness');

const DEFAULTS = { session: false, operations: 0, stopSeconds: 0, stopNow: false, enrolled: false, fault: '', delayMs: 0, silent: false, exit: '' };

test('environment variables set the start-up defaults', () => {
  const cases = [
    [{}, DEFAULTS],
    [{ QUARN_DEV_AGENT_SESSION: '1', QUARN_DEV_AGENT_ENROLLED: 'true', QUARN_DEV_AGENT_SILENT: 'off' }, { ...DEFAULTS, session: true, enrolled: true }],
    [{ QUARN_DEV_AGENT_OPERATIONS: '3', QUARN_DEV_AGENT_STOP_SECONDS: '2.5', QUARN_DEV_AGENT_STOP_NOW: 'yes' }, { ...DEFAULTS, operations: 3, stopSeconds: 2.5, stopNow: true }],
    [{ QUARN_DEV_AGENT_FAULT: 'Service unreachable', QUARN_DEV_AGENT_DELAY_MS: '1500' }, { ...DEFAULTS, fault: 'Service unreachable', delayMs: 1500 }],
    [{ QUARN_DEV_AGENT_EXIT: 'crash', QUARN_DEV_AGENT_SESSION: '' }, { ...DEFAULTS, exit: 'crash' }],
  ];
  for (const [env, expected] of cases) {
    assert.deepEqual(switches_from_env(env), { ok: true, switches: expected }, JSON.stringify(env));
  }
});

test('a malformed environment variable is refused and named', () => {
  const cases = [
    ['QUARN_DEV_AGENT_SESSION', 'maybe'],
    ['QUARN_DEV_AGENT_OPERATIONS', '-1'],
    ['QUARN_DEV_AGENT_OPERATIONS', '2.5'],
    ['QUARN_DEV_AGENT_OPERATIONS', '1000001'],
    ['QUARN_DEV_AGENT_STOP_SECONDS', 'soon'],
    ['QUARN_DEV_AGENT_DELAY_MS', '600001'],
    ['QUARN_DEV_AGENT_EXIT', 'later'],
  ];
  for (const [name, value] of cases) {
    const result = switches_from_env({ [name]: value });
    assert.equal(result.ok, false, `${name}=${value}`);
    assert.ok(result.error.startsWith(`${name}: expected`), result.error);
  }
});

test('the control file overrides the defaults key by key and is read anew each time', (t) => {
  const { root } = temp_folder(t);
  const file = path.join(root, 'dev-agent.json');
  const defaults = { ...DEFAULTS, enrolled: true, delayMs: 10 };

  assert.deepEqual(current_switches(defaults, file), defaults, 'no file: the defaults');
  fs.writeFileSync(file, JSON.stringify({ session: true, operations: 2, stopSeconds: 0.5, fault: 'x' }), { mode: 0o600 }); // private, whatever the umask
  assert.deepEqual(current_switches(defaults, file), { ...defaults, session: true, operations: 2, stopSeconds: 0.5, fault: 'x' });
  fs.writeFileSync(file, JSON.stringify({ enrolled: false, silent: true, exit: 'clean' }), { mode: 0o600 });
  assert.deepEqual(current_switches(defaults, file), { ...defaults, enrolled: false, silent: true, exit: 'clean' });
});

test('an unusable control file changes nothing and shows as a fault', (t) => {
  const { root } = temp_folder(t);
  const file = path.join(root, 'dev-agent.json');
  const cases = [
    ['{"session": tru', 'not JSON'],
    ['[]', 'not a JSON object'],
    ['{"sesion": true}', 'unknown key "sesion"'],
    ['{"operations": -2}', 'operations: expected a whole number'],
    ['{"delayMs": "100"}', 'delayMs: expected a whole number'],
    ['{"enrolled": 1}', 'enrolled: expected true or false'],
    ['{"fault": null}', 'fault: expected a string'],
    ['{"exit": "now"}', 'exit: expected one of'],
  ];
  for (const [text, problem] of cases) {
    fs.writeFileSync(file, text, { mode: 0o600 });
    const switches = current_switches({ ...DEFAULTS, session: true }, file);
    assert.equal(switches.session, true, text);
    assert.ok(switches.fault.startsWith(`dev-agent.json is not valid: ${problem}`), `${text}: ${switches.fault}`);
  }
  fs.rmSync(file);
  fs.mkdirSync(file, { mode: 0o700 });
  assert.equal(current_switches(DEFAULTS, file).fault, 'dev-agent.json is not valid: not a regular file');
});
