'use strict';
// A fixed number of connection slots. When they are all taken, a new connection gets the slot of
// the oldest connection that is still waiting for its request: a client that opens connections
// and sends nothing loses them one by one, while a client that sends its request at once (as
// the control app does) keeps its slot until it is answered.

class ConnectionSlots {
  /** @param {number} limit how many connections may be open at once */
  constructor(limit) {
    this.limit = limit;
    this.open = new Set();
    this.waiting = new Set(); // still waiting for their request; a Set keeps arrival order
  }

  /**
   * Gives `socket` a slot, closing the oldest waiting connection if that is needed to make room.
   * @returns {boolean} false when every slot holds a request that is being answered; the new
   *   connection is then left to the caller to refuse
   */
  take(socket) {
    if (this.open.size >= this.limit) {
      const oldest = this.waiting.values().next().value;
      if (oldest === undefined) return false;
      this.release(oldest);
      oldest.resetAndDestroy();
    }
    this.open.add(socket);
    this.waiting.add(socket);
    return true;
  }

  /** The connection's request is complete: from now on it keeps its slot until it closes. */
  request_arrived(socket) {
    this.waiting.delete(socket);
  }

  release(socket) {
    this.open.delete(socket);
    this.waiting.delete(socket);
  }
}

module.exports = { ConnectionSlots };
