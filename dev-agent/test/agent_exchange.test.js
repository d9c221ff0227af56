'use strict';
// The running agent as the control app meets it: its descriptor and the two exchanges.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { start_agent, temp_folder, call, status_of, access, raw_exchange, app_request, parse_response } = require('./harness');

const T = { timeout: 30000 };

test('serve publishes a 0600 descriptor in a 0700 Quarn folder and answers on its port and its local socket', T, async (t) => {
  const agent = await start_agent(t, { env: { QUARN_DEV_AGENT_NODE_ID: 'node-under-test' } });
  const { descriptor } = agent;
  assert.equal(descriptor.version, 1);
  assert.ok(Number.isInteger(descriptor.port) && descriptor.port > 0 && descriptor.port < 65536);
  assert.match(descriptor.token, /^[0-9a-f]{64}$/);
  assert.equal(descriptor.nodeId, 'node-under-test');
  assert.equal(fs.statSync(agent.descriptor_file).mode & 0o777, 0o600);
  assert.equal(fs.statSync(agent.folder).mode & 0o777, 0o700);
  assert.deepEqual(fs.readdirSync(agent.folder).sort(), ['agent.lock', 'local-control.json', 'local-control.sock']);
  assert.equal(fs.statSync(path.join(agent.folder, 'agent.lock')).mode & 0o777, 0o600);
  assert.equal(descriptor.socket, 'local-control.sock');
  const socket = fs.lstatSync(path.join(agent.folder, descriptor.socket));
  assert.ok(socket.isSocket());
  assert.equal(socket.mode & 0o777, 0o600);

  const expected = { nodeId: 'node-under-test', phase: 'paused', enabled: false, enrolled: false, activeOperations: 0 };
  for (const response of [await status_of(agent), await status_of(agent, { local: true })]) {
    assert.equal(response.status_line, 'HTTP/1.1 200 OK');
    assert.equal(response.closed, true);
    assert.deepEqual(response.body, expected);
  }
  // The same requests, the same answers: the local socket is only another way in.
  assert.equal((await access(agent, true, { local: true })).body.phase, 'ready');
  assert.equal((await status_of(agent)).body.phase, 'ready');
  assert.equal((await call(agent, { local: true, token: 'f'.repeat(64) })).status, 401);
  assert.equal((await call(agent, { local: true, host: 'example.com' })).status, 421);
  assert.deepEqual(agent.journal_lines(), ['GET /v1/status', 'GET /v1/status', 'POST /v1/access {"enabled":true}', 'GET /v1/status']);
});

test('the local socket goes with the agent, and one left behind by a crash is taken over', T, async (t) => {
  const agent = await start_agent(t);
  const socket = path.join(agent.folder, agent.descriptor.socket);
  agent.child.kill('SIGTERM');
  assert.equal((await agent.exited).code, 0);
  assert.equal(fs.existsSync(socket), false, 'the socket was removed');

  const crashed = await start_agent(t, { folder: agent.folder });
  crashed.control({ exit: 'crash' });
  await call(crashed, { local: true });
  await crashed.exited;
  assert.ok(fs.lstatSync(socket).isSocket(), 'a crash leaves the socket behind');
  crashed.control({});
  const next = await start_agent(t, { folder: agent.folder });
  assert.equal((await status_of(next, { local: true })).status, 200);
});

test('without QUARN_HOME the descriptor goes to HOME/.quarn', T, async (t) => {
  const { root } = temp_folder(t);
  const agent = await start_agent(t, { folder: path.join(root, '.quarn'), env: { QUARN_HOME: undefined, HOME: root } });
  assert.equal(agent.descriptor_file, path.join(root, '.quarn', 'local-control.json'));
  assert.equal((await status_of(agent)).status, 200);
});

test('two agents get their own tokens, and each honours only its own', T, async (t) => {
  const first = await start_agent(t);
  const second = await start_agent(t);
  assert.notEqual(first.descriptor.token, second.descriptor.token);
  const crossed = await call(first, { token: second.descriptor.token });
  assert.equal(crossed.status, 401);
});

test('refused requests get their status and a JSON error, and change nothing', T, async (t) => {
  const agent = await start_agent(t);
  const { port } = agent.descriptor;
  const allow = { method: 'POST', target: '/v1/access', body: '{"enabled":true}' };
  const cases = [
    ['wrong token', { ...allow, token: 'f'.repeat(64) }, 401],
    ['empty token', { ...allow, token: '' }, 401],
    ['rebound host name', { ...allow, host: `quarn.attacker.example:${port}` }, 421],
    ['Host with another port', { ...allow, host: `127.0.0.1:${port + 1}` }, 421],
    ['unknown path', { target: '/v1/unknown' }, 404],
    ['wrong method', { method: 'GET', target: '/v1/access' }, 405],
    ['body not an access change', { ...allow, body: '{"enabled":1}' }, 400],
  ];
  for (const [name, options, status] of cases) {
    const response = await call(agent, options);
    assert.equal(response.status, status, name);
    assert.equal(response.headers['content-type'], 'application/json', name);
    assert.equal(typeof response.body.error, 'string', name);
    assert.equal(response.closed, true, name);
  }
  assert.equal((await status_of(agent)).body.phase, 'paused', 'no refused request allowed access');
});

test('localhost is accepted as the Host name', T, async (t) => {
  const agent = await start_agent(t);
  const response = await call(agent, { host: `localhost:${agent.descriptor.port}` });
  assert.equal(response.status, 200);
});

test('an oversized request is refused with 413 and the agent goes on serving', T, async (t) => {
  const agent = await start_agent(t);
  const { descriptor } = agent;
  const big_body = `{"enabled":true,"pad":"${'x'.repeat(2000)}"}`;
  const huge_head = app_request(descriptor).replace('Connection: close', `X-Fill: ${'y'.repeat(9000)}`);
  for (const bytes of [app_request(descriptor, { method: 'POST', target: '/v1/access', body: big_body }), huge_head]) {
    const result = await raw_exchange(descriptor.port, bytes);
    assert.equal(parse_response(result.text).status, 413);
  }
  const after = await status_of(agent);
  assert.equal(after.status, 200);
  assert.equal(after.body.phase, 'paused');
});

test('allow gives ready, pause gives paused; the access change answers with the new state', T, async (t) => {
  const agent = await start_agent(t);
  const steps = [
    [true, 'ready', true],
    [true, 'ready', true],
    [false, 'paused', false],
    [false, 'paused', false],
  ];
  for (const [enabled, phase, now_enabled] of steps) {
    const changed = await access(agent, enabled);
    assert.equal(changed.status, 200);
    assert.equal(changed.body.phase, phase);
    assert.equal(changed.body.enabled, now_enabled);
    assert.equal(changed.body.nodeId, agent.descriptor.nodeId);
    assert.equal((await status_of(agent)).body.phase, phase, 'the status query agrees');
  }
});

test('the journal has one line per request that passed the token check, bodies included', T, async (t) => {
  const agent = await start_agent(t);
  const { port } = agent.descriptor;
  await status_of(agent);
  await access(agent, true);
  await call(agent, { target: '/nope', token: 'bad' });
  await access(agent, false, { token: 'f'.repeat(64) });
  await access(agent, false, { host: `attacker.example:${port}` });
  await access(agent, false);
  await call(agent, { target: '/nope' });
  assert.deepEqual(agent.journal_lines(), [
    'GET /v1/status',
    'POST /v1/access {"enabled":true}',
    'POST /v1/access {"enabled":false}',
    'GET /nope',
  ]);
});

test('an access body that names a key twice is refused with 400 and changes nothing', T, async (t) => {
  const agent = await start_agent(t);
  const bodies = ['{"enabled":false,"enabled":true}', '{"enabled":true,"\\u0065nabled":true}'];
  for (const body of bodies) {
    const response = await call(agent, { method: 'POST', target: '/v1/access', body });
    assert.equal(response.status, 400, body);
  }
  assert.equal((await status_of(agent)).body.phase, 'paused');
});

test('several exchanges at once are each answered', T, async (t) => {
  const agent = await start_agent(t);
  const responses = await Promise.all(Array.from({ length: 20 }, () => status_of(agent)));
  for (const response of responses) assert.equal(response.status, 200);
});
