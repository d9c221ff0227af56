'use strict';
// Owners of peer sockets from the kernel's socket diagnostics, through socket_diagnostics.pl: one
// exact look-up per connection, whatever the number of other sockets on the machine. The helper
// is started once and asked once per round, with every connection of the round on one line.
// A helper that fails (it cannot start, it ends, it is too slow, it speaks nonsense) is started
// again after a while, longer after each failure in a row: the table serves meanwhile, and a
// refusal that lasts (no netlink for this process) costs a start now and then, no more.

const { spawn } = require('node:child_process');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const readline = require('node:readline');

const PERL = '/usr/bin/perl'; // an absolute path: nothing from PATH runs beside the agent
const HELPER = path.join(__dirname, 'socket_diagnostics.pl');
// The longest the helper may take to come up (a loaded machine may be slow to start a program)
// and to answer a round (the look-ups take microseconds each). Past either it is given up on and
// the table is read instead, until it is started again. An answer that is already waiting when
// the time is up counts: the agent itself may have been stalled (a starved or stopped process
// runs its timers first when it wakes), and that is no fault of the helper's.
const START_MS = 5000;
const ANSWER_MS = 2000;
// After a failure the helper is started again this long after, twice as long after each further
// failure in a row, up to RETRY_MOST_MS; an answered round starts the count anew.
const RETRY_MS = 1000;
const RETRY_MOST_MS = 60000;

class SocketDiagnostics {
  /**
   * @param {{program?: string, script?: string, answer_ms?: number, retry_ms?: number,
   *          now?: () => number}} [where] for tests; the helper above, ANSWER_MS, RETRY_MS and
   *   the monotonic clock by default
   */
  constructor({ program = PERL, script = HELPER, answer_ms = ANSWER_MS, retry_ms = RETRY_MS, now = () => performance.now() } = {}) {
    this.program = program;
    this.script = script;
    this.answer_ms = answer_ms;
    this.retry_ms = retry_ms;
    this.now = now;
    /** @type {{child: import('node:child_process').ChildProcess, waiting: ((line: string | null) => void)[]} | null} */
    this.helper = null; // the one that said it is ready, while it serves
    /** @type {Promise<boolean> | null} */
    this.starting = null;
    this.starts = 0;
    this.failures = 0; // in a row
    this.retry_at = 0;
    this.stopped = false;
  }

  /**
   * The owner of each socket's peer, in order: a uid, or null when it cannot be told.
   * Resolves null as a whole when the helper cannot be used now. Waits for the first start of
   * the helper, never for a start again: the caller has the table for that while.
   * @param {import('node:net').Socket[]} sockets
   * @returns {Promise<(number | null)[] | null>}
   */
  async owners(sockets) {
    const starting = this.started();
    if (this.helper === null && this.starts === 1 && this.failures === 0) await starting;
    const { helper } = this;
    if (helper === null) return null;
    const asked = sockets.map(question);
    const questions = asked.filter((words_of) => words_of !== null);
    const line = await within(this.answer_ms, (resolve) => {
      helper.waiting.push(resolve);
      helper.child.stdin.write(`${questions.join(' ')}\n`);
    });
    if (line === undefined) return this.fail(helper);
    if (line === null) return null;
    const answers = line === '' ? [] : line.split(' ');
    if (answers.length !== questions.length) return this.fail(helper);
    this.failures = 0;
    let next = 0;
    return asked.map((words_of) => {
      if (words_of === null) return null;
      const answer = answers[next++];
      return /^[0-9]{1,10}$/.test(answer) ? Number(answer) : null;
    });
  }

  /**
   * Starts the helper unless it runs, is starting or was given up on too recently; resolves
   * whether it runs once the start underway (if any) is over.
   * @returns {Promise<boolean>}
   */
  started() {
    if (this.helper !== null) return Promise.resolve(true);
    if (this.starting === null && !this.stopped && this.now() >= this.retry_at) {
      this.starts += 1;
      let spawned = null;
      this.starting = within(START_MS, (greeted) => {
        spawned = this.spawn_helper(greeted);
      }).then((ready) => {
        this.starting = null;
        if (ready === true && !this.stopped) {
          this.helper = spawned;
          return true;
        }
        this.give_up(spawned);
        return false;
      });
    }
    return this.starting ?? Promise.resolve(false);
  }

  /** Spawns the helper; `greeted(true)` once it says it is ready, `greeted(false)` if it fails first. */
  spawn_helper(greeted) {
    const child = spawn(this.program, [this.script], { env: {}, cwd: '/', stdio: ['pipe', 'pipe', 'ignore'] });
    const helper = { child, waiting: [] };
    let ready = false;
    const gone = () => (ready ? this.fail(helper) : greeted(false));
    child.on('error', gone);
    child.on('exit', gone);
    child.stdin.on('error', gone);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (!ready) {
        ready = line === 'ready';
        return greeted(ready);
      }
      const waiter = helper.waiting.shift();
      return waiter === undefined ? this.fail(helper) : waiter(line);
    });
    // The helper must never keep the agent (or a test) alive on its own. (The pipes are sockets
    // underneath, which the stream types do not say.)
    child.unref();
    /** @type {import('node:net').Socket} */ (child.stdin).unref?.();
    /** @type {import('node:net').Socket} */ (child.stdout).unref?.();
    return helper;
  }

  /** The helper that serves is gone or spoke nonsense: it is given up on, and started again later. */
  fail(helper) {
    if (this.helper === helper) {
      this.helper = null;
      this.give_up(helper);
    }
    return null;
  }

  /** Ends `helper`, answers its rounds with null, and puts off the next start. */
  give_up(helper) {
    if (helper !== null) {
      for (const waiter of helper.waiting.splice(0)) waiter(null);
      if (helper.child.exitCode === null && helper.child.signalCode === null) helper.child.kill('SIGKILL');
    }
    this.failures += 1;
    this.retry_at = this.now() + Math.min(RETRY_MOST_MS, this.retry_ms * 2 ** (this.failures - 1));
  }

  stop() {
    this.stopped = true;
    if (this.helper !== null) this.helper.child.stdin.end();
    this.helper = null;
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

module.exports = { SocketDiagnostics, PERL, HELPER, RETRY_MS, RETRY_MOST_MS };
