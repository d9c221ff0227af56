'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const net = require('node:net');
const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');
const { address_key, TcpTable } = require('../src/http/peer_owner');
const { SocketDiagnostics, HELPER } = require('../src/http/socket_diagnostics');
const { SameUserGate } = require('../src/http/same_user_gate');
const { temp_folder, eventually } = require('./harness');
const { NOBODY, can_switch_user, run_script } = require('./second_user');

const T = { timeout: 20000 };
/** The owner the table tells for `socket`, and in how many rounds. */
async function table_lookup(table, socket) {
  for (let rounds = 1; ; rounds += 1) {
    const [owner] = await table.owners([socket]);
    if (owner !== undefined) return { owner, rounds };
  }
}

/**
 * A table whose passes read `texts` in turn (the last one again and again; null: no table to
 * read), in pieces of 4096 characters; `opened()` tells how many passes began.
 */
function table_of(texts) {
  let passes = 0;
  const open = async () => {
    const text = texts[Math.min(passes, texts.length - 1)];
    passes += 1;
    if (text === null) return null;
    let at = 0;
    return {
      next: async () => {
        const piece = text.slice(at, at + 4096);
        at += piece.length;
        return { text: piece, ended: at >= text.length };
      },
      close: async () => {},
    };
  };
  const table = new TcpTable({ open });
  return Object.assign(table, { opened: () => passes });
}

const CONNECT = `
  const net = require('node:net');
  net.connect({ host: '127.0.0.1', port: Number(process.argv[1]) }).on('error', () => {});
  process.stdin.on('end', () => process.exit(0));
`;

test('the owner of a real peer is found, from the table and from the socket diagnostics', T, async (t) => {
  const diagnostics = new SocketDiagnostics();
  t.after(() => diagnostics.stop());
  const table = new TcpTable();
  const owners = [];
  const server = net.createServer(async (socket) => {
    const found = {};
    found.table = (await table_lookup(table, socket)).owner;
    [found.diagnostics] = await diagnostics.owners([socket]);
    owners.push(found);
    socket.destroy();
    server.emit('owner-known');
  });
  await new Promise((resolve) => server.listen({ host: '127.0.0.1', port: 0 }, resolve));
  t.after(() => server.close());
  const { port } = server.address();

  const peers = [[process.getuid(), false]];
  if (can_switch_user) peers.push([NOBODY, true]);
  for (const [uid, as_nobody] of peers) {
    const known = once(server, 'owner-known');
    const client = run_script(t, CONNECT, [port], { as_nobody });
    await known;
    assert.deepEqual(owners.at(-1), { table: uid, diagnostics: uid }, `peer running as ${uid}`);
    client.child.stdin.end();
  }
});

test('the socket diagnostics tell no owner for a peer that is gone or cannot be asked', T, async (t) => {
  const diagnostics = new SocketDiagnostics();
  t.after(() => diagnostics.stop());
  const server = net.createServer();
  await new Promise((resolve) => server.listen({ host: '127.0.0.1', port: 0 }, resolve));
  t.after(() => server.close());
  const accepted = once(server, 'connection');
  const client = net.connect({ host: '127.0.0.1', port: server.address().port });
  const [socket] = await accepted;
  const gone = { ...us, remotePort: 1, localPort: server.address().port };
  const cases = [socket, gone, { ...us, remoteAddress: '::1' }, { ...us, remotePort: undefined }];
  assert.deepEqual(await diagnostics.owners(cases), [process.getuid(), null, null, null]);
  assert.deepEqual(await diagnostics.owners([]), []);
  client.destroy();
  socket.destroy();
});

test('an answer waiting when the time is up counts: a stalled agent keeps its exact look-ups', T, async (t) => {
  const ANSWER_MS = 200;
  const diagnostics = new SocketDiagnostics({ answer_ms: ANSWER_MS });
  t.after(() => diagnostics.stop());
  assert.equal(await diagnostics.started(), true);
  const server = net.createServer();
  await new Promise((resolve) => server.listen({ host: '127.0.0.1', port: 0 }, resolve));
  t.after(() => server.close());
  const accepted = once(server, 'connection');
  const client = net.connect({ host: '127.0.0.1', port: server.address().port });
  t.after(() => client.destroy());
  const [socket] = await accepted;
  t.after(() => socket.destroy());

  const asked = diagnostics.owners([socket]);
  await new Promise((resolve) => setImmediate(resolve)); // the question is on its way
  // The agent stalls past the time for the answer while the helper answers.
  const until = Date.now() + 2 * ANSWER_MS;
  while (Date.now() < until);
  assert.deepEqual(await asked, [process.getuid()]);
  assert.deepEqual(await diagnostics.owners([socket]), [process.getuid()], 'the helper is still used');
});

test('without the diagnostics helper the gate reads the table instead, and says so once', T, async (t) => {
  const { root } = temp_folder(t);
  const said = [];
  const me = process.getuid();
  const broken = [
    ['no such program', { program: path.join(root, 'no-perl') }],
    ['a helper that never says it is ready', { script: write(root, 'silent.pl', 'sleep 60;') }],
    ['a helper that answers nonsense', { script: write(root, 'nonsense.pl', '$| = 1; print "ready\\n"; while (<STDIN>) { print "x y z\\n" }') }],
  ];
  for (const [name, where] of broken) {
    said.length = 0;
    const diagnostics = new SocketDiagnostics(where);
    t.after(() => diagnostics.stop());
    const table = table_of([table_text(row(theirs, ours, me))]);
    const gate = new SameUserGate({ diagnostics, table, say: (line) => said.push(line) });
    for (let i = 0; i < 2; i += 1) {
      assert.equal(await new Promise((resolve) => gate.check(us, resolve)), true, name);
    }
    assert.equal(table.opened(), 2, `${name}: the table answered`);
    assert.equal(said.length, 1, `${name}: said once`);
    assert.match(said[0], /socket diagnostics are unavailable/);
  }
});

function write(root, name, text) {
  const file = path.join(root, name);
  fs.writeFileSync(file, text);
  return file;
}

test('addresses are written as the table writes them', () => {
  const little = os.endianness() === 'LE';
  const cases = [
    ['127.0.0.1', 41425, little ? '0100007F:A1D1' : '7F000001:A1D1'],
    ['127.1.2.3', 1, little ? '0302017F:0001' : '7F010203:0001'],
    ['::ffff:127.0.0.1', 65535, little ? '0100007F:FFFF' : '7F000001:FFFF'],
    ['::1', 80, null],
    ['127.0.0.1', 0, null],
    [undefined, 80, null],
  ];
  for (const [address, port, expected] of cases) assert.equal(address_key(address, port), expected, `${address}:${port}`);
});

const us = { localAddress: '127.0.0.1', localPort: 41425, remoteAddress: '127.0.0.1', remotePort: 50000, destroyed: false };
const ours = address_key('127.0.0.1', 41425);
const theirs = address_key('127.0.0.1', 50000);
const header = '  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode';
const row = (local, remote, uid) => `   0: ${local} ${remote} 01 00000000:00000000 00:00000000 00000000 ${uid} 0 1234 1 0 20 4 30 10 -1`;
const table_text = (...rows) => [header, ...rows, ''].join('\n');

test('only the peer\'s own row counts, and only when it is the only one', async () => {
  const listener = row(ours, '00000000:0000', 1000);
  const cases = [
    ['the peer\'s row', [listener, row(ours, theirs, 1000), row(theirs, ours, 65534)], 65534],
    ['our own row alone says nothing about the peer', [listener, row(ours, theirs, 1000)], null],
    ['no row at all', [], null],
    ['two rows that disagree', [row(theirs, ours, 65534), row(theirs, ours, 1000)], null],
    ['lower-case hexadecimal', [row(theirs.toLowerCase(), ours.toLowerCase(), 42)], 42],
    ['a row cut short before its uid', [`   0: ${theirs} ${ours} 01 00000000:00000000`], null],
  ];
  for (const [name, rows, expected] of cases) {
    assert.equal((await table_lookup(table_of([table_text(...rows)]), us)).owner, expected, name);
  }
  assert.equal((await table_lookup(table_of([null]), us)).owner, null, 'no table to read');
});

test('the gate admits our user, refuses another at once, and looks again for a peer it missed', async () => {
  const me = process.getuid();
  const found = (uid) => table_text(row(theirs, ours, uid));
  const cases = [
    ['ours at once', [found(me)], true, 1],
    ['another user at once', [found(me + 1), found(me)], false, 1],
    ['missed once, then ours', [table_text(), found(me)], true, 2],
    ['missed, then another user', [table_text(), found(me + 1)], false, 2],
    ['never found', [table_text(), table_text(), table_text(), found(me)], false, 3],
    ['no table to read', [null, null, null, found(me)], false, 3],
  ];
  for (const [name, reads, admitted, lookups] of cases) {
    const table = table_of(reads);
    const gate = new SameUserGate({ diagnostics: null, table });
    const decision = await new Promise((resolve) => gate.check(us, resolve));
    assert.deepEqual([decision, table.opened()], [admitted, lookups], name);
  }
});

test('the table is read a bounded piece a round; each peer is told in the round whose piece holds its row', async (t) => {
  const ROUND_BYTES = 16384;
  const me = process.getuid();
  const peer = (port) => ({ ...us, remotePort: port });
  const rows = [];
  for (let port = 20000; port < 22000; port += 1) rows.push(row(address_key('127.0.0.1', port), ours, me + (port % 7)));
  const text = table_text(...rows);
  const { root } = temp_folder(t);
  const table = new TcpTable({ file: write(root, 'tcp', text), round_bytes: ROUND_BYTES });
  t.after(() => table.stop());
  const pieces = Math.ceil(Buffer.byteLength(text) / ROUND_BYTES);
  assert.ok(pieces > 10, `${pieces} pieces`);

  // Asked from the start of a pass: each is told in the round that reads its row, the last one
  // at the end of the pass, and one with no row once the pass ends.
  const last = peer(21999);
  const missing = peer(30000);
  const first = peer(20000);
  const told = new Map();
  for (let round = 1; told.size < 3; round += 1) {
    const answers = await table.owners([first, last, missing].filter((socket) => !told.has(socket)));
    [first, last, missing].filter((socket) => !told.has(socket)).forEach((socket, index) => {
      if (answers[index] !== undefined) told.set(socket, [answers[index], round]);
    });
    assert.ok(round <= pieces, `round ${round}`);
  }
  assert.deepEqual(told.get(first), [me + (20000 % 7), 1]);
  assert.deepEqual(told.get(last), [me + (21999 % 7), pieces]);
  assert.deepEqual(told.get(missing), [null, pieces], 'no row: told once the pass ended');

  // Asked in the middle of a pass, past its row: told in the next pass; with no row, only once a
  // whole pass went by after it was first asked.
  await table.end_pass();
  const middle = Math.floor(pieces / 2);
  for (let round = 0; round < middle; round += 1) await table.owners([last]);
  const passed = [peer(20001), peer(30001)];
  const answers = [];
  for (let round = 1; answers.length < 2; round += 1) {
    const said = await table.owners(passed.slice(answers.length));
    if (said[0] !== undefined) answers.push([said[0], round]);
    if (said[1] !== undefined) answers.push([said[1], round]);
    assert.ok(round <= 3 * pieces, `round ${round}`);
  }
  const rest_of_pass = pieces - middle;
  assert.deepEqual(answers, [[me + (20001 % 7), rest_of_pass + 1], [null, rest_of_pass + pieces]]);
});

test('a helper that fails is started again, each time a while longer after the last, and serves once it can', async (t) => {
  const { root } = temp_folder(t);
  const starts = path.join(root, 'starts');
  const works = path.join(root, 'works');
  // Says that it was started, then fails until `works` exists; from then on it is the helper.
  const script = write(root, 'flaky.pl', `
    open(my $starts, '>>', '${starts}') or exit 2; print $starts "$$\\n"; close $starts;
    exit 1 unless -e '${works}';
    do '${HELPER}'; exit 1;
  `);
  const clock = { now: 0 };
  const RETRY = 1000;
  const diagnostics = new SocketDiagnostics({ script, retry_ms: RETRY, now: () => clock.now });
  t.after(() => diagnostics.stop());
  const started = () => (fs.existsSync(starts) ? fs.readFileSync(starts, 'utf8').split('\n').filter(Boolean) : []);

  const server = net.createServer();
  await new Promise((resolve) => server.listen({ host: '127.0.0.1', port: 0 }, resolve));
  t.after(() => server.close());
  const accepted = once(server, 'connection');
  const client = net.connect({ host: '127.0.0.1', port: /** @type {net.AddressInfo} */ (server.address()).port });
  t.after(() => client.destroy());
  const [socket] = await accepted;
  t.after(() => socket.destroy());

  assert.equal(await diagnostics.owners([socket]), null, 'the first start fails');
  // [time, whether it is started again then]: 1 s after the first failure, 2 s after the second…
  const steps = [[999, false], [1000, true], [2999, false], [3000, true], [6999, false], [7000, true], [7001, false]];
  for (const [now, again] of steps) {
    clock.now = now;
    const before = started().length;
    assert.equal(await diagnostics.owners([socket]), null, `at ${now}: the table serves meanwhile`);
    assert.equal(await diagnostics.started(), false, `at ${now}`);
    assert.equal(started().length, before + (again ? 1 : 0), `at ${now}: started again: ${again}`);
  }

  fs.writeFileSync(works, '');
  clock.now = 7000 + 8000;
  assert.equal(await diagnostics.owners([socket]), null, 'not waited for: the table serves while it starts');
  assert.equal(await diagnostics.started(), true);
  assert.deepEqual(await diagnostics.owners([socket]), [process.getuid()]);

  // Once it has served, a failure is followed by a start again after the first wait.
  process.kill(Number(started().at(-1)), 'SIGKILL');
  await eventually(() => (diagnostics.helper === null ? true : undefined), 5000, 'the helper to be missed');
  clock.now += RETRY;
  assert.equal(await diagnostics.owners([socket]), null);
  assert.equal(await diagnostics.started(), true, 'started again');
  assert.deepEqual(await diagnostics.owners([socket]), [process.getuid()]);
});

test('the gate reads the table while the helper cannot serve, and asks the helper again once it can', async (t) => {
  const { root } = temp_folder(t);
  const works = path.join(root, 'works');
  const script = write(root, 'flaky.pl', `exit 1 unless -e '${works}'; do '${HELPER}'; exit 1;`);
  const clock = { now: 0 };
  const diagnostics = new SocketDiagnostics({ script, retry_ms: 1000, now: () => clock.now });
  t.after(() => diagnostics.stop());
  const server = net.createServer();
  await new Promise((resolve) => server.listen({ host: '127.0.0.1', port: 0 }, resolve));
  t.after(() => server.close());
  const accepted = once(server, 'connection');
  const client = net.connect({ host: '127.0.0.1', port: /** @type {net.AddressInfo} */ (server.address()).port });
  t.after(() => client.destroy());
  const [socket] = await accepted;
  t.after(() => socket.destroy());
  const said = [];
  const table = new TcpTable();
  let passes = 0;
  const open = table.open;
  table.open = () => {
    passes += 1;
    return open();
  };
  const gate = new SameUserGate({ diagnostics, table, say: (line) => said.push(line) });
  const admitted = () => new Promise((resolve) => gate.check(socket, resolve));

  await diagnostics.started();
  assert.equal(await admitted(), true);
  assert.equal(passes, 1, 'from the table');
  fs.writeFileSync(works, '');
  clock.now = 1000;
  assert.equal(await admitted(), true);
  assert.equal(passes, 2, 'from the table while the helper starts again');
  assert.equal(await diagnostics.started(), true);
  assert.equal(await admitted(), true);
  assert.equal(passes, 2, 'from the helper again');
  assert.equal(said.length, 1, 'said once');
});
