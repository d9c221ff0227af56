'use strict';
// Lets in only connections whose peer socket belongs to the user this agent runs as. Reading the
// socket table costs time in proportion to every socket on the machine, so it is read once for
// all the connections accepted before the read began, never once per connection: a flood of
// refused connections then costs one read per round, and a newcomer waits at most two rounds.

const { peer_uid, read_tcp_table } = require('./peer_owner');

class SameUserGate {
  /** @param {() => Promise<string | null>} [read_table] for tests; /proc/net/tcp by default */
  constructor(read_table = read_tcp_table) {
    this.read_table = read_table;
    this.uid = process.getuid();
    this.pending = [];
    this.reading = false;
  }

  /** Calls `decide(admitted)` once the owner of `socket`'s peer is known. */
  check(socket, decide) {
    this.pending.push({ socket, decide });
    if (!this.reading) this.read_rounds();
  }

  async read_rounds() {
    this.reading = true;
    while (this.pending.length > 0) {
      // The peers of these connections existed before the read begins, so the table has them.
      const round = this.pending.splice(0);
      const table = await this.read_table();
      for (const { socket, decide } of round) {
        decide(!socket.destroyed && peer_uid(socket, table) === this.uid);
      }
    }
    this.reading = false;
  }
}

module.exports = { SameUserGate };
