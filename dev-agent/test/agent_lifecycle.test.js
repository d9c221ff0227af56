'use strict';
// How the agent starts and ends: the packaged layout, the parent pipe, signals, the exit switch
// and refused start-ups.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { start_agent, temp_folder, refused_start, status_of, access, raw_exchange, app_request, eventually, read_json, sleep } = require('./harness');
const { NOBODY, can_switch_user } = require('./second_user');

const T = { timeout: 30000 };
const exists = (file) => fs.existsSync(file);

test('end of file on the parent pipe: pause, remove our descriptor, exit 0', T, async (t) => {
  const agent = await start_agent(t);
  await access(agent, true);
  agent.child.stdin.end();
  assert.deepEqual(await agent.exited, { code: 0, signal: null });
  assert.equal(exists(agent.descriptor_file), false);
  assert.deepEqual(agent.journal_lines(), ['POST /v1/access {"enabled":true}', 'stdin-eof']);
});

test('at end of file a descriptor that another agent has since published is left alone', T, async (t) => {
  const agent = await start_agent(t);
  const newer = { version: 1, port: 1, token: 'c'.repeat(64), nodeId: 'newer' };
  fs.writeFileSync(agent.descriptor_file, JSON.stringify(newer));
  agent.child.stdin.end();
  assert.equal((await agent.exited).code, 0);
  assert.deepEqual(read_json(agent.descriptor_file), newer);
});

test('the parent pipe also ends when the parent process dies', T, async (t) => {
  const { quarn } = temp_folder(t);
  // A parent that starts the agent with a pipe as its standard input and is then killed.
  const parent = spawn(process.execPath, ['-e', `
    const { spawn } = require('node:child_process');
    const child = spawn(process.execPath, [${JSON.stringify(require('./harness').CLI)}, 'serve', '--connect', '--parent-pipe'],
      { stdio: ['pipe', 'ignore', 'ignore'], env: { QUARN_HOME: ${JSON.stringify(quarn)} } });
    process.stdout.write(String(child.pid) + '\\n');
    setInterval(() => {}, 1000);
  `], { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => parent.kill('SIGKILL'));
  const descriptor_file = path.join(quarn, 'local-control.json');
  await eventually(() => read_json(descriptor_file), 10000, 'the descriptor');
  parent.kill('SIGKILL');
  await eventually(() => (exists(descriptor_file) ? undefined : true), 10000, 'the descriptor to go');
});

test('without --parent-pipe standard input is not watched', T, async (t) => {
  const agent = await start_agent(t, { args: ['serve', '--connect'] });
  agent.child.stdin.end();
  await sleep(300);
  assert.equal((await status_of(agent)).status, 200, 'still serving');
  agent.child.kill('SIGTERM');
  assert.equal((await agent.exited).code, 0);
});

test('SIGTERM and SIGINT remove our descriptor and exit 0', T, async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const agent = await start_agent(t);
    agent.child.kill(signal);
    assert.deepEqual(await agent.exited, { code: 0, signal: null }, signal);
    assert.equal(exists(agent.descriptor_file), false, signal);
  }
});

test('exit "clean": the next request is not answered, the descriptor goes, exit 0', T, async (t) => {
  const agent = await start_agent(t);
  agent.control({ exit: 'clean' });
  const result = await raw_exchange(agent.descriptor.port, app_request(agent.descriptor));
  assert.deepEqual([result.text, result.closed], ['', true]);
  assert.equal((await agent.exited).code, 0);
  assert.equal(exists(agent.descriptor_file), false);
});

test('exit "crash": the agent dies at the next request and leaves a stale descriptor', T, async (t) => {
  const agent = await start_agent(t);
  agent.control({ exit: 'crash' });
  const result = await raw_exchange(agent.descriptor.port, app_request(agent.descriptor));
  assert.equal(result.text, '');
  assert.equal((await agent.exited).code, 1);
  assert.deepEqual(read_json(agent.descriptor_file), agent.descriptor);
  await assert.rejects(raw_exchange(agent.descriptor.port, app_request(agent.descriptor)), { code: 'ECONNREFUSED' });
});

test('it runs from the packaged layout: agent/node agent/dist/cli.js, the agent folder as working folder', T, async (t) => {
  const { root, quarn } = temp_folder(t);
  const agent_folder = path.join(root, 'resources', 'agent');
  fs.mkdirSync(agent_folder, { recursive: true });
  fs.symlinkSync(process.execPath, path.join(agent_folder, 'node'));
  fs.cpSync(path.join(__dirname, '..', 'src'), path.join(agent_folder, 'dist'), { recursive: true });
  // An ES-module package above must not change how the staged scripts load.
  fs.writeFileSync(path.join(root, 'package.json'), '{"type":"module"}');

  const child = spawn(path.join(agent_folder, 'node'), [path.join(agent_folder, 'dist', 'cli.js'), 'serve', '--connect', '--parent-pipe'], {
    cwd: agent_folder,
    env: { QUARN_HOME: quarn, QUARN_SERVICE_ORIGIN: 'https://service.example' },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  t.after(() => child.kill('SIGKILL'));
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const descriptor = await eventually(() => read_json(path.join(quarn, 'local-control.json')), 10000, 'the descriptor');
  assert.equal((await status_of({ descriptor })).body.phase, 'paused');
  child.stdin.end();
  assert.equal(await exited, 0);
});

test('QUARN_SERVICE_ORIGIN is read but never contacted', T, async (t) => {
  let contacted = false;
  const service = net.createServer((socket) => {
    contacted = true;
    socket.destroy();
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  t.after(() => service.close());
  const origin = `https://127.0.0.1:${service.address().port}`;
  const agent = await start_agent(t, { env: { QUARN_SERVICE_ORIGIN: origin } });
  await access(agent, true);
  await sleep(300);
  assert.equal(contacted, false);
  assert.ok(agent.output.stderr.includes(origin), 'the origin is named in the debug line');
  assert.equal(agent.output.stderr.includes(agent.descriptor.token), false, 'the token is never printed');
});

test('start-up is refused, with a message and exit 1, when the agent cannot work', T, async (t) => {
  const { root } = temp_folder(t);
  const a_file = path.join(root, 'a-file');
  fs.writeFileSync(a_file, '');
  const linked = path.join(root, 'linked');
  fs.mkdirSync(path.join(root, 'real'), { mode: 0o700 });
  fs.symlinkSync(path.join(root, 'real'), linked);
  fs.symlinkSync(path.join(root, 'real'), path.join(root, '.quarn'));
  const cases = [
    ['no QUARN_HOME and no HOME', {}, /neither QUARN_HOME nor HOME/],
    ['the Quarn folder is a file', { QUARN_HOME: a_file }, /is not a folder/],
    ['the Quarn folder is a link', { QUARN_HOME: linked }, /the Quarn folder .*linked is a symbolic link/],
    ['HOME/.quarn is a link', { HOME: root, QUARN_HOME: undefined }, /the Quarn folder .*\.quarn is a symbolic link/],
    ['a malformed switch', { QUARN_HOME: path.join(root, 'q1'), QUARN_DEV_AGENT_OPERATIONS: 'many' }, /QUARN_DEV_AGENT_OPERATIONS: expected/],
    ['a journal that cannot be written', { QUARN_HOME: path.join(root, 'q2'), QUARN_DEV_AGENT_JOURNAL: path.join(root, 'no', 'such', 'j') }, /QUARN_DEV_AGENT_JOURNAL: ENOENT/],
  ];
  if (can_switch_user) {
    const theirs = path.join(root, 'theirs');
    fs.mkdirSync(theirs, { mode: 0o700 });
    fs.chownSync(theirs, NOBODY, NOBODY);
    cases.push(['another user\'s Quarn folder', { QUARN_HOME: theirs }, /the Quarn folder .*theirs belongs to another user/]);
  }
  for (const [name, env, message] of cases) {
    const run = await refused_start(t, env);
    assert.equal(run.code, 1, name);
    assert.match(run.stderr, message, name);
    assert.equal(run.lines.length, 1, `${name}: one line`);
  }
  assert.deepEqual(fs.readdirSync(path.join(root, 'real')), [], 'nothing was published through the link');
});
