'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { RequestReader, MAX_HEAD_BYTES, MAX_BODY_BYTES } = require('../src/http/request_reader');

const CRLF = '\r\n';
const head = (...lines) => Buffer.from([...lines, '', ''].join(CRLF), 'latin1');

function read_all(bytes) {
  return new RequestReader().feed(Buffer.from(bytes));
}

test('complete requests are parsed into method, target, headers and body', () => {
  const cases = [
    {
      name: 'status query as the control app sends it',
      bytes: head('GET /v1/status HTTP/1.1', 'Host: 127.0.0.1:5', 'Authorization: Bearer ab', 'Content-Type: application/json', 'Content-Length: 0', 'Connection: close'),
      method: 'GET', target: '/v1/status', body: '', header: ['authorization', 'Bearer ab'],
    },
    {
      name: 'access change with its 17-byte body',
      bytes: Buffer.concat([head('POST /v1/access HTTP/1.1', 'Content-Length: 17'), Buffer.from('{"enabled":false}')]),
      method: 'POST', target: '/v1/access', body: '{"enabled":false}', header: ['content-length', '17'],
    },
    {
      name: 'header names in any case, values trimmed',
      bytes: head('GET / HTTP/1.1', 'HOST:   localhost:9  '),
      method: 'GET', target: '/', body: '', header: ['host', 'localhost:9'],
    },
    {
      name: 'bytes after the announced body are ignored',
      bytes: Buffer.concat([head('POST /x HTTP/1.1', 'Content-Length: 2'), Buffer.from('{}GET / HTTP/1.1')]),
      method: 'POST', target: '/x', body: '{}', header: ['content-length', '2'],
    },
  ];
  for (const c of cases) {
    const result = read_all(c.bytes);
    assert.equal(result.state, 'complete', c.name);
    assert.equal(result.request.method, c.method, c.name);
    assert.equal(result.request.target, c.target, c.name);
    assert.equal(result.request.body.toString(), c.body, c.name);
    assert.equal(result.request.headers.get(c.header[0]), c.header[1], c.name);
  }
});

test('malformed or ambiguous requests are refused with 400', () => {
  const cases = [
    ['HTTP/1.0', head('GET /v1/status HTTP/1.0')],
    ['lower-case protocol', head('GET /v1/status http/1.1')],
    ['lower-case method', head('get /v1/status HTTP/1.1')],
    ['absolute target', head('GET http://127.0.0.1/v1/status HTTP/1.1')],
    ['two spaces', head('GET  /v1/status HTTP/1.1')],
    ['header without colon', head('GET / HTTP/1.1', 'Host')],
    ['folded header', head('GET / HTTP/1.1', 'X-A: 1', ' continued')],
    ['space before colon', head('GET / HTTP/1.1', 'Host : a')],
    ['bare line feed', Buffer.from('GET / HTTP/1.1\nHost: a\r\n\r\n')],
    ['non-ASCII byte', Buffer.concat([Buffer.from('GET / HTTP/1.1\r\nX-A: '), Buffer.from([0xc3, 0xa9]), Buffer.from('\r\n\r\n')])],
    ['NUL byte', head('GET / HTTP/1.1', 'X-A: a\0b')],
    ['two Host headers', head('GET / HTTP/1.1', 'Host: a', 'host: b')],
    ['two Authorization headers', head('GET / HTTP/1.1', 'Authorization: Bearer a', 'Authorization: Bearer b')],
    ['two Content-Length headers', head('POST / HTTP/1.1', 'Content-Length: 0', 'Content-Length: 0')],
    ['chunked body', head('POST / HTTP/1.1', 'Transfer-Encoding: chunked')],
    ['negative length', head('POST / HTTP/1.1', 'Content-Length: -1')],
    ['length with sign', head('POST / HTTP/1.1', 'Content-Length: +5')],
    ['length not a number', head('POST / HTTP/1.1', 'Content-Length: 1e2')],
  ];
  for (const [name, bytes] of cases) {
    assert.deepEqual(read_all(bytes), { state: 'refused', status: 400 }, name);
  }
});

test('the head may be 8 KiB and the body 1 KiB; one byte more is refused with 413', () => {
  const request_line = 'GET / HTTP/1.1';
  const filler = (size) => `X-Fill: ${'a'.repeat(size - request_line.length - CRLF.length - 'X-Fill: '.length)}`;
  const head_of = (size) => head(request_line, filler(size));
  assert.equal(head_of(MAX_HEAD_BYTES).length, MAX_HEAD_BYTES + 4);

  assert.equal(read_all(head_of(MAX_HEAD_BYTES)).state, 'complete');
  assert.deepEqual(read_all(head_of(MAX_HEAD_BYTES + 1)), { state: 'refused', status: 413 });

  const body_of = (size) => Buffer.concat([head('POST / HTTP/1.1', `Content-Length: ${size}`), Buffer.alloc(size, 0x20)]);
  assert.equal(read_all(body_of(MAX_BODY_BYTES)).state, 'complete');
  assert.deepEqual(read_all(body_of(MAX_BODY_BYTES + 1)), { state: 'refused', status: 413 });
  assert.deepEqual(read_all(head('POST / HTTP/1.1', 'Content-Length: 9999999999')), { state: 'refused', status: 413 });
});

test('an endless head is refused as soon as the bound is passed, and memory stays bounded', () => {
  const reader = new RequestReader();
  let result = reader.feed(Buffer.from('GET / HTTP/1.1\r\nX-A: '));
  for (let i = 0; i < 100 && result.state === 'incomplete'; i++) result = reader.feed(Buffer.alloc(1000, 0x61));
  assert.deepEqual(result, { state: 'refused', status: 413 });
  assert.ok(reader.buffer.length <= MAX_HEAD_BYTES + 4 + MAX_BODY_BYTES + 1);
});

test('a request that arrives byte by byte is complete only with its last body byte', () => {
  const bytes = Buffer.concat([head('POST /v1/access HTTP/1.1', 'Content-Length: 16'), Buffer.from('{"enabled":true}')]);
  const reader = new RequestReader();
  for (let i = 0; i < bytes.length - 1; i++) {
    assert.equal(reader.feed(bytes.subarray(i, i + 1)).state, 'incomplete', `after byte ${i}`);
  }
  const result = reader.feed(bytes.subarray(bytes.length - 1));
  assert.equal(result.state, 'complete');
  assert.equal(result.request.body.toString(), '{"enabled":true}');
});
