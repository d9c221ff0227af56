'use strict';
// Another local user floods the agent's port, the way a hostile second account would: every
// connection the agent resets is reopened at once. The person's pauses through quarnctl must
// all land, each one in the agent's journal. Needs QUARNCTL (ctest passes the built one) and
// root (to run the flood as nobody).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { start_agent } = require('./harness');
const { can_switch_user, hold_idle_connections, grow_socket_table } = require('./second_user');
const { QUARNCTL, quarnctl, record_of } = require('./quarnctl');

// Generous: on a loaded machine each quarnctl run alone may take a second.
const T = { timeout: 280000 };
const PAUSES = 20;
const GROWN_TABLE_ROWS = 60000;

function skip_reason() {
  if (QUARNCTL === undefined) return 'QUARNCTL is not set';
  if (!can_switch_user) return 'needs root to run the flood as another user';
  return null;
}

/** Pauses PAUSES times through quarnctl, the first one from allowed; each must land. */
async function pauses_land(agent, flood) {
  assert.equal(record_of(await quarnctl('allow', agent.folder), 'allow').phase, 'ready');
  for (let round = 0; round < PAUSES; round += 1) {
    assert.equal(record_of(await quarnctl('pause', agent.folder), `pause ${round}`).phase, 'paused', `pause ${round}`);
  }
  const expected = ['POST /v1/access {"enabled":true}', ...Array(PAUSES).fill('POST /v1/access {"enabled":false}')];
  assert.deepEqual(agent.journal_lines(), expected, 'every request reached the agent, and nothing else did');
  // The holder had every connection in flight before the first pause and reopens each one at
  // once, so a reset after the last pause shows that it was at work throughout. (How many resets
  // fall within the pauses says nothing: the agent resets held connections in bursts, and a quick
  // machine can end all twenty pauses between two of them.)
  const reset_after = await flood.closed_so_far();
  assert.ok(await flood.closes_beyond(reset_after), 'the flood went on after the last pause');
}

for (const in_flight of [100, 3000]) {
  test(`${PAUSES} pauses land while another user keeps ${in_flight} connections in flight`, T, async (t) => {
    const why = skip_reason();
    if (why !== null) return t.skip(why);
    const agent = await start_agent(t);
    const flood = await hold_idle_connections(t, agent.descriptor.port, in_flight, { as_nobody: true });
    await pauses_land(agent, flood);
    return undefined;
  });
}

test(`${PAUSES} pauses land while another user holds ${GROWN_TABLE_ROWS} socket rows and keeps 40 connections in flight`, T, async (t) => {
  const why = skip_reason();
  if (why !== null) return t.skip(why);
  await grow_socket_table(t, GROWN_TABLE_ROWS, { as_nobody: true });
  const rows = fs.readFileSync('/proc/net/tcp', 'latin1').split('\n').length - 2;
  assert.ok(rows >= GROWN_TABLE_ROWS, `the table has ${rows} rows`);
  const agent = await start_agent(t);
  const flood = await hold_idle_connections(t, agent.descriptor.port, 40, { as_nobody: true });
  await pauses_land(agent, flood);
  return undefined;
});
