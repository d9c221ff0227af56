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
 * certain (not IPv4, no such row, several rows that disagree, no table).
 * @param {import('node:net').Socket} socket an accepted connection
 * @param {string | null} table_text the table, read after the connection was accepted
 */
function peer_uid(socket, table_text) {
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

/** The table's text now, or null when there is none to read. */
async function read_tcp_table() {
  try {
    return await fs.promises.readFile(TCP_TABLE, 'latin1');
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

module.exports = { peer_uid, read_tcp_table, address_key };
