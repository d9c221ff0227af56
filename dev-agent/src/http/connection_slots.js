'use strict';
// A fixed number of connection slots. When they are all taken, a new connection gets the slot of
// the oldest connection that is still waiting for its request, or failing that of the oldest
// one that has had its answer: a client that opens connections and sends nothing loses them one
// by one, while a client that sends its request at once (as the control app does) keeps its slot
// until it is answered.

class ConnectionSlots {
  /** @param {number} limit how many connections may be open at once */
  constructor(limit) {
    this.limit = limit;
    this.open = new Set();
    // Sets keep the order in which connections were added: the first is the oldest.
    this.waiting = new Set(); // no complete request yet
    this.done = new Set(); // answered, lingering until the client closes
  }

  /**
   * Gives `socket` a slot, closing another connection if that is needed to make room.
   * @returns {boolean} false when every slot holds a request that is being answered; the new
   *   connection is then left to the caller to refuse
   */
  take(socket) {
    if (this.open.size >= this.limit && !this.make_room()) return false;
    this.open.add(socket);
    this.waiting.add(socket);
    return true;
  }

  /** The connection's request is complete: it keeps its slot until it is answered. */
  request_arrived(socket) {
    this.waiting.delete(socket);
  }

  /** The connection has its answer: its slot may go to a newcomer. */
  answer_sent(socket) {
    this.done.add(socket);
  }

  release(socket) {
    this.open.delete(socket);
    this.waiting.delete(socket);
    this.done.delete(socket);
  }

  make_room() {
    const idle = first(this.waiting);
    if (idle !== undefined) {
      this.release(idle);
      idle.resetAndDestroy(); // nothing to say to it, and no TIME_WAIT entry left behind
      return true;
    }
    const answered = first(this.done);
    if (answered !== undefined) {
      this.release(answered);
      answered.destroy();
      return true;
    }
    return false;
  }
}

function first(set) {
  return set.values().next().value;
}

module.exports = { ConnectionSlots };
