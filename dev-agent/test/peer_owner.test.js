'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const net = require('node:net');
const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');
const { peer_uid, read_tcp_table, table_owners, address_key, TcpTable } = require('../src/http/peer_owner');
const { SocketDiagnostics } = require('../src/http/socket_diagnostics');
const { SameUserGate } = require('../src/http/same_user_gate');
const { temp_folder } = require('./harness');
const { NOBODY, can_switch_user, run_script } = require('./second_user');

const T = { timeout: 20000 };
const CONNECT = `
  const net = require('node:net');
  net.connect({ host: '127.0.0.1', port: Number(process.argv[1]) }).on('error', () => {});
  process.stdin.on('end', () => process.exit(0));
`;

test('the owner of a real peer is found, from the table and from the socket diagnostics', T, async (t) => {
  const diagnostics = new SocketDiagnostics();
  t.after(() => diagnostics.stop());
  const sources = [['table', new TcpTable()], ['diagnostics', diagnostics]];
  const owners = [];
  const server = net.createServer(async (socket) => {
    const found = {};
    for (const [name, source] of sources) [found[name]] = await source.owners([socket]);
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
    let reads = 0;
    const diagnostics = new SocketDiagnostics(where);
    t.after(() => diagnostics.stop());
    const table = new TcpTable(async () => {
      reads += 1;
      return table_text(row(theirs, ours, me));
    });
    const gate = new SameUserGate({ diagnostics, table, say: (line) => said.push(line) });
    for (let i = 0; i < 2; i += 1) {
      assert.equal(await new Promise((resolve) => gate.check(us, resolve)), true, name);
    }
    assert.equal(reads, 2, `${name}: the table answered`);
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

test('only the peer\'s own row counts, and only when it is the only one', () => {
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
    assert.equal(peer_uid(us, table_owners(table_text(...rows))), expected, name);
  }
  assert.equal(peer_uid(us, table_owners(null)), null, 'no table to read');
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
    let read = 0;
    const gate = new SameUserGate({ diagnostics: null, table: new TcpTable(async () => reads[read++]) });
    const decision = await new Promise((resolve) => gate.check(us, resolve));
    assert.deepEqual([decision, read], [admitted, lookups], name);
  }
});
