'use strict';
// Another local user ("nobody") against the running agent: it may find the port, and even the
// token, but it can neither talk to the agent nor keep the agent's own user out.
const test = require('node:test');
const assert = require('node:assert/strict');
const { start_agent, status_of, access, app_request } = require('./harness');
const { MORE_THAN_THE_LIMIT, can_switch_user, hold_idle_connections, exchange_as } = require('./second_user');

const T = { timeout: 60000 };

test('another user\'s connection is closed unanswered, even with the token, and leaves no trace', T, async (t) => {
  if (!can_switch_user) return t.skip('needs root to run a client as another user');
  const agent = await start_agent(t);
  const allow = app_request(agent.descriptor, { method: 'POST', target: '/v1/access', body: '{"enabled":true}' });

  const theirs = await exchange_as(t, agent.descriptor.port, allow, { as_nobody: true });
  assert.deepEqual(theirs, { text: '', closed: true });
  assert.deepEqual(agent.journal_lines(), [], 'nothing journalled');

  const ours = await exchange_as(t, agent.descriptor.port, allow, { as_nobody: false });
  assert.match(ours.text, /^HTTP\/1\.1 200 OK\r\n/, 'the same request from our user is answered');
  assert.deepEqual(agent.journal_lines(), ['POST /v1/access {"enabled":true}']);
  return undefined;
});

test('pauses go through while another user holds more idle connections than the limit and reopens them', T, async (t) => {
  if (!can_switch_user) return t.skip('needs root to run a client as another user');
  const agent = await start_agent(t);
  const flood = await hold_idle_connections(t, agent.descriptor.port, MORE_THAN_THE_LIMIT, { as_nobody: true });
  const closed_before = await flood.closed_so_far();
  for (let round = 0; round < 5; round += 1) {
    assert.equal((await access(agent, true)).body?.phase, 'ready', `allow, round ${round}`);
    const paused = await access(agent, false);
    assert.deepEqual([paused.status, paused.body?.phase], [200, 'paused'], `pause, round ${round}`);
    assert.equal((await status_of(agent)).body?.phase, 'paused', `status, round ${round}`);
  }
  assert.ok(await flood.closes_beyond(closed_before), 'the holder kept reopening during the pauses');
  return undefined;
});
