'use strict';
// Shared helpers for the development agent's tests: temporary Quarn folders, a real agent
// process, and raw loopback exchanges made the way the control app makes them.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const CLI = path.join(__dirname, '..', 'src', 'cli.js');

/** A fresh folder removed after the test; `quarn` is a not yet existing Quarn folder in it. */
function temp_folder(t) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-dev-agent-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  return { root, quarn: path.join(root, 'quarn') };
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Polls `probe` until it returns something other than undefined, or fails after `ms`. */
async function eventually(probe, ms = 10000, what = 'condition') {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

function read_json(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return undefined;
  }
}

/**
 * Runs the CLI with `args` and `env` (nothing inherited but PATH) and collects what it does.
 * `options.cli`: another copy of the entry script (a staged one) instead of this tree's.
 * `options.wrapper`: a command that execs the one after it in the same process (prlimit, say).
 */
function run_cli(t, args, env, options = {}) {
  const [program, ...before] = [...(options.wrapper ?? []), process.execPath];
  const child = spawn(program, [...before, options.cli ?? CLI, ...args], {
    env: { PATH: process.env.PATH, ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
    cwd: options.cwd,
  });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => (output.stdout += chunk));
  child.stderr.on('data', (chunk) => (output.stderr += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  });
  return { child, output, exited };
}

/**
 * Runs a `serve` that is expected to refuse to start; resolves its exit code and standard error
 * lines once it ends. One that starts serving instead fails at once, not when a timeout runs out.
 */
async function refused_start(t, env, options = {}) {
  const run = run_cli(t, ['serve', '--connect', '--parent-pipe'], env, options);
  const serving = new Promise((_, reject) => {
    run.child.stderr.on('data', () => {
      if (/^dev-agent: serving on /m.test(run.output.stderr)) reject(new Error(`it started: ${run.output.stderr}`));
    });
  });
  const { code } = await Promise.race([run.exited, serving]);
  return { code, stderr: run.output.stderr, lines: run.output.stderr.split('\n').filter(Boolean) };
}

/**
 * Starts `serve` with a Quarn folder of its own and waits for its descriptor.
 * @param {import('node:test').TestContext} t
 * @param {{args?: string[], env?: object, folder?: string, cli?: string, wrapper?: string[]}} [options]
 *   `wrapper` as for run_cli
 * @returns the running agent: child, exited, output, folder, descriptor, journal path
 */
async function start_agent(t, { args = ['serve', '--connect', '--parent-pipe'], env = {}, folder, cli, wrapper } = {}) {
  const place = folder ?? temp_folder(t).quarn;
  const journal = path.join(path.dirname(place), `journal-${path.basename(place)}.log`);
  const run = run_cli(t, args, { QUARN_HOME: place, QUARN_DEV_AGENT_JOURNAL: journal, ...env }, { cli, wrapper });
  const descriptor_file = path.join(place, 'local-control.json');
  const descriptor = await Promise.race([
    eventually(() => {
      const record = read_json(descriptor_file);
      return record !== undefined && record.pid === run.child.pid ? record : undefined;
    }, 10000, 'the descriptor'),
    run.exited.then(({ code }) => {
      throw new Error(`agent exited with ${code} before publishing: ${run.output.stderr}`);
    }),
  ]);
  return {
    ...run,
    folder: place,
    descriptor,
    descriptor_file,
    journal,
    journal_lines: () => fs.readFileSync(journal, 'utf8').split('\n').filter((line) => line !== ''),
    // 0600: the agent ignores a control file that group or others could write.
    control: (switches) => fs.writeFileSync(path.join(place, 'dev-agent.json'), JSON.stringify(switches), { mode: 0o600 }),
  };
}

/**
 * Sends `bytes` on a fresh loopback connection (or, with `path`, on the local socket there) and
 * reads until the agent closes it.
 * Resolves {text, closed: true} on close, or {text, closed: false} if `timeout_ms` passes first.
 * @param {number} port
 * @param {string | Buffer} bytes
 * @param {{timeout_ms?: number, end_after_send?: boolean, path?: string}} [options]
 */
function raw_exchange(port, bytes, { timeout_ms = 5000, end_after_send = false, path: socket_path } = {}) {
  return new Promise((resolve, reject) => {
    const socket = socket_path === undefined ? net.connect({ host: '127.0.0.1', port }) : net.connect({ path: socket_path });
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      resolve({ text: Buffer.concat(chunks).toString('utf8'), closed: false });
    }, timeout_ms);
    socket.on('connect', () => {
      socket.write(bytes);
      if (end_after_send) socket.end();
    });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (/** @type {NodeJS.ErrnoException} */ error) => {
      clearTimeout(timer);
      if (error.code === 'ECONNRESET') resolve({ text: Buffer.concat(chunks).toString('utf8'), closed: true, reset: true });
      else reject(error);
    });
    socket.on('close', () => {
      clearTimeout(timer);
      resolve({ text: Buffer.concat(chunks).toString('utf8'), closed: true });
    });
  });
}

/**
 * The request text the control app sends, with optional changes to Host and token.
 * @param {{port: number, token: string}} descriptor
 * @param {{method?: string, target?: string, body?: string, host?: string, token?: string}} [changes]
 */
function app_request(descriptor, { method = 'GET', target = '/v1/status', body = '', host, token } = {}) {
  return [
    `${method} ${target} HTTP/1.1`,
    `Host: ${host ?? `127.0.0.1:${descriptor.port}`}`,
    `Authorization: Bearer ${token ?? descriptor.token}`,
    'Content-Type: application/json',
    `Content-Length: ${Buffer.byteLength(body)}`,
    'Connection: close',
    '',
    body,
  ].join('\r\n');
}

/** Splits a raw response into status, headers (lower-case names) and the body (parsed JSON). */
function parse_response(text) {
  const split = text.indexOf('\r\n\r\n');
  if (split === -1) return { status: null, headers: {}, body: undefined, raw: text };
  const [status_line, ...lines] = text.slice(0, split).split('\r\n');
  const headers = Object.fromEntries(lines.map((line) => {
    const colon = line.indexOf(':');
    return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
  }));
  const body_text = text.slice(split + 4);
  let body;
  try {
    body = JSON.parse(body_text);
  } catch {
    body = undefined;
  }
  return { status: Number(status_line.split(' ')[1]), status_line, headers, body, body_text, raw: text };
}

/**
 * One exchange as the control app makes it, on the port (or, with `local`, on the local socket
 * the descriptor names); resolves the parsed response.
 */
async function call(agent, options = {}) {
  const where = options.local ? { path: path.join(agent.folder, agent.descriptor.socket) } : {};
  const result = await raw_exchange(agent.descriptor.port, app_request(agent.descriptor, options), { ...options, ...where });
  return { ...parse_response(result.text), closed: result.closed };
}

const status_of = (agent, options = {}) => call(agent, options);
const access = (agent, enabled, options = {}) =>
  call(agent, { method: 'POST', target: '/v1/access', body: JSON.stringify({ enabled }), ...options });

module.exports = {
  CLI,
  temp_folder,
  sleep,
  eventually,
  read_json,
  run_cli,
  refused_start,
  start_agent,
  raw_exchange,
  app_request,
  parse_response,
  call,
  status_of,
  access,
};
