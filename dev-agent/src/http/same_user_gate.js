'use strict';
// Lets in only connections whose peer socket belongs to the user this agent runs as. Reading the
// socket table costs time in proportion to every socket on the machine, so it is read once for
// all the connections accepted before the read began, never once per connection: a flood of
// refused connections then costs one read per round, and a newcomer waits a round or two.

const { peer_uid, read_tcp_table } = require('./peer_owner');

// The table is read in pieces while sockets come and go, so a row can be missed now and then:
// a peer that is not found is looked for again before it is refused. A peer that is found and
// belongs to someone else is refused at once.
const LOOKUPS = 3;

class SameUserGate {
  /** @param {() => Promise<string | null>} [read_table] for tests; /proc/net/tcp by default */
  constructor(read_table = read_tcp_table) {
    this.read_table = read_table;
    this.uid = process.getuid();
    this.pending = [];
    this.reading = false;
  }

  /** Calls `decide(admitted)` once the owner of `socket`'s peer is known, or given up on. */
  check(socket, decide) {
    this.pending.push({ socket, decide, lookups: 0 });
    if (!this.reading) this.read_rounds();
  }

  async read_rounds() {
    this.reading = true;
    while (this.pending.length > 0) {
      // The peers of these connections existed before the read begins, so the table has them.
      const round = this.pending.splice(0);
      const table = await this.read_table();
      for (const entry of round) {
        const owner = entry.socket.destroyed ? undefined : peer_uid(entry.socket, table);
        entry.lookups += 1;
        if (owner === null && entry.lookups < LOOKUPS) this.pending.push(entry);
        else entry.decide(owner === this.uid);
      }
    }
    this.reading = false;
  }
}

module.exports = { SameUserGate };
