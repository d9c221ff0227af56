'use strict';
// Another local user against the agent: small node scripts run as "nobody" (65534), the way a
// hostile second account on the same computer would reach the agent's loopback port. Switching
// users needs root; the same scripts also run as this user, for comparison.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { DEFAULTS } = require('../src/http/control_server');

const NOBODY = 65534;
// Enough idle connections to fill every slot of the agent, and more.
const MORE_THAN_THE_LIMIT = DEFAULTS.max_connections + 16;
const can_switch_user = process.getuid() === 0;

/**
 * Runs `source` under node with `args`, as nobody when `as_nobody`. Lines it prints are handed
 * out in order by `next_line()`; writing to its standard input is left to the script's protocol.
 * `prefix`: a command that execs node itself, having become whoever it should (see
 * private_network.js); `as_nobody` is then left to it.
 * @param {import('node:test').TestContext} t
 * @param {string} source
 * @param {(string | number)[]} args
 * @param {{as_nobody: boolean, prefix?: string[]}} how
 */
function run_script(t, source, args, { as_nobody, prefix }) {
  const [program, ...before] = [...(prefix ?? []), process.execPath];
  const child = spawn(program, [...before, '-e', source, ...args.map(String)], {
    ...(as_nobody && prefix === undefined ? { uid: NOBODY, gid: NOBODY } : {}),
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

// The reconnect-at-once flood (see idle_holder.js; the e2e scenarios run the same text).
const IDLE_HOLDER = fs.readFileSync(path.join(__dirname, 'idle_holder.js'), 'utf8');

/**
 * Holds `count` idle connections to `port`, reopening each one the agent drops.
 * @returns {Promise<{closed_so_far: () => Promise<number>, closes_beyond: (count: number) => Promise<boolean>,
 *   stop: () => Promise<void>}>} once all `count` have connected; `stop` resolves once the holder
 *   has ended, and with it every connection of its own
 */
async function hold_idle_connections(t, port, count, { as_nobody, prefix }) {
  const holder = run_script(t, IDLE_HOLDER, [port, count], { as_nobody, prefix });
  const first = await holder.next_line();
  if (first !== 'holding') throw new Error(`the holder said ${first}`);
  const closed_so_far = async () => {
    holder.child.stdin.write('\n');
    return Number(await holder.next_line());
  };
  return {
    closed_so_far,
    // The agent holds a refused connection a while before it resets it, so a reset that shows the
    // holder was still at work may come up to a few seconds after what the test did meanwhile.
    closes_beyond: async (count, ms = 10000) => {
      const deadline = Date.now() + ms;
      for (;;) {
        if ((await closed_so_far()) > count) return true;
        if (Date.now() > deadline) return false;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    stop: () => new Promise((resolve) => {
      const { child } = holder;
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once('exit', () => resolve());
      return child.kill('SIGKILL');
    }),
  };
}

// Holds `count` loopback connections between sockets of its own (a listener of its own and as
// many clients), which grows the system's socket table by two rows per connection; no privilege
// is needed for that. Prints "holding" once they are all open.
const TABLE_GROWER = `
  const net = require('node:net');
  const count = Number(process.argv[1]);
  const kept = [];
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    kept.push(socket);
  });
  server.listen({ host: '127.0.0.1', port: 0, backlog: 4096 }, () => {
    const { port } = server.address();
    let started = 0;
    let open = 0;
    const more = () => {
      while (started < count && started - open < 256) {
        started += 1;
        const client = net.connect({ host: '127.0.0.1', port });
        client.on('error', (error) => {
          process.stdout.write('failed ' + error.code + '\\n');
          process.exit(1);
        });
        client.on('connect', () => {
          kept.push(client);
          open += 1;
          if (open === count) process.stdout.write('holding\\n');
          else more();
        });
      }
    };
    more();
  });
`;
// Each process stays well below the limit of open files it inherits.
const CONNECTIONS_PER_GROWER = 7500;

/** Grows the socket table by about `rows` rows held by nobody (or this user); resolves once held. */
async function grow_socket_table(t, rows, { as_nobody, prefix }) {
  const growers = [];
  for (let left = Math.ceil(rows / 2); left > 0; left -= CONNECTIONS_PER_GROWER) {
    growers.push(run_script(t, TABLE_GROWER, [Math.min(left, CONNECTIONS_PER_GROWER)], { as_nobody, prefix }));
  }
  for (const grower of growers) {
    const said = await grower.next_line();
    if (said !== 'holding') throw new Error(`the table grower said ${said}`);
  }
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

// Binds every port it may (1 to 65535, on every address) and holds them, without listening:
// the way another user takes the ports that a connect or a listen would pick. Prints
// "bound N" once done.
const PORT_TAKER = `
  const net = require('node:net');
  const kept = [];
  let port = 1;
  const next = () => {
    if (port > 65535) {
      process.stdout.write('bound ' + kept.length + '\\n');
      return;
    }
    const server = net.createServer();
    server.once('error', () => {
      port += 1;
      next();
    });
    server.listen({ port, host: '0.0.0.0', exclusive: true, backlog: 0 }, () => {
      kept.push(server);
      port += 1;
      next();
    });
  };
  next();
`;

/** Takes every port nobody may take; resolves how many that was once they are all held. */
async function take_every_port(t, { prefix }) {
  const taker = run_script(t, PORT_TAKER, [], { as_nobody: true, prefix });
  const said = await taker.next_line();
  const match = /^bound (\d+)$/.exec(said);
  if (match === null) throw new Error(`the port taker said ${said}`);
  return Number(match[1]);
}

module.exports = {
  NOBODY,
  take_every_port,
  MORE_THAN_THE_LIMIT,
  can_switch_user,
  run_script,
  hold_idle_connections,
  grow_socket_table,
  exchange_as,
};
