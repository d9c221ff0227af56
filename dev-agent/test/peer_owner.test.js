'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const net = require('node:net');
const os = require('node:os');
const { peer_uid, read_tcp_table, address_key } = require('../src/http/peer_owner');
const { SameUserGate } = require('../src/http/same_user_gate');
const { NOBODY, can_switch_user, run_script } = require('./second_user');

const T = { timeout: 20000 };
const CONNECT = `
  const net = require('node:net');
  net.connect({ host: '127.0.0.1', port: Number(process.argv[1]) }).on('error', () => {});
  process.stdin.on('end', () => process.exit(0));
`;

test('the owner of a real peer is found: this user, and another user', T, async (t) => {
  const owners = [];
  const server = net.createServer(async (socket) => {
    owners.push(peer_uid(socket, await read_tcp_table()));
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
    assert.equal(owners.at(-1), uid, `peer running as ${uid}`);
    client.child.stdin.end();
  }
});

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
const table = (...rows) => [header, ...rows, ''].join('\n');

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
    assert.equal(peer_uid(us, table(...rows)), expected, name);
  }
  assert.equal(peer_uid(us, null), null, 'no table to read');
});

test('the gate admits our user, refuses another at once, and looks again for a peer it missed', async () => {
  const me = process.getuid();
  const found = (uid) => table(row(theirs, ours, uid));
  const cases = [
    ['ours at once', [found(me)], true, 1],
    ['another user at once', [found(me + 1), found(me)], false, 1],
    ['missed once, then ours', [table(), found(me)], true, 2],
    ['missed, then another user', [table(), found(me + 1)], false, 2],
    ['never found', [table(), table(), table(), found(me)], false, 3],
    ['no table to read', [null, null, null, found(me)], false, 3],
  ];
  for (const [name, reads, admitted, lookups] of cases) {
    let read = 0;
    const gate = new SameUserGate(async () => reads[read++]);
    const decision = await new Promise((resolve) => gate.check(us, resolve));
    assert.deepEqual([decision, read], [admitted, lookups], name);
  }
});
