'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const net = require('node:net');
const { start_control_server } = require('../src/http/control_server');
const { response_bytes } = require('../src/http/response');
const { raw_exchange, parse_response, sleep } = require('./harness');

const OK = { answer: response_bytes(200, { ok: true }) };
const GET = 'GET / HTTP/1.1\r\nHost: x\r\n\r\n';
const T = { timeout: 20000 };

async function server(t, handle, limits) {
  const started = await start_control_server(handle, limits);
  assert.equal(started.ok, true);
  t.after(() => started.server.close());
  return started;
}

test('it listens on 127.0.0.1 only, at a port the system assigns', async (t) => {
  const { server: listener, port } = await server(t, async () => OK);
  assert.equal(listener.address().address, '127.0.0.1');
  assert.ok(port > 0);
});

test('each connection gets one answer with JSON, its length and Connection: close, then is closed', async (t) => {
  let handled = 0;
  const { port } = await server(t, async () => {
    handled += 1;
    return OK;
  });
  // A second request on the same connection is neither read nor answered.
  const result = await raw_exchange(port, GET + GET);
  assert.equal(result.closed, true);
  const response = parse_response(result.text);
  assert.equal(response.status_line, 'HTTP/1.1 200 OK');
  assert.equal(response.headers['content-type'], 'application/json');
  assert.equal(Number(response.headers['content-length']), Buffer.byteLength(response.body_text));
  assert.equal(response.headers.connection, 'close');
  assert.deepEqual(response.body, { ok: true });
  assert.equal(handled, 1);
});

test('a client that keeps its side open is still closed after the answer', async (t) => {
  const { port } = await server(t, async () => OK, { linger_ms: 200 });
  // raw_exchange never closes on its own before its time limit; the agent must.
  const result = await raw_exchange(port, GET, { timeout_ms: 4000 });
  assert.equal(result.closed, true);
  assert.equal(parse_response(result.text).status, 200);
});

test('a client that half-closes after its request still gets the answer', async (t) => {
  const { port } = await server(t, async () => {
    await sleep(100);
    return OK;
  });
  const result = await raw_exchange(port, GET, { end_after_send: true });
  assert.equal(parse_response(result.text).status, 200);
});

test('a request that does not arrive in time is answered 408 and closed', async (t) => {
  let handled = 0;
  const { port } = await server(t, async () => {
    handled += 1;
    return OK;
  }, { request_timeout_ms: 300 });
  for (const partial of ['', 'GET / HTTP/1.1\r\nHost: x\r\n', 'POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n{}']) {
    const result = await raw_exchange(port, partial, { timeout_ms: 3000 });
    assert.equal(result.closed, true, JSON.stringify(partial));
    assert.equal(parse_response(result.text).status, 408, JSON.stringify(partial));
  }
  assert.equal(handled, 0);
});

test('a request that trickles in byte by byte cannot outlast the time limit', async (t) => {
  const { port } = await server(t, async () => OK, { request_timeout_ms: 400 });
  const socket = net.connect({ host: '127.0.0.1', port });
  let text = '';
  socket.on('data', (chunk) => (text += chunk));
  socket.on('error', () => {});
  const closed = new Promise((resolve) => socket.on('close', resolve));
  const drip = setInterval(() => socket.write('X'), 50);
  socket.write('GET / HTTP/1.1\r\nX-Slow: ');
  await closed;
  clearInterval(drip);
  assert.equal(parse_response(text).status, 408);
});

test('an oversized request is answered 413 without reading it all', async (t) => {
  let handled = 0;
  const { port } = await server(t, async () => {
    handled += 1;
    return OK;
  });
  const huge = `GET / HTTP/1.1\r\nX-Fill: ${'a'.repeat(1 << 20)}\r\n\r\n`;
  const result = await raw_exchange(port, huge);
  assert.equal(result.closed, true);
  assert.equal(parse_response(result.text).status, 413);
  assert.equal(handled, 0);
});

test('malformed requests are answered 400', async (t) => {
  const { port } = await server(t, async () => OK);
  const result = await raw_exchange(port, 'GET / HTTP/1.1\r\nno colon here\r\n\r\n');
  assert.equal(parse_response(result.text).status, 400);
});

test('a held request is never answered; the connection closes when the client leaves or after the hold limit', async (t) => {
  const { port } = await server(t, async () => ({ hold: true }), { hold_ms: 500 });
  const left = await raw_exchange(port, GET, { timeout_ms: 300 });
  assert.deepEqual([left.text, left.closed], ['', false], 'no answer while the client waits');

  const waited = await raw_exchange(port, GET, { timeout_ms: 4000 });
  assert.deepEqual([waited.text, waited.closed], ['', true], 'closed by the agent after the hold limit');
});

test('a dropped request closes the connection without an answer', async (t) => {
  const { port } = await server(t, async () => ({ drop: true }));
  const result = await raw_exchange(port, GET);
  assert.deepEqual([result.text, result.closed], ['', true]);
});

/** A connection that never sends a byte; `closed` settles when the server closes it. */
async function idle_connection(listener, port) {
  const accepted = once(listener, 'connection');
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.on('error', () => {});
  socket.resume(); // read, so that a close or a reset is noticed
  const closed = new Promise((resolve) => socket.on('close', resolve));
  await accepted;
  return { socket, closed };
}

/** Which of `connections` (by name) the server closes first. */
function first_closed(connections) {
  return Promise.race(Object.entries(connections).map(([name, c]) => c.closed.then(() => name)));
}

test('at the limit the oldest connection still waiting for its request makes room, never the newest', T, async (t) => {
  const { server: listener, port } = await server(t, async () => OK, { max_connections: 3, request_timeout_ms: 20000 });
  const idle = {};
  for (const name of ['a', 'b', 'c']) idle[name] = await idle_connection(listener, port);
  t.after(() => Object.values(idle).forEach((c) => c.socket.destroy()));

  // Each newcomer takes the oldest idle connection's slot; a new idle one then fills the slot
  // the answered newcomer leaves, so the next newcomer meets the limit again.
  for (const [expected, refill] of [['a', 'd'], ['b', 'e']]) {
    const result = await raw_exchange(port, GET);
    assert.equal(parse_response(result.text).status, 200, 'the newcomer is answered');
    assert.equal(await first_closed(idle), expected);
    delete idle[expected];
    idle[refill] = await idle_connection(listener, port);
  }
  assert.deepEqual(Object.keys(idle).filter((name) => idle[name].socket.destroyed), [], 'the newer idle ones are open');
});

test('a connection whose request is being answered keeps its slot; with every slot answering a newcomer is refused', T, async (t) => {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  let started = 0;
  const handling = [];
  const { server: listener, port } = await server(t, async (request) => {
    started += 1;
    handling.shift()?.();
    if (request.target === '/hold') await gate;
    return OK;
  }, { max_connections: 2, request_timeout_ms: 20000 });
  const held_request = 'GET /hold HTTP/1.1\r\nHost: x\r\n\r\n';
  const being_handled = () => new Promise((resolve) => handling.push(resolve));

  let now_handled = being_handled();
  const first_held = raw_exchange(port, held_request, { timeout_ms: 15000 });
  await now_handled;
  const idle = await idle_connection(listener, port);
  const newcomer = await raw_exchange(port, GET);
  assert.equal(parse_response(newcomer.text).status, 200);
  await idle.closed; // it made room, not the older connection that is being answered

  now_handled = being_handled();
  const second_held = raw_exchange(port, held_request, { timeout_ms: 15000 });
  await now_handled;
  const refused = await raw_exchange(port, GET);
  assert.deepEqual([refused.text, refused.closed], ['', true], 'no slot, no answer');
  assert.equal(started, 3, 'the refused request was never handled');

  release();
  for (const held of [first_held, second_held]) assert.equal(parse_response((await held).text).status, 200);
});

/** A gate that lets everyone in and tells when it has (the same-user checks have tests of their own). */
function open_gate() {
  const admitted = [];
  return {
    admitted,
    next: () => new Promise((resolve) => admitted.push(resolve)),
    check(socket, decide) {
      decide(true);
      admitted.shift()?.();
    },
    close() {},
  };
}

test('a request already in the socket when its time is up is answered, not refused', T, async (t) => {
  const gate = open_gate();
  const { port } = await server(t, async () => OK, { request_timeout_ms: 200, gate });
  const admitted = gate.next();
  const socket = net.connect({ host: '127.0.0.1', port });
  let text = '';
  socket.on('data', (chunk) => (text += chunk));
  const closed = new Promise((resolve) => socket.on('close', resolve));
  await admitted; // the time counts from here
  socket.write(GET); // straight into the kernel's buffer
  // The whole process is busy past the deadline, as a loaded machine would keep it.
  const busy_until = Date.now() + 600;
  while (Date.now() < busy_until);
  await closed;
  assert.equal(parse_response(text).status, 200);
});

test('the time for the request counts from admission and outlasts the control app\'s own 3 s send limit', T, async (t) => {
  let release_gate;
  const gate = { check: (socket, decide) => (release_gate = () => decide(true)), close() {} };
  const { port } = await server(t, async () => OK, { gate });
  const socket = net.connect({ host: '127.0.0.1', port });
  let text = '';
  socket.on('data', (chunk) => (text += chunk));
  const closed = new Promise((resolve) => socket.on('close', resolve));
  socket.write(GET.slice(0, 10));
  await sleep(1500); // admission is slow, as under a flood: none of this counts
  release_gate();
  await sleep(3100); // the sender waited its longest
  socket.write(GET.slice(10));
  await closed;
  assert.equal(parse_response(text).status, 200);
});

test('a refused connection is never read, is reset within a bounded hold, and past the bound at once', T, async (t) => {
  const refuse_all = { check: (socket, decide) => decide(false), close() {} };
  let handled = 0;
  const { port } = await server(t, async () => {
    handled += 1;
    return OK;
  }, { gate: refuse_all, refused_held: 2, refused_hold_ms: 4000 });
  const opened = [];
  for (let i = 0; i < 3; i += 1) {
    const started = Date.now();
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    socket.on('connect', () => socket.write(GET));
    socket.resume();
    opened.push(new Promise((resolve) => socket.on('close', () => resolve(Date.now() - started))));
    await sleep(50);
  }
  const [first, second, third] = await Promise.all(opened);
  // Held ones go at half the hold (2 s) at the earliest; the one past the bound goes at once.
  for (const held of [first, second]) assert.ok(held >= 1950, `held, then reset (${held} ms)`);
  assert.ok(third < 1500, `past the bound, reset at once (${third} ms)`);
  assert.equal(handled, 0, 'nothing of theirs was read');
});

test('the more refused connections are held, the longer each one is, so resets keep to their rate', T, async (t) => {
  const refuse_all = { check: (socket, decide) => decide(false), close() {} };
  const HOLD_MS = 100;
  const PER_SECOND = 10;
  const COUNT = 30;
  const { port } = await server(t, async () => OK, {
    gate: refuse_all,
    refused_held: COUNT,
    refused_hold_ms: HOLD_MS,
    refused_resets_per_second: PER_SECOND,
  });
  const started = Date.now();
  const closed_after = await Promise.all(Array.from({ length: COUNT }, () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    socket.resume();
    socket.on('close', () => resolve(Date.now() - started));
  })));
  // The n-th one held is held at least half of n / PER_SECOND seconds, so within a second no
  // more than 2 * PER_SECOND can have gone; held for HOLD_MS each, all of them would have.
  const within_a_second = closed_after.filter((ms) => ms < 1000).length;
  assert.ok(within_a_second <= 2 * PER_SECOND, `${within_a_second} of ${COUNT} reset within a second: ${closed_after}`);
});
