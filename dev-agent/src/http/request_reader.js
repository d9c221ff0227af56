'use strict';
// Collects one HTTP/1.1 request from a connection's bytes and parses it, within fixed bounds:
// a head of at most 8 KiB, a body of at most 1 KiB announced by Content-Length. Anything the
// agent does not need (chunked bodies, folded headers, bare line feeds, non-ASCII) is refused.

const MAX_HEAD_BYTES = 8192;
const MAX_BODY_BYTES = 1024;
const END_OF_HEAD = Buffer.from('\r\n\r\n');

const REQUEST_LINE = /^([A-Z]{1,16}) (\/[\x21-\x7e]*) HTTP\/1\.1$/;
const HEADER_LINE = /^([!#$%&'*+\-.^_`|~0-9A-Za-z]+):[ \t]*(.*?)[ \t]*$/;
// Headers whose repetition would make the request ambiguous.
const SINGLE_HEADERS = new Set(['host', 'authorization', 'content-length', 'content-type', 'transfer-encoding']);

/**
 * Feed it the bytes as they arrive; each call answers whether the request is complete yet.
 * Results: {state: 'incomplete'} | {state: 'complete', request} | {state: 'refused', status}.
 */
class RequestReader {
  constructor() {
    this.buffer = Buffer.alloc(0);
    this.head = null; // parsed head once the empty line has arrived
  }

  feed(chunk) {
    // Keep no more than the largest acceptable request, plus one byte to notice an excess.
    const room = MAX_HEAD_BYTES + END_OF_HEAD.length + MAX_BODY_BYTES + 1 - this.buffer.length;
    this.buffer = Buffer.concat([this.buffer, chunk.subarray(0, Math.max(room, 0))]);

    if (this.head === null) {
      const end = this.buffer.indexOf(END_OF_HEAD);
      if (end === -1 || end > MAX_HEAD_BYTES) {
        return this.buffer.length > MAX_HEAD_BYTES + END_OF_HEAD.length - 1
          ? { state: 'refused', status: 413 }
          : { state: 'incomplete' };
      }
      const parsed = parse_head(this.buffer.subarray(0, end));
      if (!parsed.ok) return { state: 'refused', status: parsed.status };
      this.head = { ...parsed.head, body_start: end + END_OF_HEAD.length };
    }

    const { body_start, content_length } = this.head;
    if (this.buffer.length - body_start < content_length) return { state: 'incomplete' };
    const body = this.buffer.subarray(body_start, body_start + content_length);
    return {
      state: 'complete',
      request: { method: this.head.method, target: this.head.target, headers: this.head.headers, body },
    };
  }
}

function parse_head(bytes) {
  for (const byte of bytes) {
    const printable = byte >= 0x20 && byte <= 0x7e;
    if (!printable && byte !== 0x09 && byte !== 0x0d && byte !== 0x0a) return refused(400);
  }
  const lines = bytes.toString('latin1').split('\r\n');
  if (lines.some((line) => line.includes('\r') || line.includes('\n'))) return refused(400);

  const request_line = REQUEST_LINE.exec(lines[0]);
  if (request_line === null) return refused(400);

  const headers = new Map();
  for (const line of lines.slice(1)) {
    const header = HEADER_LINE.exec(line);
    if (header === null) return refused(400);
    const name = header[1].toLowerCase();
    if (headers.has(name)) {
      if (SINGLE_HEADERS.has(name)) return refused(400);
      continue;
    }
    headers.set(name, header[2]);
  }

  if (headers.has('transfer-encoding')) return refused(400);
  let content_length = 0;
  if (headers.has('content-length')) {
    const text = headers.get('content-length');
    if (!/^[0-9]{1,10}$/.test(text)) return refused(400);
    content_length = Number(text);
    if (content_length > MAX_BODY_BYTES) return refused(413);
  }
  return { ok: true, head: { method: request_line[1], target: request_line[2], headers, content_length } };
}

function refused(status) {
  return { ok: false, status };
}

module.exports = { RequestReader, MAX_HEAD_BYTES, MAX_BODY_BYTES };
