'use strict';
// quarnctl, the control app's command-line companion, against the development agent.
// Its path comes in QUARNCTL (ctest passes the built one); without it the test is skipped.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { start_agent, temp_folder, status_of, raw_exchange, app_request } = require('./harness');
const { MORE_THAN_THE_LIMIT, can_switch_user, hold_idle_connections } = require('./second_user');
const { QUARNCTL, quarnctl, record_of } = require('./quarnctl');

const T = { timeout: 30000 };
// Each quarnctl run may take a second or more on a loaded machine, flooded or not.
const FLOODED = { timeout: 150000 };

test('quarnctl status, allow and pause against the development agent', T, async (t) => {
  if (QUARNCTL === undefined) return t.skip('QUARNCTL is not set');
  const agent = await start_agent(t, { env: { QUARN_DEV_AGENT_NODE_ID: 'ctl-node', QUARN_DEV_AGENT_ENROLLED: 'true' } });
  const steps = [
    ['status', 'paused', false],
    ['allow', 'ready', true],
    ['status', 'ready', true],
    ['pause', 'paused', false],
  ];
  for (const [verb, phase, enabled] of steps) {
    const record = record_of(await quarnctl(verb, agent.folder));
    assert.deepEqual(record, { nodeId: 'ctl-node', phase, enabled, enrolled: true, activeOperations: 0 }, verb);
  }
  assert.deepEqual(agent.journal_lines(), [
    'GET /v1/status',
    'POST /v1/access {"enabled":true}',
    'GET /v1/status',
    'POST /v1/access {"enabled":false}',
  ]);
});

test('quarnctl shows "stopping", operations and a fault exactly as the agent reports them', T, async (t) => {
  if (QUARNCTL === undefined) return t.skip('QUARNCTL is not set');
  const agent = await start_agent(t);
  agent.control({ session: true, operations: 2, stopSeconds: 30, fault: 'Service unreachable' });
  assert.equal(record_of(await quarnctl('allow', agent.folder)).phase, 'active');
  const paused = record_of(await quarnctl('pause', agent.folder));
  assert.deepEqual([paused.phase, paused.activeOperations, paused.fault], ['stopping', 2, 'Service unreachable']);
});

test('quarnctl reports failures with the control app\'s messages and exit status 1', T, async (t) => {
  if (QUARNCTL === undefined) return t.skip('QUARNCTL is not set');
  const { quarn } = temp_folder(t);
  const not_running = await quarnctl('status', quarn);
  assert.deepEqual([not_running.code, not_running.stderr.trim(), not_running.stdout], [1, 'Quarn agent is not running', '']);

  // A descriptor with the agent's port (and no socket) but another token: the agent refuses it.
  const agent = await start_agent(t);
  const forged = temp_folder(t).quarn;
  fs.mkdirSync(forged, { mode: 0o700 });
  fs.writeFileSync(`${forged}/local-control.json`, JSON.stringify({ ...agent.descriptor, socket: undefined, token: 'e'.repeat(64) }));
  const refused = await quarnctl('allow', forged);
  assert.deepEqual([refused.code, refused.stderr.trim()], [1, 'Local agent refused the request']);
  assert.equal((await status_of(agent)).body.phase, 'paused');

  // The same descriptor naming a socket that is not there: no try on the port, which serves.
  fs.writeFileSync(`${forged}/local-control.json`, JSON.stringify(agent.descriptor));
  const journalled = agent.journal_lines().length;
  const no_socket = await quarnctl('pause', forged);
  assert.deepEqual([no_socket.code, no_socket.stderr.trim()], [1, 'Cannot verify local agent status']);
  assert.deepEqual(agent.journal_lines().slice(journalled), [], 'nothing reached the agent');

  // The agent dies and leaves its descriptor and socket: nothing listens on either any more.
  agent.control({ exit: 'crash' });
  await raw_exchange(agent.descriptor.port, app_request(agent.descriptor));
  await agent.exited;
  const stale = await quarnctl('status', agent.folder);
  assert.deepEqual([stale.code, stale.stderr.trim()], [1, 'Cannot verify local agent status']);
});

test('quarnctl pause goes through every time while another user floods the port with idle connections', FLOODED, async (t) => {
  if (QUARNCTL === undefined) return t.skip('QUARNCTL is not set');
  if (!can_switch_user) return t.skip('needs root to run a client as another user');
  const agent = await start_agent(t);
  const flood = await hold_idle_connections(t, agent.descriptor.port, MORE_THAN_THE_LIMIT, { as_nobody: true });
  const closed_before = await flood.closed_so_far();
  for (let round = 0; round < 5; round += 1) {
    assert.equal(record_of(await quarnctl('allow', agent.folder)).phase, 'ready', `allow, round ${round}`);
    assert.equal(record_of(await quarnctl('pause', agent.folder)).phase, 'paused', `pause, round ${round}`);
  }
  assert.ok(await flood.closes_beyond(closed_before), 'the holder kept reopening during the pauses');
  return undefined;
});
