'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { classify_request } = require('../src/local_control');

const AGENT = { port: 40123, token: 'ab'.repeat(32) };

function request({ method = 'GET', target = '/v1/status', host = '127.0.0.1:40123', authorization = `Bearer ${AGENT.token}`, body = '' } = {}) {
  const headers = new Map();
  if (host !== null) headers.set('host', host);
  if (authorization !== null) headers.set('authorization', authorization);
  return { method, target, headers, body: Buffer.from(body) };
}

test('requests are classified: Host first, then token, then path, method and body', () => {
  const cases = [
    ['status query', {}, { kind: 'status' }],
    ['allow', { method: 'POST', target: '/v1/access', body: '{"enabled":true}' }, { kind: 'access', enabled: true }],
    ['pause', { method: 'POST', target: '/v1/access', body: '{"enabled":false}' }, { kind: 'access', enabled: false }],
    ['pause with extra members and spaces', { method: 'POST', target: '/v1/access', body: ' {"x":1, "enabled": false} ' }, { kind: 'access', enabled: false }],
    ['localhost names us too', { host: 'localhost:40123' }, { kind: 'status' }],
    ['host name case does not matter', { host: 'LocalHost:40123' }, { kind: 'status' }],
    ['scheme case does not matter', { authorization: `bearer ${AGENT.token}` }, { kind: 'status' }],

    ['no Host', { host: null }, 421],
    ['a rebound name', { host: 'attacker.example:40123' }, 421],
    ['Host without port', { host: '127.0.0.1' }, 421],
    ['Host with another port', { host: '127.0.0.1:40124' }, 421],
    ['Host with a padded port', { host: '127.0.0.1:040123' }, 421],
    ['IPv6 loopback', { host: '[::1]:40123' }, 421],
    ['bad Host wins over bad token', { host: 'x:1', authorization: null }, 421],

    ['no token', { authorization: null }, 401],
    ['another token', { authorization: `Bearer ${'cd'.repeat(32)}` }, 401],
    ['token in upper case', { authorization: `Bearer ${AGENT.token.toUpperCase()}` }, 401],
    ['token one short', { authorization: `Bearer ${AGENT.token.slice(1)}` }, 401],
    ['token plus a byte', { authorization: `Bearer ${AGENT.token}0` }, 401],
    ['other scheme', { authorization: `Basic ${AGENT.token}` }, 401],
    ['bare token', { authorization: AGENT.token }, 401],
    ['bad token wins over unknown path', { target: '/nope', authorization: 'Bearer 00' }, 401],

    ['unknown path', { target: '/v1/statuses' }, 404],
    ['query string', { target: '/v1/status?x=1' }, 404],
    ['trailing slash', { target: '/v1/status/' }, 404],
    ['root', { target: '/' }, 404],

    ['POST status', { method: 'POST', target: '/v1/status' }, 405],
    ['GET access', { target: '/v1/access' }, 405],
    ['PUT access', { method: 'PUT', target: '/v1/access', body: '{"enabled":true}' }, 405],

    ['empty access body', { method: 'POST', target: '/v1/access' }, 400],
    ['enabled as string', { method: 'POST', target: '/v1/access', body: '{"enabled":"true"}' }, 400],
    ['enabled missing', { method: 'POST', target: '/v1/access', body: '{"enable":true}' }, 400],
    ['array body', { method: 'POST', target: '/v1/access', body: '[true]' }, 400],
    ['trailing garbage', { method: 'POST', target: '/v1/access', body: '{"enabled":true}x' }, 400],
    ['invalid UTF-8', { method: 'POST', target: '/v1/access', body: Buffer.from([0x7b, 0xff, 0x7d]) }, 400],
    ['enabled twice', { method: 'POST', target: '/v1/access', body: '{"enabled":true,"enabled":false}' }, 400],
    ['enabled twice, once escaped', { method: 'POST', target: '/v1/access', body: '{"enabled":false,"\\u0065nabled":true}' }, 400],
    ['another key twice', { method: 'POST', target: '/v1/access', body: '{"x":1,"enabled":false,"x":2}' }, 400],
    ['a key twice in a nested object', { method: 'POST', target: '/v1/access', body: '{"enabled":false,"o":[{"a":1,"a":2}]}' }, 400],
    ['same key at two depths', { method: 'POST', target: '/v1/access', body: '{"o":{"enabled":true},"enabled":false}' }, { kind: 'access', enabled: false }],
    ['a key inside a string value', { method: 'POST', target: '/v1/access', body: '{"s":"\\",\\"enabled\\":","enabled":false}' }, { kind: 'access', enabled: false }],
    ['sibling objects with the same keys', { method: 'POST', target: '/v1/access', body: '{"a":{"k":1},"b":{"k":1},"enabled":true}' }, { kind: 'access', enabled: true }],
  ];
  for (const [name, changes, expected] of cases) {
    const result = classify_request(request(changes), AGENT);
    if (typeof expected === 'number') {
      assert.equal(result.kind, 'refused', name);
      assert.equal(result.status, expected, name);
    } else {
      assert.deepEqual(result, expected, name);
    }
  }
});

test('refusals tell the client what is allowed', () => {
  assert.deepEqual(classify_request(request({ authorization: null }), AGENT).headers, { 'WWW-Authenticate': 'Bearer' });
  assert.deepEqual(classify_request(request({ target: '/v1/access' }), AGENT).headers, { Allow: 'POST' });
  assert.deepEqual(classify_request(request({ method: 'DELETE' }), AGENT).headers, { Allow: 'GET' });
});
