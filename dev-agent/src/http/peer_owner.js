'use strict';
// Who is at the other end of a loopback connection. Linux lists every IPv4 TCP socket of this
// network namespace, with the user that owns it, in /proc/net/tcp. The peer's socket is the row
// whose local address is the peer's address and port and whose remote address is ours; the row
// the other way round is our own socket and says nothing about the peer.

const fs = require('node:fs');
const os = require('node:os');

const TCP_TABLE = '/proc/net/tcp';
const LOCAL_ADDRESS = 1;
const REMOTE_ADDRESS = 2;
const UID = 7;

/**
 * The user id that owns the peer's socket of `socket`, or null when it cannot be told for
 * certain (not IPv4, no such row, several rows that disagree, no table to read).
 * @param {import('node:net').Socket} socket an accepted connection
 * @param {string} [table_text] the table's text; read from /proc/net/tcp when not given
 */
function peer_uid(socket, table_text = read_table()) {
  const peer = address_key(socket.remoteAddress, socket.remotePort);
  const ours = address_key(socket.localAddress, socket.localPort);
  if (peer === null || ours === null || table_text === null) return null;

  const owners = new Set();
  for (const line of table_text.split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length <= UID) continue;
    if (fields[LOCAL_ADDRESS].toUpperCase() === peer && fields[REMOTE_ADDRESS].toUpperCase() === ours) {
      owners.add(fields[UID]);
    }
  }
  if (owners.size !== 1) return null;
  const [owner] = owners;
  return /^[0-9]+$/.test(owner) ? Number(owner) : null;
}

/** True only when the peer's socket is known to belong to the user this process runs as. */
function peer_is_same_user(socket) {
  return peer_uid(socket) === process.getuid();
}

function read_table() {
  try {
    return fs.readFileSync(TCP_TABLE, 'latin1');
  } catch {
    return null;
  }
}

/**
 * An address and port as the table writes them: the address as one 32-bit word in the machine's
 * byte order and the port, both in upper-case hexadecimal ("0100007F:A1B2" on x86).
 */
function address_key(address, port) {
  const text = typeof address === 'string' ? address.replace(/^::ffff:/i, '') : '';
  const octets = text.split('.').map(Number);
  if (octets.length !== 4 || octets.some((o) => !Number.isInteger(o) || o < 0 || o > 255)) return null;
  if (!Number.isInteger(port) || port <= 0 || port > 65535) return null;
  const word = os.endianness() === 'LE' ? octets.reverse() : octets;
  const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');
  return `${word.map((o) => hex(o, 2)).join('')}:${hex(port, 4)}`;
}

module.exports = { peer_uid, peer_is_same_user, address_key };
