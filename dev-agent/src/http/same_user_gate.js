'use strict';
// Lets in only connections whose peer socket belongs to the user this agent runs as. Owners are
// looked up for a whole round of connections at once: exactly, one kernel look-up each, through
// the socket diagnostics helper; or, while that cannot run, from /proc/net/tcp, a bounded piece
// of it per round (see TcpTable). Either way a round costs the same whatever else is pending or
// however many sockets the machine holds, so a flood of refused connections costs the user's
// own at most a round or two, and other work of the agent goes on between rounds.

const { SocketDiagnostics } = require('./socket_diagnostics');
const { TcpTable } = require('./peer_owner');
const { messages } = require('../messages');

// A peer can be missed now and then (the table is read in pieces while sockets come and go; a
// socket in the middle of being set up): one that is not found is looked for again before it
// is refused. A peer that is found and belongs to someone else is refused at once.
const LOOKUPS = 3;

class SameUserGate {
  /**
   * @param {{diagnostics?: {owners: Function, stop: Function, started?: Function} | null,
   *          table?: {owners: Function, end_pass?: Function, stop?: Function},
   *          say?: (line: string) => void}} [sources]
   *   for tests; the helper, then the table
   */
  constructor({ diagnostics = new SocketDiagnostics(), table = new TcpTable(), say = to_stderr } = {}) {
    this.diagnostics = diagnostics;
    this.table = table;
    this.say = say;
    this.uid = process.getuid();
    this.pending = [];
    this.reading = false;
    this.said_unavailable = false;
    // Started now, so that the first connection does not wait for the helper to come up.
    this.diagnostics?.started?.();
  }

  /** Calls `decide(admitted)` once the owner of `socket`'s peer is known, or given up on. */
  check(socket, decide) {
    this.pending.push({ socket, decide, lookups: 0 });
    if (!this.reading) this.read_rounds();
  }

  async read_rounds() {
    this.reading = true;
    do {
      await this.read_while_pending();
      // A later connection starts a pass of its own through the table, the quickest to find it.
      await this.table.end_pass?.();
    } while (this.pending.length > 0); // some came while the pass was let go of
    this.reading = false;
  }

  async read_while_pending() {
    while (this.pending.length > 0) {
      // The peers of these connections existed before the look-up begins.
      const round = this.pending.splice(0);
      const owners = await this.owners(round.map((entry) => entry.socket));
      round.forEach((entry, index) => {
        if (entry.socket.destroyed) return entry.decide(false);
        const owner = owners[index];
        if (owner === undefined) return this.pending.push(entry); // its row is yet to come
        entry.lookups += 1;
        if (owner === null && entry.lookups < LOOKUPS) return this.pending.push(entry);
        return entry.decide(owner === this.uid);
      });
    }
  }

  /** @returns {Promise<(number | null | undefined)[]>} */
  async owners(sockets) {
    if (this.diagnostics !== null) {
      const exact = await this.diagnostics.owners(sockets);
      if (exact !== null) {
        this.said_unavailable = false;
        return exact;
      }
      if (!this.said_unavailable) this.say(messages.diagnostics_unavailable);
      this.said_unavailable = true;
    }
    return this.table.owners(sockets);
  }

  close() {
    if (this.diagnostics !== null) this.diagnostics.stop();
    this.table.stop?.();
  }
}

function to_stderr(line) {
  process.stderr.write(`dev-agent: ${line}\n`);
}

module.exports = { SameUserGate, LOOKUPS };
