'use strict';
// What the agent checks about its Quarn folder before it serves: that no other agent serves it
// already, and that no other user can write a folder above it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { start_agent, temp_folder, run_cli, status_of, eventually, read_json } = require('./harness');
const { NOBODY, can_switch_user } = require('./second_user');

const T = { timeout: 30000 };
const SERVE = ['serve', '--connect', '--parent-pipe'];

/** Runs a `serve` that is expected to refuse; resolves its exit code and stderr lines. */
async function refused_start(t, env) {
  const run = run_cli(t, SERVE, env);
  const { code } = await run.exited;
  return { code, lines: run.output.stderr.split('\n').filter(Boolean) };
}

test('a second agent for the same Quarn folder refuses to start and leaves the first one be', T, async (t) => {
  const first = await start_agent(t);
  const published = fs.readFileSync(first.descriptor_file);
  const before = fs.statSync(first.descriptor_file);

  const second = await refused_start(t, { QUARN_HOME: first.folder, QUARN_DEV_AGENT_JOURNAL: first.journal });
  assert.equal(second.code, 1);
  assert.equal(second.lines.length, 1, second.lines.join('\n'));
  assert.match(second.lines[0], /^dev-agent: another agent is already running for the Quarn folder /);

  const after = fs.statSync(first.descriptor_file);
  assert.deepEqual(fs.readFileSync(first.descriptor_file), published, 'the descriptor is untouched');
  assert.deepEqual([after.ino, after.mtimeMs], [before.ino, before.mtimeMs]);
  assert.equal((await status_of(first)).body?.phase, 'paused', 'the first agent still answers');
  assert.deepEqual(first.journal_lines(), ['GET /v1/status']);
});

test('the lock goes with the agent, however it ends', T, async (t) => {
  for (const ending of ['end of the parent pipe', 'SIGKILL']) {
    const first = await start_agent(t);
    if (ending === 'SIGKILL') first.child.kill('SIGKILL');
    else first.child.stdin.end();
    await first.exited;
    const next = await start_agent(t, { folder: first.folder });
    assert.equal((await status_of(next)).status, 200, `after ${ending}`);
    next.child.kill('SIGKILL');
    await next.exited;
  }
});

test('any program that holds agent.lock with flock keeps the agent out', T, async (t) => {
  const { quarn } = temp_folder(t);
  fs.mkdirSync(quarn, { mode: 0o700 });
  const lock = path.join(quarn, 'agent.lock');
  // In a process group of its own, so that the holder and its command end together.
  const holder = spawn('/usr/bin/flock', ['--exclusive', lock, '-c', 'echo locked; exec sleep 60'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  const holder_gone = new Promise((resolve) => holder.on('exit', resolve));
  const end_holder = () => {
    try {
      process.kill(-holder.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
  t.after(end_holder);
  await new Promise((resolve) => holder.stdout.once('data', resolve));

  const refused = await refused_start(t, { QUARN_HOME: quarn });
  assert.deepEqual([refused.code, refused.lines.length], [1, 1]);
  assert.match(refused.lines[0], /another agent is already running/);
  assert.equal(read_json(path.join(quarn, 'local-control.json')), undefined, 'nothing published');

  end_holder();
  await holder_gone;
  const agent = await start_agent(t, { folder: quarn });
  assert.equal((await status_of(agent)).status, 200, 'free once the holder is gone');
});

test('a folder above the Quarn folder that another user can write keeps the agent from starting', T, async (t) => {
  if (!can_switch_user) return t.skip('needs root to give folders to another user');
  const { root } = temp_folder(t);
  const folder = (name, mode, owner = 0) => {
    const dir = path.join(root, name);
    fs.mkdirSync(dir);
    fs.chmodSync(dir, mode);
    fs.chownSync(dir, owner, owner);
    return dir;
  };
  const theirs = folder('theirs', 0o755, NOBODY); // another user's folder, as in a shared /tmp
  const open = folder('open', 0o777);
  const group = folder('group', 0o775);
  const sticky = folder('sticky', 0o1777);
  const their_sticky = folder('their-sticky', 0o1777, NOBODY);
  const safe = folder('safe', 0o755);
  fs.symlinkSync(theirs, path.join(safe, 'link-to-theirs'));
  fs.mkdirSync(path.join(theirs, 'inner'), { mode: 0o755 }); // root's, inside theirs
  fs.symlinkSync(path.join(theirs, 'inner'), path.join(safe, 'link-to-inner'));

  const cases = [
    ['a folder of another user', path.join(theirs, 'quarn'), theirs],
    ['a folder of another user, two levels up', path.join(theirs, 'inner', 'quarn'), theirs],
    ['a folder anybody can write', path.join(open, 'quarn'), open],
    ['a folder the group can write', path.join(group, 'quarn'), group],
    ['another user\'s sticky folder', path.join(their_sticky, 'quarn'), their_sticky],
    ['a link into another user\'s folder', path.join(safe, 'link-to-theirs', 'quarn'), path.join(safe, 'link-to-theirs')],
    ['a link to a safe folder inside another user\'s', path.join(safe, 'link-to-inner', 'quarn'), theirs],
    ['missing folders below another user\'s', path.join(theirs, 'a', 'b', 'quarn'), theirs],
  ];
  for (const [name, quarn, blamed] of cases) {
    const refused = await refused_start(t, { QUARN_HOME: quarn });
    assert.deepEqual([refused.code, refused.lines.length], [1, 1], `${name}: ${refused.lines}`);
    assert.equal(refused.lines[0], `dev-agent: the folder ${blamed} above the Quarn folder ${quarn} can be written by another user`, name);
    assert.equal(fs.existsSync(quarn), false, `${name}: nothing created`);
  }

  for (const [name, quarn] of [
    ['root\'s sticky folder, as /tmp', path.join(sticky, 'quarn')],
    ['missing folders below a safe one', path.join(safe, 'a', 'b', 'quarn')],
  ]) {
    const agent = await start_agent(t, { folder: quarn, env: { QUARN_DEV_AGENT_JOURNAL: '' } });
    assert.equal((await status_of(agent)).status, 200, name);
  }
  return undefined;
});
