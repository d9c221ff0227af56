'use strict';
// The bytes of an answer: always JSON, always with its length, always the last on its connection.

const REASONS = {
  200: 'OK',
  400: 'Bad Request',
  401: 'Unauthorized',
  404: 'Not Found',
  405: 'Method Not Allowed',
  408: 'Request Timeout',
  413: 'Content Too Large',
  421: 'Misdirected Request',
};

/**
 * @param {number} status
 * @param {object} value the JSON body
 * @param {Record<string, string>} [extra_headers]
 * @returns {Buffer}
 */
function response_bytes(status, value, extra_headers = {}) {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  const lines = [
    `HTTP/1.1 ${status} ${REASONS[status]}`,
    'Content-Type: application/json',
    `Content-Length: ${body.length}`,
    'Cache-Control: no-store',
    'Connection: close',
    ...Object.entries(extra_headers).map(([name, text]) => `${name}: ${text}`),
    '',
    '',
  ];
  return Buffer.concat([Buffer.from(lines.join('\r\n'), 'latin1'), body]);
}

module.exports = { response_bytes, REASONS };
