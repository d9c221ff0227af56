'use strict';
// Refused connections are reset a while after they were refused, not at once. Their bytes are
// never read and they take no connection slot; holding them only slows down whoever reopens
// every refused connection at once: each one then costs that user a wait instead of a busy loop
// that takes the machine's time from the person's pause, and while held it no longer waits in
// the queue of connections to accept, ahead of ours. Unread bytes cost that user no more kernel
// memory than a pair of loopback sockets of their own would. Bounded: past `limit` held ones,
// or when holding is off, a refused connection is reset at once.
//
// The more are held, the longer each is held: on average no more than `resets_per_second` are
// reset each second, however many a flooder keeps in flight (up to `limit`). Every reset is
// reopened at once and costs an accept, a look-up and a reset again, in the agent, the kernel
// and the flooder alike; it is that churn, not the number held, that takes the machine's time
// from everyone else, the person's own `quarnctl` or control app among them.

class RefusedHold {
  /** @param {{limit: number, hold_ms: number, resets_per_second: number}} bounds */
  constructor({ limit, hold_ms, resets_per_second }) {
    this.limit = limit;
    this.hold_ms = hold_ms;
    this.resets_per_second = resets_per_second;
    this.held = new Set();
  }

  refuse(socket) {
    if (this.held.size >= this.limit || this.hold_ms <= 0) return socket.resetAndDestroy();
    this.held.add(socket);
    // The mean hold that keeps `held.size` connections below the reset rate.
    const mean_ms = Math.max(this.hold_ms, (this.held.size * 1000) / this.resets_per_second);
    // Spread out, so that connections refused together are not reopened together.
    const timer = setTimeout(() => socket.resetAndDestroy(), mean_ms * (0.5 + Math.random()));
    socket.once('close', () => {
      clearTimeout(timer);
      this.held.delete(socket);
    });
    return undefined;
  }
}

module.exports = { RefusedHold };
