'use strict';
// The loopback listener, and the local socket beside it. One request per connection, one answer,
// then the connection is closed. Only the user this agent runs as gets in: on the port, a
// connection from another user's socket is reset before a byte of it is read; the local socket
// lies in the person's 0700 folder, where no other user can reach. The port holds at most its
// share of the agent's open files (see open_files.js), so a flood there never takes the
// descriptors that the person's connections on the local socket need. Nothing can hold a connection for long: the whole request must
// arrive within a time limit, it is bounded in size (see RequestReader), at the connection limit
// the oldest connection still waiting for its request makes room (see ConnectionSlots), and
// after the answer the agent waits only briefly for the client to close before it closes the
// connection itself.

const fs = require('node:fs');
const net = require('node:net');
const { ConnectionSlots } = require('./connection_slots');
const { open_file_limit, loopback_share } = require('./open_files');
const { RefusedHold } = require('./refused_hold');
const { RequestReader } = require('./request_reader');
const { SameUserGate } = require('./same_user_gate');
const { response_bytes } = require('./response');
const { messages } = require('../messages');

const DEFAULTS = {
  // For the whole request, counted from admission (once the peer is known to be our user). The
  // control app sends its request in one write right after connecting and gives up on a send
  // after 3 s; a loaded machine may take that long to run us at all. Idle holders lose their slot
  // to newcomers long before this (see ConnectionSlots), so it need not be short.
  request_timeout_ms: 4000,
  linger_ms: 2000, // after the answer, for the client to read it and close
  hold_ms: 60000, // the longest a request that is deliberately not answered is held
  max_connections: 64,
  // Connections open on the loopback port at once, whoever's, refused ones and those whose owner
  // is still being looked up included: beyond it a new one is reset at once.
  loopback_connections: loopback_share(open_file_limit()),
  // Refused connections held (never read) before they are reset; see RefusedHold. Held ones
  // wait outside the queue of connections to accept, where ours would otherwise wait behind
  // them; at most half the port's share of files, and at most 8192.
  refused_held: Math.min(8192, Math.floor(loopback_share(open_file_limit()) / 2)),
  refused_hold_ms: 1000,
  // With many held, each is held longer, so that the flooder's reconnections (each an accept, a
  // look-up and a reset here) stay about this many a second: 3,000 in flight are then held for
  // about 12 s each, where at a second each they took a third of a core here and as much again
  // in the flooder, away from the person's own programs.
  refused_resets_per_second: 250,
  // Connections waiting to be accepted. Beyond it the system drops new connection attempts,
  // ours among them, and a dropped attempt is only retried a second later; the system caps it.
  backlog: 4096,
};

/**
 * Starts listening on 127.0.0.1 at a port the system assigns.
 * `handle(request)` returns a promise of what to do:
 *   {answer: Buffer} send it and close; {hold: true} never answer (close after hold_ms or when
 *   the client goes); {drop: true} close at once without an answer.
 * `options`: any of DEFAULTS, and `gate` (for tests; a SameUserGate by default).
 * @returns {Promise<{ok: true, server: net.Server, port: number} | {ok: false, error: string}>}
 */
function start_control_server(handle, options = {}) {
  const { gate = new SameUserGate(), ...given } = options;
  const limits = { ...DEFAULTS, ...given };
  const slots = new ConnectionSlots(limits.max_connections);
  const refused = new RefusedHold({
    limit: limits.refused_held,
    hold_ms: limits.refused_hold_ms,
    resets_per_second: limits.refused_resets_per_second,
  });
  let open_on_port = 0;
  // Paused on connect: not a byte is read before the peer is known to be our user.
  const server = net.createServer({ allowHalfOpen: true, pauseOnConnect: true }, (socket) => {
    socket.on('error', () => socket.destroy());
    if (open_on_port >= limits.loopback_connections) return socket.resetAndDestroy();
    open_on_port += 1;
    socket.once('close', () => {
      open_on_port -= 1;
    });
    return gate.check(socket, (admitted) => {
      if (socket.destroyed) return undefined;
      // A reset leaves no answer and no TIME_WAIT entry behind, however fast refused peers return.
      if (!admitted) return refused.refuse(socket);
      if (!slots.take(socket)) return socket.resetAndDestroy();
      serve_connection(socket, handle, limits, slots);
      return socket.resume();
    });
  });
  server.on('close', () => gate.close());
  return new Promise((resolve) => {
    server.once('error', (/** @type {NodeJS.ErrnoException} */ error) => resolve({ ok: false, error: messages.listen_failed(error.code || error.message) }));
    server.listen({ host: '127.0.0.1', port: 0, exclusive: true, backlog: limits.backlog }, () => {
      resolve({ ok: true, server, port: /** @type {net.AddressInfo} */ (server.address()).port });
    });
  });
}

/**
 * Starts listening on the local socket at `address` (see local_socket.js), with the same
 * handling as the port's connections, in connection slots of its own. Everyone who can connect
 * is the person, so there is no owner to look up.
 * @returns {Promise<{ok: true, server: net.Server} | {ok: false, error: string}>}
 */
function start_local_server(handle, address, options = {}) {
  const limits = { ...DEFAULTS, ...options };
  const slots = new ConnectionSlots(limits.max_connections);
  const server = net.createServer({ allowHalfOpen: true }, (socket) => {
    socket.on('error', () => socket.destroy());
    if (!slots.take(socket)) return socket.resetAndDestroy();
    return serve_connection(socket, handle, limits, slots);
  });
  return new Promise((resolve) => {
    server.once('error', (/** @type {NodeJS.ErrnoException} */ error) => resolve({ ok: false, error: messages.local_socket_failed(error.code || error.message) }));
    server.listen({ path: address, backlog: limits.backlog }, () => {
      // The folder is the person's alone already; the socket says so too, whatever the umask.
      try {
        fs.chmodSync(address, 0o600);
      } catch (error) {
        server.close();
        resolve({ ok: false, error: messages.local_socket_failed(error.code || error.message) });
        return;
      }
      resolve({ ok: true, server });
    });
  });
}

function serve_connection(socket, handle, limits, slots) {
  const reader = new RequestReader();
  let state = 'reading'; // -> 'handling' -> 'answered' | 'held'; any -> 'closed'
  // When the time is up, bytes may already wait in the socket unread (a busy loop runs timers
  // before it reads): the refusal waits one more turn of the loop, whose reading comes first.
  let timer = setTimeout(() => setImmediate(() => refuse(408)), limits.request_timeout_ms);

  const restart_timer = (ms, action) => {
    clearTimeout(timer);
    timer = setTimeout(action, ms);
  };

  const answer = (bytes) => {
    if (state === 'closed') return;
    state = 'answered';
    slots.answer_sent(socket);
    socket.end(bytes);
    restart_timer(limits.linger_ms, () => socket.destroy());
  };

  const refuse = (status) => {
    if (state !== 'reading') return;
    answer(response_bytes(status, { error: messages.refused[status] }));
  };

  socket.setNoDelay(true);
  socket.on('data', (chunk) => {
    if (state !== 'reading') return; // anything after the request is read and discarded
    const result = reader.feed(chunk);
    if (result.state === 'refused') return refuse(result.status);
    if (result.state === 'incomplete') return undefined;

    state = 'handling';
    slots.request_arrived(socket);
    clearTimeout(timer);
    return Promise.resolve()
      .then(() => handle(result.request))
      .then((outcome) => {
        if (state === 'closed') return;
        if (outcome.answer !== undefined) return answer(outcome.answer);
        if (outcome.hold) {
          state = 'held';
          return restart_timer(limits.hold_ms, () => socket.destroy());
        }
        return socket.destroy();
      })
      .catch((error) => {
        process.stderr.write(`dev-agent: request failed: ${error.stack || error}\n`);
        socket.destroy();
      });
  });
  socket.on('end', () => {
    // The client stopped sending. A complete request is still answered (the client may read on);
    // otherwise there is nobody to answer.
    if (state === 'reading' || state === 'held') socket.destroy();
  });
  socket.on('close', () => {
    state = 'closed';
    slots.release(socket);
    clearTimeout(timer);
  });
}

module.exports = { start_control_server, start_local_server, DEFAULTS };
