'use strict';
// The thread of TableReader. Asked {reading}, it answers the next piece of that reading (opening
// the table anew for a new one): {text, ended}, or {missing: true} when the table cannot be
// opened; {reading, end: true} lets a reading go. Once a piece is answered the next one is read
// at once, to be there when it is asked for.

const fs = require('node:fs');
const { parentPort, workerData } = require('node:worker_threads');

const { file, piece_bytes } = workerData;
const buffer = Buffer.alloc(piece_bytes);
let reading = 0;
let fd = -1;
let ahead = null;

/** Up to piece_bytes of the table, read a page at a time as the system gives it. */
function read_piece() {
  let bytes = 0;
  let ended = false;
  while (!ended && bytes < buffer.length) {
    let read = 0;
    try {
      read = fs.readSync(fd, buffer, bytes, buffer.length - bytes, null);
    } catch {
      read = 0; // taken as the end: what it missed is looked for in the next reading
    }
    bytes += read;
    ended = read === 0;
  }
  return { text: buffer.toString('latin1', 0, bytes), ended };
}

function let_go() {
  if (fd !== -1) fs.closeSync(fd);
  fd = -1;
  ahead = null;
}

parentPort.on('message', (asked) => {
  if (asked.reading !== reading) {
    let_go();
    reading = asked.reading;
    try {
      fd = fs.openSync(file, 'r');
    } catch {
      parentPort.postMessage({ missing: true });
      return;
    }
  }
  if (asked.end) return let_go();
  if (fd === -1) return parentPort.postMessage({ text: '', ended: true });
  const piece = ahead ?? read_piece();
  ahead = null;
  parentPort.postMessage(piece);
  if (piece.ended) let_go();
  else ahead = read_piece();
  return undefined;
});
