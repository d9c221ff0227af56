'use strict';
// Another local user against the agent: small node scripts run as "nobody" (65534), the way a
// hostile second account on the same computer would reach the agent's loopback port. Switching
// users needs root; the same scripts also run as this user, for comparison.

const { spawn } = require('node:child_process');
const { DEFAULTS } = require('../src/http/control_server');

const NOBODY = 65534;
// Enough idle connections to fill every slot of the agent, and more.
const MORE_THAN_THE_LIMIT = DEFAULTS.max_connections + 16;
const can_switch_user = process.getuid() === 0;

/**
 * Runs `source` under node with `args`, as nobody when `as_nobody`. Lines it prints are handed
 * out in order by `next_line()`; writing to its standard input is left to the script's protocol.
 */
function run_script(t, source, args, { as_nobody }) {
  const child = spawn(process.execPath, ['-e', source, ...args.map(String)], {
    ...(as_nobody ? { uid: NOBODY, gid: NOBODY } : {}),
    cwd: '/',
    env: {},
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  t.after(() => child.kill('SIGKILL'));
  const lines = [];
  const waiting = [];
  let rest = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const parts = (rest + chunk).split('\n');
    rest = parts.pop();
    for (const line of parts) {
      const waiter = waiting.shift();
      if (waiter === undefined) lines.push(line);
      else waiter.resolve(line);
    }
  });
  child.on('exit', (code) => {
    for (const waiter of waiting.splice(0)) waiter.reject(new Error(`script exited with ${code}`));
  });
  const next_line = () => {
    if (lines.length > 0) return Promise.resolve(lines.shift());
    if (child.exitCode !== null) return Promise.reject(new Error(`script exited with ${child.exitCode}`));
    return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
  };
  return { child, next_line };
}

// Opens `count` connections that never send a byte and reopens each one as soon as it is closed.
// A line on standard input asks how many have been closed so far.
const IDLE_HOLDER = `
  const net = require('node:net');
  const [port, count] = process.argv.slice(1).map(Number);
  let connected = 0;
  let closed = 0;
  function hold() {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('connect', () => {
      connected += 1;
      if (connected === count) process.stdout.write('holding\\n');
    });
    socket.on('error', () => {});
    socket.resume(); // read, so that a close or a reset is noticed
    socket.on('close', () => {
      closed += 1;
      hold();
    });
  }
  for (let i = 0; i < count; i += 1) hold();
  process.stdin.on('data', () => process.stdout.write(closed + '\\n'));
`;

/**
 * Holds `count` idle connections to `port`, reopening each one the agent drops.
 * @returns {Promise<{closed_so_far: () => Promise<number>}>} once all `count` have connected
 */
async function hold_idle_connections(t, port, count, { as_nobody }) {
  const holder = run_script(t, IDLE_HOLDER, [port, count], { as_nobody });
  const first = await holder.next_line();
  if (first !== 'holding') throw new Error(`the holder said ${first}`);
  return {
    closed_so_far: async () => {
      holder.child.stdin.write('\n');
      return Number(await holder.next_line());
    },
  };
}

// Makes one exchange: sends its second argument and prints what came back, as JSON
// {text, closed}, once the connection closes (or after 3 s without a close).
const ONE_EXCHANGE = `
  const net = require('node:net');
  const [port, request] = process.argv.slice(1);
  const socket = net.connect({ host: '127.0.0.1', port: Number(port) });
  let text = '';
  const report = (closed) => {
    process.stdout.write(JSON.stringify({ text, closed }) + '\\n');
    process.exit(0);
  };
  const timer = setTimeout(() => report(false), 3000);
  socket.on('connect', () => socket.write(request));
  socket.on('data', (chunk) => (text += chunk));
  socket.on('error', () => {});
  socket.on('close', () => {
    clearTimeout(timer);
    report(true);
  });
`;

/** Sends `request` to `port` as nobody (or as this user); resolves {text, closed}. */
async function exchange_as(t, port, request, { as_nobody }) {
  const script = run_script(t, ONE_EXCHANGE, [port, request], { as_nobody });
  return JSON.parse(await script.next_line());
}

module.exports = { NOBODY, MORE_THAN_THE_LIMIT, can_switch_user, run_script, hold_idle_connections, exchange_as };
