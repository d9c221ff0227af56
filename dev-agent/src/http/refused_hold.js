'use strict';
// Refused connections are reset a while after they were refused, not at once. Their bytes are
// never read and they take no connection slot; holding them only slows down whoever reopens
// every refused connection at once: each one then costs that user a wait instead of a busy loop
// that takes the machine's time from the person's pause, and while held it no longer waits in
// the queue of connections to accept, ahead of ours. Unread bytes cost that user no more kernel
// memory than a pair of loopback sockets of their own would. Bounded: past `limit` held ones,
// or when holding is off, a refused connection is reset at once.

class RefusedHold {
  /** @param {{limit: number, hold_ms: number}} bounds */
  constructor({ limit, hold_ms }) {
    this.limit = limit;
    this.hold_ms = hold_ms;
    this.held = new Set();
  }

  refuse(socket) {
    if (this.held.size >= this.limit || this.hold_ms <= 0) return socket.resetAndDestroy();
    this.held.add(socket);
    // Spread out, so that connections refused together are not reopened together.
    const timer = setTimeout(() => socket.resetAndDestroy(), this.hold_ms * (0.5 + Math.random()));
    socket.once('close', () => {
      clearTimeout(timer);
      this.held.delete(socket);
    });
    return undefined;
  }
}

module.exports = { RefusedHold };
