'use strict';
// Who is at the other end of a loopback connection, from the table of sockets. Linux lists every
// IPv4 TCP socket of this network namespace, with the user that owns it, in /proc/net/tcp. The
// peer's socket is the row whose local address is the peer's address and port and whose remote
// address is ours; the row the other way round is our own socket and says nothing about the peer.
//
// The table can be very long (another user may hold hundreds of thousands of sockets), and the
// system writes it out anew on every reading. So it is read in passes, a bounded piece each
// round, and each connection is answered in the round whose piece holds its peer's row: a round
// costs the same however long the table is, and a connection waits for at most the rest of the
// pass underway and one whole pass more, never for a full reading that began before it came.

const os = require('node:os');
const { TableReader } = require('./table_reader');

const TCP_TABLE = '/proc/net/tcp';
const LOCAL_ADDRESS = 1;
const REMOTE_ADDRESS = 2;
const UID = 7;
// The most one round reads: about 1,700 rows, a few milliseconds of the system's time and about one
// of ours. The system hands out a page at a time, 27 rows: a round of those alone would cost
// more in the rounds' own work than in the reading.
const ROUND_BYTES = 256 * 1024;

/**
 * The owners of the rows in `text` (whole rows, as the table writes them) whose local and remote
 * addresses are one of the `sought` keys: a map from key to uid, or to null where rows for the
 * same pair disagree.
 * @param {string} text
 * @param {Set<string>} sought keys "local remote", upper case
 * @returns {Map<string, number | null>}
 */
function rows_owners(text, sought) {
  const owners = new Map();
  if (sought.size === 0) return owners;
  for (const line of text.split('\n')) {
    // Most rows are not sought: their two addresses, which follow the row number, are all that
    // is looked at (as "local remote", both 13 characters).
    let at = line.indexOf(':') + 1;
    while (line.charCodeAt(at) === 32) at += 1;
    if (!sought.has(line.slice(at, at + 27).toUpperCase())) continue;
    const fields = line.trim().split(/\s+/, UID + 1);
    if (fields.length <= UID) continue;
    const key = `${fields[LOCAL_ADDRESS].toUpperCase()} ${fields[REMOTE_ADDRESS].toUpperCase()}`;
    const owner = /^[0-9]{1,10}$/.test(fields[UID]) ? Number(fields[UID]) : null;
    owners.set(key, owners.has(key) && owners.get(key) !== owner ? null : owner);
  }
  return owners;
}

/**
 * The key of the peer's row for `socket` ("peer ours", as the table writes them), or null when
 * it cannot have one (not IPv4).
 * @param {{remoteAddress?: string, remotePort?: number, localAddress?: string, localPort?: number}} socket
 */
function peer_key(socket) {
  const peer = address_key(socket.remoteAddress, socket.remotePort);
  const ours = address_key(socket.localAddress, socket.localPort);
  return peer === null || ours === null ? null : `${peer} ${ours}`;
}

/** Owners from the table, a bounded piece of it per round. */
class TcpTable {
  /**
   * @param {{open?: () => Promise<import('./table_reader').TableReading | null>, file?: string,
   *          round_bytes?: number}} [how] for tests: readings of a table of their own, or another
   *   file; /proc/net/tcp, ROUND_BYTES a round, by default
   */
  constructor({ open, file = TCP_TABLE, round_bytes = ROUND_BYTES } = {}) {
    this.reader = open === undefined ? new TableReader(file, round_bytes) : null;
    this.open = open ?? (() => this.reader.open());
    /** @type {import('./table_reader').TableReading | null} */
    this.reading = null; // the pass underway
    this.passes = 0; // begun so far
    this.offset = 0; // characters of the pass underway read so far
    this.rest = ''; // the start of a row cut off at the end of the last piece
    // For each socket looked for: its peer's key, the pass in which it was first looked for, and
    // whether that was from the pass's start. Its peer's row is in every pass that began after
    // it was accepted.
    this.asked = new WeakMap();
  }

  /**
   * One round: reads the next piece of the table and tells the owner of each socket's peer whose
   * row is in it; null for a socket whose peer has no row in a whole pass since it was first
   * looked for (or that cannot have one), undefined for one still looked for. The table is read
   * off the agent's thread (see TableReader): a loop kept busy accepts about one connection a
   * turn, and ours would wait behind a flood's.
   * @param {import('node:net').Socket[]} sockets
   * @returns {Promise<(number | null | undefined)[]>}
   */
  async owners(sockets) {
    if (this.reading === null) await this.begin_pass();
    const asked = sockets.map((socket) => {
      let entry = this.asked.get(socket);
      if (entry === undefined) {
        entry = { key: peer_key(socket), pass: this.passes, from_start: this.offset === 0 };
        this.asked.set(socket, entry);
      }
      return entry;
    });
    const { text, ended } = await this.next_piece();
    const found = rows_owners(text, new Set(asked.map((entry) => entry.key).filter((key) => key !== null)));
    return sockets.map((socket, index) => {
      const { key, pass, from_start } = asked[index];
      let owner;
      if (key === null) owner = null;
      else if (found.has(key)) owner = found.get(key);
      else if (ended && (pass < this.passes || from_start)) owner = null;
      if (owner !== undefined) this.asked.delete(socket);
      return owner;
    });
  }

  async begin_pass() {
    this.reading = await this.open();
    this.passes += 1;
    this.offset = 0;
    this.rest = '';
  }

  /** The whole rows of the next piece, and whether the pass ended with it. */
  async next_piece() {
    const piece = this.reading === null ? { text: '', ended: true } : await this.reading.next();
    this.offset += piece.text.length;
    const text = this.rest + piece.text;
    if (piece.ended) {
      await this.end_pass();
      return { text, ended: true };
    }
    const cut = text.lastIndexOf('\n') + 1;
    this.rest = text.slice(cut);
    return { text: text.slice(0, cut), ended: false };
  }

  /** Lets go of the pass underway; the next round begins a new one. */
  async end_pass() {
    const { reading } = this;
    this.reading = null;
    this.rest = '';
    if (reading !== null) await reading.close();
  }

  stop() {
    this.reading = null;
    this.reader?.stop();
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

module.exports = { rows_owners, peer_key, address_key, TcpTable, ROUND_BYTES };
