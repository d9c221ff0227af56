'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { publish_descriptor, remove_descriptor_if_ours, new_token } = require('../src/descriptor');
const { locate_quarn_folder, prepare_quarn_folder } = require('../src/quarn_folder');
const { make_folders_above } = require('../src/folder_ancestors');
const { temp_folder } = require('./harness');

const mode_of = (file) => fs.statSync(file).mode & 0o777;

function exists_without_following(file) {
  try {
    fs.lstatSync(file);
    return true;
  } catch {
    return false;
  }
}

test('the Quarn folder is QUARN_HOME as given, else HOME/.quarn', () => {
  const cases = [
    [{ QUARN_HOME: '/q', HOME: '/h' }, { ok: true, folder: '/q' }],
    [{ QUARN_HOME: '', HOME: '/h' }, { ok: true, folder: '' }],
    [{ QUARN_HOME: 'relative/q' }, { ok: true, folder: 'relative/q' }],
    [{ HOME: '/h' }, { ok: true, folder: '/h/.quarn' }],
    [{ HOME: '' }, { ok: true, folder: '.quarn' }],
  ];
  for (const [env, expected] of cases) assert.deepEqual(locate_quarn_folder(env), expected, JSON.stringify(env));
  assert.equal(locate_quarn_folder({}).ok, false);
});

test('a missing Quarn folder is created with mode 0700, the missing levels above it too', (t) => {
  const { root } = temp_folder(t);
  const folder = path.join(root, 'a', 'b');
  assert.deepEqual(make_folders_above(folder), { ok: true });
  assert.deepEqual(prepare_quarn_folder(folder), { ok: true });
  assert.equal(mode_of(folder), 0o700);
  assert.equal(mode_of(path.join(root, 'a')), 0o700);
});

test('an existing Quarn folder of ours is tightened to 0700; one that is not a folder is refused', (t) => {
  const { root } = temp_folder(t);
  for (const mode of [0o755, 0o777, 0o710, 0o700]) {
    const folder = path.join(root, `m${mode.toString(8)}`);
    fs.mkdirSync(folder);
    fs.chmodSync(folder, mode);
    assert.deepEqual(prepare_quarn_folder(folder), { ok: true });
    assert.equal(mode_of(folder), 0o700, mode.toString(8));
  }
  const file = path.join(root, 'plain-file');
  fs.writeFileSync(file, '');
  const result = prepare_quarn_folder(file);
  assert.equal(result.ok, false);
  assert.match(result.error, /is not a folder/);
  assert.equal(prepare_quarn_folder(path.join(file, 'below')).ok, false);
});

test('a Quarn folder that is a symbolic link is refused, wherever it leads', (t) => {
  const { root } = temp_folder(t);
  const real = path.join(root, 'real');
  fs.mkdirSync(real, { mode: 0o755 });
  const cases = [
    ['a link to a folder of ours', 'to-real', real],
    ['a dangling link', 'dangling', path.join(root, 'missing')],
  ];
  for (const [name, link, target] of cases) {
    const folder = path.join(root, link);
    fs.symlinkSync(target, folder);
    for (const given of [folder, `${folder}/`]) {
      const result = prepare_quarn_folder(given);
      assert.equal(result.ok, false, `${name}: ${given}`);
      assert.match(result.error, /is a symbolic link/, `${name}: ${given}`);
    }
  }
  assert.equal(mode_of(real), 0o755, 'the folder behind the link is left as it is');
  assert.equal(fs.existsSync(path.join(root, 'missing')), false, 'nothing is created behind a dangling link');
});

test('a Quarn folder of another user is refused and left as it is', (t) => {
  if (process.getuid() !== 0) return t.skip('needs root to give a folder away');
  const { root } = temp_folder(t);
  const folder = path.join(root, 'theirs');
  fs.mkdirSync(folder, { mode: 0o755 });
  fs.chownSync(folder, 65534, 65534);
  const result = prepare_quarn_folder(folder);
  assert.equal(result.ok, false);
  assert.match(result.error, /belongs to another user/);
  assert.equal(mode_of(folder), 0o755);
  return undefined;
});

test('the descriptor is one JSON object with version 1, port, a 64-hex token and nodeId, mode 0600', (t) => {
  const { quarn } = temp_folder(t);
  prepare_quarn_folder(quarn);
  const token = new_token();
  const result = publish_descriptor(quarn, { port: 40123, token, nodeId: 'dev-n', pid: 77 });
  assert.deepEqual(result, { ok: true, path: path.join(quarn, 'local-control.json') });

  const text = fs.readFileSync(result.path, 'utf8');
  assert.ok(text.length <= 8192);
  assert.notEqual(text.charCodeAt(0), 0xfeff, 'no byte-order mark');
  assert.deepEqual(JSON.parse(text), { version: 1, port: 40123, token, nodeId: 'dev-n', pid: 77 });
  assert.match(token, /^[0-9a-f]{64}$/);
  assert.notEqual(new_token(), token, 'every agent gets a fresh token');
  assert.equal(mode_of(result.path), 0o600);
  assert.ok(fs.lstatSync(result.path).isFile());
  assert.deepEqual(fs.readdirSync(quarn), ['local-control.json'], 'no temporary file is left behind');
});

test('publishing replaces an older descriptor whole and keeps 0600 whatever the umask', (t) => {
  const { quarn } = temp_folder(t);
  prepare_quarn_folder(quarn);
  const file = path.join(quarn, 'local-control.json');
  fs.writeFileSync(file, `${JSON.stringify({ version: 1, port: 1, token: 'f'.repeat(64), nodeId: 'old', padding: 'x'.repeat(4000) })}\n`, { mode: 0o644 });
  const old_umask = process.umask(0o000);
  try {
    assert.equal(publish_descriptor(quarn, { port: 2, token: 'a'.repeat(64), nodeId: 'new', pid: 1 }).ok, true);
  } finally {
    process.umask(old_umask);
  }
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), { version: 1, port: 2, token: 'a'.repeat(64), nodeId: 'new', pid: 1 });
  assert.equal(mode_of(file), 0o600);
});

test('publishing into a folder that cannot take it fails cleanly', (t) => {
  const { root } = temp_folder(t);
  const result = publish_descriptor(path.join(root, 'missing'), { port: 2, token: 'a'.repeat(64), nodeId: 'n', pid: 1 });
  assert.equal(result.ok, false);
  assert.match(result.error, /cannot publish the local control descriptor: ENOENT/);
});

test('the descriptor is removed only while it holds our token', (t) => {
  const ours = 'a'.repeat(64);
  const cases = [
    ['ours', (file) => fs.writeFileSync(file, JSON.stringify({ version: 1, port: 1, token: ours, nodeId: 'n' })), 'removed', false],
    ['another agent\'s', (file) => fs.writeFileSync(file, JSON.stringify({ version: 1, port: 1, token: 'b'.repeat(64), nodeId: 'n' })), 'not-ours', true],
    ['not JSON', (file) => fs.writeFileSync(file, 'garbage'), 'not-ours', true],
    ['absent', () => {}, 'absent', false],
    ['a link to ours', (file) => {
      fs.writeFileSync(`${file}.real`, JSON.stringify({ token: ours }));
      fs.symlinkSync(`${file}.real`, file);
    }, 'not-ours', true],
    ['a folder', (file) => fs.mkdirSync(file), 'not-ours', true],
  ];
  for (const [name, arrange, outcome, still_there] of cases) {
    const { quarn } = temp_folder(t);
    fs.mkdirSync(quarn);
    const file = path.join(quarn, 'local-control.json');
    arrange(file);
    assert.equal(remove_descriptor_if_ours(quarn, ours), outcome, name);
    assert.equal(exists_without_following(file), still_there, name);
  }
});
