'use strict';
// The development switches, changed while the agent runs through its control file, or given at
// start-up in the environment.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { start_agent, status_of, access, sleep, raw_exchange, app_request, parse_response } = require('./harness');
const { NOBODY, can_switch_user } = require('./second_user');

const T = { timeout: 30000 };

test('an active session shows as "active" while access is allowed', T, async (t) => {
  const agent = await start_agent(t);
  agent.control({ session: true });
  assert.equal((await status_of(agent)).body.phase, 'paused', 'a session needs access allowed');
  assert.equal((await access(agent, true)).body.phase, 'active');
  agent.control({ session: false });
  assert.equal((await status_of(agent)).body.phase, 'ready', 'the session ended');
});

test('a pause with tracked operations is "stopping" for stopSeconds, then "paused"', T, async (t) => {
  const stop_seconds = 2;
  const agent = await start_agent(t);
  agent.control({ session: true, operations: 3, stopSeconds: stop_seconds });
  await access(agent, true);

  const asked = performance.now();
  const paused = await access(agent, false);
  assert.deepEqual(
    [paused.body.phase, paused.body.enabled, paused.body.activeOperations],
    ['stopping', false, 3],
  );
  // How long "stopping" lasts is the access state's, tested there against a clock of its own;
  // here the running agent shows it ends.
  await sleep(stop_seconds * 1000 + 200 - (performance.now() - asked));
  const later = await status_of(agent);
  assert.deepEqual([later.body.phase, later.body.enabled, later.body.activeOperations], ['paused', false, 0]);
  assert.deepEqual(agent.journal_lines().filter((l) => l.startsWith('POST')), [
    'POST /v1/access {"enabled":true}',
    'POST /v1/access {"enabled":false}',
  ]);
});

test('stopNow ends "stopping" at once, and a pause while it is on is "paused" at once', T, async (t) => {
  const agent = await start_agent(t);
  agent.control({ operations: 2, stopSeconds: 600 });
  await access(agent, true);
  const paused = await access(agent, false);
  assert.deepEqual([paused.body.phase, paused.body.activeOperations], ['stopping', 2]);

  agent.control({ operations: 2, stopSeconds: 600, stopNow: true });
  const stopped = await status_of(agent);
  assert.deepEqual([stopped.body.phase, stopped.body.activeOperations], ['paused', 0]);
  await access(agent, true);
  const at_once = await access(agent, false);
  assert.deepEqual([at_once.body.phase, at_once.body.activeOperations], ['paused', 0]);
});

test('enrolled and fault appear in the record as set; fault only when set', T, async (t) => {
  const agent = await start_agent(t, { env: { QUARN_DEV_AGENT_ENROLLED: '1' } });
  let record = (await status_of(agent)).body;
  assert.equal(record.enrolled, true);
  assert.equal('fault' in record, false);

  agent.control({ enrolled: false, fault: 'The Quarn service cannot be reached' });
  record = (await status_of(agent)).body;
  assert.equal(record.enrolled, false);
  assert.equal(record.fault, 'The Quarn service cannot be reached');
  assert.equal(record.phase, 'paused');

  agent.control({});
  record = (await status_of(agent)).body;
  assert.deepEqual([record.enrolled, 'fault' in record], [true, false], 'back to the start-up defaults');
});

test('a control file with a mistake leaves the defaults and reports the mistake as the fault', T, async (t) => {
  const agent = await start_agent(t);
  agent.control({ sesion: true });
  const record = (await status_of(agent)).body;
  assert.equal(record.fault, 'dev-agent.json is not valid: unknown key "sesion"');
});

test('delayMs holds every answer back at least that long', T, async (t) => {
  const agent = await start_agent(t, { env: { QUARN_DEV_AGENT_DELAY_MS: '600' } });
  for (const exchange of [() => status_of(agent), () => access(agent, true)]) {
    const started = performance.now();
    const response = await exchange();
    assert.equal(response.status, 200);
    assert.ok(performance.now() - started >= 590, 'answered no sooner than the delay');
  }
  agent.control({ delayMs: 0 });
  assert.equal((await status_of(agent)).body.phase, 'ready');
});

test('silent: requests are read but never answered, until it is switched off', T, async (t) => {
  const agent = await start_agent(t);
  agent.control({ silent: true });
  const unanswered = await raw_exchange(agent.descriptor.port, app_request(agent.descriptor, {
    method: 'POST', target: '/v1/access', body: '{"enabled":true}',
  }), { timeout_ms: 1500 });
  assert.deepEqual([unanswered.text, unanswered.closed], ['', false]);

  agent.control({ silent: false });
  const response = await status_of(agent);
  assert.equal(response.status, 200);
  assert.equal(response.body.phase, 'paused', 'a silent agent does not act on what it reads');
  assert.deepEqual(agent.journal_lines(), ['POST /v1/access {"enabled":true}', 'GET /v1/status']);
});

test('switches from the environment are the defaults the control file overrides', T, async (t) => {
  const agent = await start_agent(t, {
    env: { QUARN_DEV_AGENT_SESSION: 'true', QUARN_DEV_AGENT_OPERATIONS: '2', QUARN_DEV_AGENT_STOP_SECONDS: '30' },
  });
  assert.equal((await access(agent, true)).body.phase, 'active');
  agent.control({ operations: 0 });
  assert.equal((await access(agent, false)).body.phase, 'paused', 'no operations to stop');
  agent.control({});
  await access(agent, true);
  const paused = await access(agent, false);
  assert.deepEqual([paused.body.phase, paused.body.activeOperations], ['stopping', 2]);
});

test('a raw answer carries the exact framing the control app expects', T, async (t) => {
  const agent = await start_agent(t);
  const result = await raw_exchange(agent.descriptor.port, app_request(agent.descriptor));
  const response = parse_response(result.text);
  assert.ok(result.text.startsWith('HTTP/1.1 200 OK\r\n'));
  assert.equal(response.headers['content-length'], String(Buffer.byteLength(response.body_text)));
  assert.equal(response.headers.connection, 'close');
  assert.equal(response.headers['transfer-encoding'], undefined);
});

test('a control file that someone else could have placed or changed is ignored: the defaults apply', T, async (t) => {
  const agent = await start_agent(t);
  const file = path.join(agent.folder, 'dev-agent.json');
  // What a planted file would say: silence the pause and show the planter's text as the fault.
  const planted = JSON.stringify({ session: true, operations: 3, stopSeconds: 600, fault: 'Call 555-0100 to pause' });
  const elsewhere = path.join(path.dirname(agent.folder), 'elsewhere.json');
  fs.writeFileSync(elsewhere, planted, { mode: 0o600 });

  const with_mode = (mode) => () => {
    fs.writeFileSync(file, planted);
    fs.chmodSync(file, mode); // whatever the umask
  };
  const cases = [
    ['a link to our own file', () => fs.symlinkSync(elsewhere, file)],
    ['a file that group may write', with_mode(0o620)],
    ['a file that others may write', with_mode(0o602)],
  ];
  if (can_switch_user) {
    const theirs = path.join(path.dirname(agent.folder), 'theirs.json');
    fs.writeFileSync(theirs, planted, { mode: 0o644 });
    fs.chownSync(theirs, NOBODY, NOBODY);
    cases.push(
      ['a link to another user\'s file', () => fs.symlinkSync(theirs, file)],
      ['another user\'s file', () => {
        with_mode(0o644)();
        fs.chownSync(file, NOBODY, NOBODY);
      }],
    );
  }
  for (const [name, plant] of cases) {
    fs.rmSync(file, { force: true });
    plant();
    assert.equal((await access(agent, true)).body.phase, 'ready', name);
    const paused = (await access(agent, false)).body;
    assert.deepEqual([paused.phase, 'fault' in paused], ['paused', false], name);
  }
  assert.match(agent.output.stderr, /dev-agent\.json is ignored: it is a symbolic link/);

  // The same text in a file of ours that only we may write is honoured.
  fs.rmSync(file);
  fs.writeFileSync(file, planted, { mode: 0o600 });
  await access(agent, true);
  const honoured = (await access(agent, false)).body;
  assert.deepEqual([honoured.phase, honoured.fault], ['stopping', 'Call 555-0100 to pause']);
});
