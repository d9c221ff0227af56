'use strict';
// What a local control request asks for, once it is known to come from the control app:
// the Host names this agent's loopback port (so a web page cannot reach us through a rebound
// DNS name), the bearer token is ours (compared in constant time), and the path and method are
// one of the two exchanges. Decides; does not act.

const crypto = require('node:crypto');
const { has_duplicate_keys } = require('./duplicate_keys');

const STATUS_PATH = '/v1/status';
const ACCESS_PATH = '/v1/access';
const BEARER = /^bearer +([\x21-\x7e]+)$/i;
const utf8 = new TextDecoder('utf-8', { fatal: true });

/**
 * @param {{method: string, target: string, headers: Map<string, string>, body: Buffer}} request
 * @param {{port: number, token: string}} agent
 * @returns {{kind: 'status'} | {kind: 'access', enabled: boolean} | {kind: 'refused', status: number, headers?: object}}
 */
function classify_request(request, agent) {
  return authorize(request, agent) ?? route_request(request);
}

/**
 * Whether the request comes from someone who holds our token and names us in Host.
 * @returns {null | {kind: 'refused', status: number, headers: object}} null when it does
 */
function authorize(request, agent) {
  if (!host_is_ours(request.headers.get('host'), agent.port)) return refused(421);
  if (!token_is_ours(request.headers.get('authorization'), agent.token)) {
    return refused(401, { 'WWW-Authenticate': 'Bearer' });
  }
  return null;
}

/**
 * Which exchange an authorized request is, by path, method and body.
 * @returns {{kind: 'status'} | {kind: 'access', enabled: boolean} | {kind: 'refused', status: number, headers: object}}
 */
function route_request(request) {
  if (request.target === STATUS_PATH) {
    return request.method === 'GET' ? { kind: 'status' } : refused(405, { Allow: 'GET' });
  }
  if (request.target === ACCESS_PATH) {
    if (request.method !== 'POST') return refused(405, { Allow: 'POST' });
    const enabled = enabled_flag(request.body);
    return enabled === null ? refused(400) : { kind: 'access', enabled };
  }
  return refused(404);
}

function host_is_ours(host, port) {
  if (host === undefined) return false;
  const name = host.toLowerCase();
  return name === `127.0.0.1:${port}` || name === `localhost:${port}`;
}

function token_is_ours(authorization, token) {
  const match = authorization === undefined ? null : BEARER.exec(authorization);
  const given = match === null ? '' : match[1];
  // Equal-length digests, so the comparison takes the same time whatever was sent.
  const digest = (text) => crypto.createHash('sha256').update(text, 'latin1').digest();
  return crypto.timingSafeEqual(digest(given), digest(token)) && match !== null;
}

/**
 * The `enabled` member of an access change body, or null when the body is not such an object
 * or names a key twice.
 */
function enabled_flag(body) {
  try {
    const text = utf8.decode(body);
    const value = JSON.parse(text);
    if (has_duplicate_keys(text)) return null;
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
    return typeof value.enabled === 'boolean' ? value.enabled : null;
  } catch {
    return null;
  }
}

/**
 * @param {number} status
 * @param {object} [headers]
 * @returns {{kind: 'refused', status: number, headers: object}}
 */
function refused(status, headers = {}) {
  return { kind: 'refused', status, headers };
}

module.exports = { classify_request, authorize, route_request, STATUS_PATH, ACCESS_PATH };
