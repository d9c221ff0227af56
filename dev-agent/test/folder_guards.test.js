'use strict';
// What the agent checks about its Quarn folder before it serves: that no other agent serves it
// already, and that no other user can write a folder above it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { start_agent, temp_folder, refused_start, status_of, read_json } = require('./harness');
const { NOBODY, can_switch_user, run_script } = require('./second_user');
const { check_folders_above, make_folders_above } = require('../src/folder_ancestors');
const { prepare_quarn_folder } = require('../src/quarn_folder');
const { messages } = require('../src/messages');
const { lock_quarn_folder } = require('../src/folder_lock');

const T = { timeout: 30000 };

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

test('only folders that the person and root alone can change count as safe above the Quarn folder', T, (t) => {
  const { root } = temp_folder(t);
  const me = process.getuid();
  // Judged for a person who is not root when the test can give folders away; else for this user.
  const person = can_switch_user ? 4242 : me;
  const folder = (name, mode, owner) => {
    const dir = path.join(root, name);
    fs.mkdirSync(dir);
    fs.chmodSync(dir, mode);
    if (can_switch_user) fs.chownSync(dir, owner, owner);
    return dir;
  };
  const cases = [
    ['the person\'s own folder', 0o755, person, true],
    ['the person\'s folder that the group can write', 0o775, person, false],
    ['the person\'s folder that anybody can write, sticky', 0o1777, person, false],
    ['the person\'s folder that anybody can write', 0o777, person, false],
  ];
  if (can_switch_user) {
    cases.push(
      ['root\'s folder', 0o755, 0, true],
      ['root\'s sticky folder that anybody can write, as /tmp', 0o1777, 0, true],
      ['root\'s folder that anybody can write', 0o777, 0, false],
      ['root\'s sticky folder that only the group can write', 0o1770, 0, true],
      ['another user\'s folder', 0o755, NOBODY, false],
      ['another user\'s sticky folder that anybody can write', 0o1777, NOBODY, false],
      ['another user\'s folder that only they can enter', 0o700, NOBODY, false],
    );
  }
  cases.forEach(([name, mode, owner, safe], index) => {
    const quarn = path.join(folder(`f${index}`, mode, owner), 'quarn');
    const judged = check_folders_above(quarn, { uid: person });
    assert.deepEqual(judged.ok, safe, `${name}: ${judged.error}`);
  });
});

test('an agent.lock that is not a file of the agent\'s user is never locked: the agent stays out', T, (t) => {
  const { quarn } = temp_folder(t);
  fs.mkdirSync(quarn, { mode: 0o700 });
  const lock = path.join(quarn, 'agent.lock');
  const ours = path.join(quarn, 'ours');
  fs.writeFileSync(ours, '', { mode: 0o600 });
  const cases = [
    ['a link to a file of ours', () => fs.symlinkSync(ours, lock), /ELOOP/],
    ['a folder', () => fs.mkdirSync(lock), /EISDIR/],
    ['a named pipe', () => execFileSync('/usr/bin/mkfifo', ['-m', '600', lock]), /agent\.lock is not a file of ours/],
  ];
  if (can_switch_user) {
    cases.push(['another user\'s file', () => {
      fs.writeFileSync(lock, 'planted', { mode: 0o666 });
      fs.chownSync(lock, NOBODY, NOBODY);
    }, /agent\.lock is not a file of ours/]);
  }
  for (const [name, plant, reason] of cases) {
    fs.rmSync(lock, { recursive: true, force: true });
    plant();
    const planted = fs.lstatSync(lock);
    const locked = lock_quarn_folder(quarn);
    assert.equal(locked.ok, false, name);
    assert.match(locked.error, /^cannot lock the Quarn folder /, name);
    assert.match(locked.error, reason, name);
    const after = fs.lstatSync(lock);
    assert.deepEqual([after.ino, after.uid, after.size], [planted.ino, planted.uid, planted.size], `${name}: left as it was`);
  }
});

// Makes the folder it is given, open to all, and removes it again, over and over; each time it
// waits a moment of its own with the folder there and another without, as no two starts are alike.
const MAKE_AND_REMOVE = `
  const fs = require('node:fs');
  const [dir] = process.argv.slice(1);
  const wait = () => {
    const until = process.hrtime.bigint() + BigInt(Math.floor(Math.random() * 100000));
    while (process.hrtime.bigint() < until);
  };
  process.stdout.write('racing\\n', () => {
    for (;;) {
      try {
        fs.mkdirSync(dir);
        fs.chmodSync(dir, 0o777);
      } catch {}
      wait();
      try {
        fs.rmdirSync(dir);
      } catch {}
      wait();
    }
  });
`;

test('missing levels above the Quarn folder are never made in another user\'s folder, while they make and remove it', T, async (t) => {
  if (!can_switch_user) return t.skip('needs root to race another user');
  const { root } = temp_folder(t);
  fs.chmodSync(root, 0o755); // for the other user to get through
  const shared = path.join(root, 'shared'); // root's and sticky, as /tmp
  fs.mkdirSync(shared);
  fs.chmodSync(shared, 0o1777);
  const missing = path.join(shared, 'missing');
  const racer = run_script(t, MAKE_AND_REMOVE, [missing], { as_nobody: true });
  const racer_gone = new Promise((resolve) => racer.child.on('exit', resolve));
  try {
    assert.equal(await racer.next_line(), 'racing');
    race_starts(missing);
  } finally {
    // Ended before the test's folder is removed, which it would race too.
    racer.child.kill('SIGKILL');
    await racer_gone;
  }
  return undefined;
});

/**
 * The agent's own steps before it locks its folder, for a Quarn folder two levels below `missing`,
 * again and again while another user makes and removes `missing`: each start either makes every
 * level itself or is refused, blaming the other user's folder. Until the race went both ways often.
 */
function race_starts(missing) {
  const levels = [missing, path.join(missing, 'person'), path.join(missing, 'person', 'quarn')];
  const quarn = levels[2];
  let made = 0;
  let refused = 0;
  for (let round = 0; round < 5000 && (made < 50 || refused < 50); round += 1) {
    const steps = [check_folders_above, make_folders_above, prepare_quarn_folder];
    let result = { ok: true };
    for (const step of steps) {
      result = step(quarn);
      if (!result.ok) break;
    }
    if (result.ok) {
      for (const dir of levels) {
        const status = fs.lstatSync(dir);
        assert.deepEqual([status.isDirectory(), status.uid, status.mode & 0o7777], [true, process.getuid(), 0o700], `round ${round}: ${dir}`);
      }
      made += 1;
      fs.rmSync(missing, { recursive: true });
    } else {
      assert.equal(result.error, messages.folder_above_writable(missing, quarn), `round ${round}`);
      refused += 1;
    }
  }
  assert.ok(made > 0 && refused > 0, `the race went both ways: ${made} made, ${refused} refused`);
}
