'use strict';
// Owners of peer sockets from the kernel's socket diagnostics, through socket_diagnostics.pl: one
// exact look-up per connection, whatever the number of other sockets on the machine. The helper
// is started once and asked once per round, with every connection of the round on one line.

const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

const PERL = '/usr/bin/perl'; // an absolute path: nothing from PATH runs beside the agent
const HELPER = path.join(__dirname, 'socket_diagnostics.pl');
// The longest the helper may take to come up (a loaded machine may be slow to start a program)
// and to answer a round (the look-ups take microseconds each). Past either it is given up for
// good and the table is read instead. An answer that is already waiting when the time is up
// counts: the agent itself may have been stalled (a starved or stopped process runs its timers
// first when it wakes), and that is no fault of the helper's.
const START_MS = 5000;
const ANSWER_MS = 2000;

class SocketDiagnostics {
  /**
   * @param {{program?: string, script?: string, answer_ms?: number}} [where] for tests; the
   *   helper above and ANSWER_MS by default
   */
  constructor({ program = PERL, script = HELPER, answer_ms = ANSWER_MS } = {}) {
    this.program = program;
    this.script = script;
    this.answer_ms = answer_ms;
    this.child = null;
    this.lines = null;
    this.failed = false;
    this.waiting = []; // resolvers of rounds sent, oldest first
  }

  /**
   * The owner of each socket's peer, in order: a uid, or null when it cannot be told.
   * Resolves null as a whole when the helper cannot be used (then it never will be again).
   * @param {import('node:net').Socket[]} sockets
   * @returns {Promise<(number | null)[] | null>}
   */
  async owners(sockets) {
    if (!(await this.started())) return null;
    const asked = sockets.map(question);
    const questions = asked.filter((words_of) => words_of !== null);
    const line = await within(this.answer_ms, (resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(`${questions.join(' ')}\n`);
    });
    if (line === undefined) return this.fail();
    if (line === null) return null;
    const answers = line === '' ? [] : line.split(' ');
    if (answers.length !== questions.length) return this.fail();
    let next = 0;
    return asked.map((words_of) => {
      if (words_of === null) return null;
      const answer = answers[next++];
      return /^[0-9]{1,10}$/.test(answer) ? Number(answer) : null;
    });
  }

  /** Starts the helper on first use; resolves whether it runs. */
  started() {
    if (this.failed) return Promise.resolve(false);
    if (this.ready === undefined) {
      this.ready = within(START_MS, (resolve) => this.start(resolve)).then((up) => {
        if (up !== true) this.fail();
        return up === true;
      });
    }
    return this.ready;
  }

  /** Spawns the helper; `greeted(true)` once it says it is ready, `greeted(false)` if it fails. */
  start(greeted) {
    const child = spawn(this.program, [this.script], { env: {}, cwd: '/', stdio: ['pipe', 'pipe', 'ignore'] });
    this.child = child;
    child.on('error', () => greeted(false));
    child.on('exit', () => {
      greeted(false);
      this.fail();
    });
    child.stdin.on('error', () => this.fail());
    let ready = false;
    this.lines = readline.createInterface({ input: child.stdout });
    this.lines.on('line', (line) => {
      if (!ready) {
        ready = line === 'ready';
        return greeted(ready);
      }
      const waiter = this.waiting.shift();
      return waiter === undefined ? this.fail() : waiter(line);
    });
    // The helper must never keep the agent (or a test) alive on its own.
    child.unref();
    // The pipes are sockets underneath, which the stream types do not say.
    /** @type {import('node:net').Socket} */ (child.stdin).unref?.();
    /** @type {import('node:net').Socket} */ (child.stdout).unref?.();
  }

  /** The helper is gone or spoke nonsense: every round now and later gets null. */
  fail() {
    this.failed = true;
    for (const waiter of this.waiting.splice(0)) waiter(null);
    if (this.child !== null && this.child.exitCode === null) this.child.kill('SIGKILL');
    return null;
  }

  stop() {
    if (this.child !== null) this.child.stdin.end();
    this.failed = true;
  }
}

/**
 * Runs `begin(resolve)`; resolves what it resolves, or undefined after `ms`. When the time is up
 * the giving up waits one more turn of the loop, whose reading of what has arrived comes first.
 */
function within(ms, begin) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => setImmediate(() => resolve(undefined)), ms);
    begin((value) => {
      clearTimeout(timer);
      resolve(value);
    });
  });
}

/** The four words that ask for the peer of `socket`, or null for a socket that cannot be asked. */
function question(socket) {
  const peer = ipv4(socket.remoteAddress);
  const ours = ipv4(socket.localAddress);
  const ports = [socket.remotePort, socket.localPort];
  if (peer === null || ours === null || !ports.every((port) => Number.isInteger(port) && port > 0 && port <= 65535)) {
    return null;
  }
  return `${peer} ${ports[0]} ${ours} ${ports[1]}`;
}

function ipv4(address) {
  const text = typeof address === 'string' ? address.replace(/^::ffff:/i, '') : '';
  return /^(?:[0-9]{1,3}\.){3}[0-9]{1,3}$/.test(text) ? text : null;
}

module.exports = { SocketDiagnostics, PERL, HELPER };
