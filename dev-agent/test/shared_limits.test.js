'use strict';
// Another local user takes what the machine shares between its users, in a network namespace
// of the test's own: every port there is, or the agent's few open files under a flood. The
// person's pauses through quarnctl go through the agent's local socket and must all land, each
// one in the agent's journal. Needs QUARNCTL (ctest passes the built one) and root (for the
// namespace, and to run the other user as nobody).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { start_agent, sleep } = require('./harness');
const { can_switch_user, hold_idle_connections, take_every_port, run_script } = require('./second_user');
const { private_network, FIRST_UNPRIVILEGED_PORT } = require('./private_network');
const { QUARNCTL, quarnctl, record_of } = require('./quarnctl');

const T = { timeout: 280000 };
const PAUSES = 20;
const PAUSE = 'POST /v1/access {"enabled":false}';
const ALLOW = 'POST /v1/access {"enabled":true}';

function skip_reason() {
  if (QUARNCTL === undefined) return 'QUARNCTL is not set';
  if (!can_switch_user) return 'needs root for a network namespace of its own and another user';
  return null;
}

/**
 * Allows once, then pauses PAUSES times through quarnctl in the namespace; each must land. The
 * times of the pauses (process start to end) go to the test's notes.
 */
async function pauses_land(t, agent, inside) {
  const mark = agent.journal_lines().length;
  assert.equal(record_of(await quarnctl('allow', agent.folder, inside()), 'allow').phase, 'ready');
  const times = [];
  for (let round = 0; round < PAUSES; round += 1) {
    const started = process.hrtime.bigint();
    const paused = record_of(await quarnctl('pause', agent.folder, inside()), `pause ${round}`);
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
    assert.equal(paused.phase, 'paused', `pause ${round}`);
  }
  times.sort((a, b) => a - b);
  t.diagnostic(`quarnctl pause: median ${times[PAUSES / 2].toFixed(1)} ms, slowest ${times[PAUSES - 1].toFixed(1)} ms`);
  assert.deepEqual(agent.journal_lines().slice(mark), [ALLOW, ...Array(PAUSES).fill(PAUSE)],
    'every request reached the agent, and nothing else did');
}

// Connects from the namespace as the person, as a client without the local socket would.
const CONNECT_ON_PORT = `
    const socket = net.connect({ host: '127.0.0.1', port: Number(process.argv[1]) });
  socket.on('connect', () => { process.stdout.write('connected\\n'); process.exit(0); });
  socket.on('error', (error) => { process.stdout.write(error.code + '\\n'); process.exit(0); });
`;

test(`${PAUSES} pauses land while another user holds every port there is`, T, async (t) => {
  const why = skip_reason();
  if (why !== null) return t.skip(why);
  const network = await private_network(t);
  const agent = await start_agent(t, { wrapper: network.inside() });
  assert.ok(agent.descriptor.port >= FIRST_UNPRIVILEGED_PORT, `port ${agent.descriptor.port}`);
  const taken = await take_every_port(t, { prefix: network.inside({ as_nobody: true }) });
  // Every unprivileged port but the agent's own.
  assert.equal(taken, 65535 - FIRST_UNPRIVILEGED_PORT, `${taken} ports taken`);
  t.diagnostic(`another user holds ${taken} ports`);

  // The attack is real: no connection to the port can be made any more, nor a new listener.
  const on_port = run_script(t, CONNECT_ON_PORT, [agent.descriptor.port], { prefix: network.inside() });
  assert.equal(await on_port.next_line(), 'EADDRNOTAVAIL');
  const second = path.join(path.dirname(agent.folder), 'second');
  const refused = await start_agent(t, { folder: second, wrapper: network.inside() }).catch((error) => error);
  assert.match(String(refused), /cannot listen on 127\.0\.0\.1: EADDRINUSE/);
  // A descriptor that names no socket: the exchange fails, as it must with such an agent.
  const port_only = path.join(path.dirname(agent.folder), 'port-only');
  fs.mkdirSync(port_only, { mode: 0o700 });
  fs.writeFileSync(path.join(port_only, 'local-control.json'), JSON.stringify({ ...agent.descriptor, socket: undefined }));
  const without = await quarnctl('pause', port_only, network.inside());
  assert.deepEqual([without.code, without.stderr.trim()], [1, 'Cannot verify local agent status']);

  await pauses_land(t, agent, network.inside);
  return undefined;
});

/** Open descriptors of `pid` now. */
function open_files_of(pid) {
  return fs.readdirSync(`/proc/${pid}/fd`).length;
}

test(`${PAUSES} pauses land while another user keeps 3000 connections in flight to an agent that may open 1024 files`, T, async (t) => {
  const why = skip_reason();
  if (why !== null) return t.skip(why);
  const network = await private_network(t);
  // Started with a soft limit of 256: the agent runs with the hard one.
  const limited = ['/usr/bin/prlimit', '--nofile=256:1024', '--'];
  const agent = await start_agent(t, { wrapper: [...network.inside(), ...limited] });
  const limits = fs.readFileSync(`/proc/${agent.child.pid}/limits`, 'latin1');
  assert.match(limits, /^Max open files\s+1024\s+1024\s/m);

  const flood = await hold_idle_connections(t, agent.descriptor.port, 3000, { prefix: network.inside({ as_nobody: true }) });
  let most = 0;
  const watch = setInterval(() => {
    most = Math.max(most, open_files_of(agent.child.pid));
  }, 20);
  t.after(() => clearInterval(watch));
  await sleep(1000); // the flood at its height
  await pauses_land(t, agent, network.inside);
  const reset_after = await flood.closed_so_far();
  assert.ok(await flood.closes_beyond(reset_after), 'the flood went on after the last pause');
  clearInterval(watch);
  t.diagnostic(`the agent held at most ${most} descriptors`);
  assert.ok(most < 1024 - 64, `the agent held ${most} descriptors`);
  return undefined;
});
