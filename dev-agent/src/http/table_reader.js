'use strict';
// Reads a table file (/proc/net/tcp) a bounded piece at a time on a thread of its own. The
// system writes such a table out a page per read, and each read is a turn of the agent's loop
// when made from it, which doubles the time a pass through a long table takes; on a thread of
// its own a piece is many reads in a row, and the next piece is read while this one is looked
// through. The thread keeps the agent alive only while a piece is asked for.

const path = require('node:path');
const { Worker } = require('node:worker_threads');

const THREAD = path.join(__dirname, 'table_reader_thread.js');

/**
 * A reading of the table, piece by piece: `next()` gives the next piece and whether the reading
 * ended with it.
 * @typedef {{next: () => Promise<{text: string, ended: boolean}>, close: () => Promise<void>}} TableReading
 */

class TableReader {
  /** @param {string} file @param {number} piece_bytes the most a piece holds */
  constructor(file, piece_bytes) {
    this.file = file;
    this.piece_bytes = piece_bytes;
    /** @type {Worker | null} */
    this.thread = null;
    this.readings = 0;
    this.waiting = null; // the resolver of the piece asked for
  }

  /**
   * A fresh reading, or null when the table cannot be read.
   * @returns {Promise<TableReading | null>}
   */
  async open() {
    this.readings += 1;
    const reading = this.readings;
    const first = await this.ask({ reading });
    if (first === null) return null;
    let ahead = first;
    return {
      next: async () => {
        const piece = ahead ?? (await this.ask({ reading }));
        ahead = null;
        return piece ?? { text: '', ended: true };
      },
      close: async () => {
        if (reading === this.readings) this.thread?.postMessage({ reading, end: true });
      },
    };
  }

  /** The thread's answer to `message`: a piece, or null for a table that cannot be read. */
  ask(message) {
    const thread = this.started();
    thread.ref(); // while a question is out, as for any read
    return new Promise((resolve) => {
      this.waiting = resolve;
      thread.postMessage(message);
    });
  }

  started() {
    if (this.thread === null) {
      const thread = new Worker(THREAD, { workerData: { file: this.file, piece_bytes: this.piece_bytes } });
      const answer = (value) => {
        const resolve = this.waiting;
        this.waiting = null;
        thread.unref();
        resolve?.(value);
      };
      thread.on('message', (piece) => answer(piece.missing ? null : { text: piece.text, ended: piece.ended }));
      // A thread that failed is replaced at the next question; this one's reading is over.
      const gone = () => {
        if (this.thread === thread) this.thread = null;
        answer({ text: '', ended: true });
      };
      thread.on('error', gone);
      thread.on('exit', gone);
      this.thread = thread;
    }
    return this.thread;
  }

  stop() {
    const { thread } = this;
    this.thread = null;
    if (thread !== null) thread.terminate();
  }
}

module.exports = { TableReader };
