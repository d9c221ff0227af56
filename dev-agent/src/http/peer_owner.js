'use strict';
// Who is at the other end of a loopback connection, from the table of sockets. Linux lists every
// IPv4 TCP socket of this network namespace, with the user that owns it, in /proc/net/tcp. The
// peer's socket is the row whose local address is the peer's address and port and whose remote
// address is ours; the row the other way round is our own socket and says nothing about the peer.
// The table is parsed once into a map, so each connection then costs one look-up in it.

const fs = require('node:fs');
const os = require('node:os');

const TCP_TABLE = '/proc/net/tcp';
const LOCAL_ADDRESS = 1;
const REMOTE_ADDRESS = 2;
const UID = 7;
const UNKNOWN = null; // a pair listed with owners that disagree

/**
 * The table as a map from "local remote" (as the table writes them, upper case) to the owning
 * uid, or to null where rows for the same pair disagree.
 * @param {string | null} table_text
 * @returns {Map<string, number | null>}
 */
function table_owners(table_text) {
  const owners = new Map();
  if (table_text === null) return owners;
  for (const line of table_text.split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length <= UID) continue;
    const key = `${fields[LOCAL_ADDRESS].toUpperCase()} ${fields[REMOTE_ADDRESS].toUpperCase()}`;
    const owner = /^[0-9]{1,10}$/.test(fields[UID]) ? Number(fields[UID]) : UNKNOWN;
    owners.set(key, owners.has(key) && owners.get(key) !== owner ? UNKNOWN : owner);
  }
  return owners;
}

/**
 * The user id that owns the peer's socket of `socket`, or null when it cannot be told for
 * certain (not IPv4, no such row, several rows that disagree, no table).
 * @param {import('node:net').Socket} socket an accepted connection
 * @param {Map<string, number | null>} owners the table read after the connection was accepted
 */
function peer_uid(socket, owners) {
  const peer = address_key(socket.remoteAddress, socket.remotePort);
  const ours = address_key(socket.localAddress, socket.localPort);
  if (peer === null || ours === null) return null;
  return owners.get(`${peer} ${ours}`) ?? null;
}

/** The table's text now, or null when there is none to read. */
async function read_tcp_table() {
  try {
    return await fs.promises.readFile(TCP_TABLE, 'latin1');
  } catch {
    return null;
  }
}

/** Owners from one reading of the table for a whole round of connections. */
class TcpTable {
  /** @param {() => Promise<string | null>} [read] for tests; /proc/net/tcp by default */
  constructor(read = read_tcp_table) {
    this.read = read;
  }

  /** @returns {Promise<(number | null)[]>} the owner of each socket's peer, in order */
  async owners(sockets) {
    const owners = table_owners(await this.read());
    return sockets.map((socket) => peer_uid(socket, owners));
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

module.exports = { table_owners, peer_uid, read_tcp_table, address_key, TcpTable };
