'use strict';
// Another local user floods the agent's port, the way a hostile second account would: every
// connection the agent resets is reopened at once. The person's pauses through quarnctl must
// all land, each one in the agent's journal. The agent here offers its port alone, as an agent
// without a local socket does (see start_tcp_only_agent): the port is what is measured. Needs
// QUARNCTL (ctest passes the built one) and root (to run the flood as nobody, and to give the
// grown socket tables a network of their own).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { start_agent, temp_folder } = require('./harness');
const { can_switch_user, hold_idle_connections, grow_socket_table } = require('./second_user');
const { QUARNCTL, quarnctl, record_of } = require('./quarnctl');
const { private_network } = require('./private_network');
const { SOCKET_NAME } = require('../src/http/local_socket');

// Generous: on a loaded machine each quarnctl run alone may take a second.
const T = { timeout: 280000 };
const PAUSES = 20;
const GROWN_TABLE_ROWS = 60000;
// As many as another user grew it to when the agent could not use socket diagnostics, and the
// pauses that had to read the table never reached the agent.
const LARGE_TABLE_ROWS = 317000;
// Runs the agent with socket(AF_NETLINK) refused, as some hardened services and containers do.
const REFUSING_NETLINK = ['/usr/bin/perl', path.join(__dirname, 'refuse_netlink.pl')];

/**
 * Starts an agent that serves on its port alone: in its Quarn folder something else has the
 * local socket's name, so it makes none and its descriptor names none.
 */
async function start_tcp_only_agent(t, options = {}) {
  const { quarn } = temp_folder(t);
  fs.mkdirSync(quarn, { mode: 0o700 });
  fs.writeFileSync(path.join(quarn, SOCKET_NAME), '');
  const agent = await start_agent(t, { ...options, folder: quarn });
  assert.equal(agent.descriptor.socket, undefined, 'no local socket');
  return agent;
}

function skip_reason() {
  if (QUARNCTL === undefined) return 'QUARNCTL is not set';
  if (!can_switch_user) return 'needs root to run the flood as another user';
  return null;
}

/**
 * Pauses PAUSES times through quarnctl (behind `wrap`, where the agent is: see private_network),
 * the first one from allowed; each must land. Tells how long the slowest took.
 */
async function pauses_land(t, agent, flood, wrap = []) {
  assert.equal(record_of(await quarnctl('allow', agent.folder, wrap), 'allow').phase, 'ready');
  let slowest = 0;
  for (let round = 0; round < PAUSES; round += 1) {
    const began = performance.now();
    const paused = await quarnctl('pause', agent.folder, wrap);
    slowest = Math.max(slowest, performance.now() - began);
    assert.equal(record_of(paused, `pause ${round}`).phase, 'paused', `pause ${round}`);
  }
  t.diagnostic(`the slowest pause took ${Math.round(slowest)} ms`);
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
    const agent = await start_tcp_only_agent(t);
    const flood = await hold_idle_connections(t, agent.descriptor.port, in_flight, { as_nobody: true });
    await pauses_land(t, agent, flood);
    return undefined;
  });
}

test(`${PAUSES} pauses land while another user holds ${GROWN_TABLE_ROWS} socket rows and keeps 40 connections in flight`, T, async (t) => {
  const why = skip_reason();
  if (why !== null) return t.skip(why);
  const network = await private_network(t, { few_ports: false });
  await grow_socket_table(t, GROWN_TABLE_ROWS, { as_nobody: true, prefix: network.inside({ as_nobody: true }) });
  assert.ok(network.tcp_rows() >= GROWN_TABLE_ROWS, `the table has ${network.tcp_rows()} rows`);
  const agent = await start_tcp_only_agent(t, { wrapper: network.inside() });
  const flood = await hold_idle_connections(t, agent.descriptor.port, 40, { as_nobody: true, prefix: network.inside({ as_nobody: true }) });
  await pauses_land(t, agent, flood, network.inside());
  return undefined;
});

test(`${PAUSES} pauses land with socket diagnostics refused to the agent, while another user holds ${LARGE_TABLE_ROWS} socket rows and keeps 3000 connections in flight`, T, async (t) => {
  const why = skip_reason();
  if (why !== null) return t.skip(why);
  const network = await private_network(t, { few_ports: false });
  await grow_socket_table(t, LARGE_TABLE_ROWS, { as_nobody: true, prefix: network.inside({ as_nobody: true }) });
  assert.ok(network.tcp_rows() >= LARGE_TABLE_ROWS, `the table has ${network.tcp_rows()} rows`);
  const agent = await start_tcp_only_agent(t, { wrapper: [...network.inside(), ...REFUSING_NETLINK] });
  const flood = await hold_idle_connections(t, agent.descriptor.port, 3000, { as_nobody: true, prefix: network.inside({ as_nobody: true }) });
  await pauses_land(t, agent, flood, network.inside());
  assert.match(agent.output.stderr, /socket diagnostics are unavailable/, 'the agent had only the table');
  return undefined;
});
