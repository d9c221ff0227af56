'use strict';
// One agent per Quarn folder. A running agent holds an exclusive lock (flock) on "agent.lock" in
// its Quarn folder for its whole life; a second agent for the same folder finds it taken and
// refuses to start before it listens or touches the descriptor. The system lets go of the lock
// when the process ends, however it ends, so a crashed agent never leaves it behind.
//
// Node cannot lock a file itself, so flock(1) takes the lock on our open file: the lock belongs
// to that open file, which this process keeps open until it ends.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { folder_path } = require('./quarn_folder');
const { messages } = require('./messages');

const LOCK_NAME = 'agent.lock';
const FLOCK = '/usr/bin/flock'; // an absolute path: nothing from PATH runs beside the agent
const HELD_ELSEWHERE = 75; // flock's exit status when the lock is taken, as we ask it to say

// Open for the process's whole life: closing it would let the lock go.
const held = [];

/**
 * Takes the folder's lock for the rest of this process's life.
 * @returns {{ok: true} | {ok: false, error: string}}
 */
function lock_quarn_folder(folder, { flock = FLOCK } = {}) {
  const where = folder_path(folder);
  const file = path.join(where, LOCK_NAME);
  let fd = -1;
  try {
    const flags = fs.constants.O_RDWR | fs.constants.O_CREAT | fs.constants.O_NOFOLLOW;
    fd = fs.openSync(file, flags, 0o600);
    const status = fs.fstatSync(fd);
    if (!status.isFile() || status.uid !== process.getuid()) {
      return { ok: false, error: messages.lock_failed(where, messages.lock_not_ours) };
    }
    const locked = spawnSync(flock, ['--nonblock', '--conflict-exit-code', String(HELD_ELSEWHERE), '3'], {
      stdio: ['ignore', 'ignore', 'ignore', fd],
      env: {},
      cwd: '/',
    });
    if (locked.status === HELD_ELSEWHERE) return { ok: false, error: messages.already_running(where) };
    if (locked.status !== 0) {
      const reason = /** @type {NodeJS.ErrnoException | undefined} */ (locked.error)?.code ?? `flock ended with ${locked.status ?? locked.signal}`;
      return { ok: false, error: messages.lock_failed(where, reason) };
    }
    held.push(fd);
    fd = -1;
    return { ok: true };
  } catch (error) {
    return { ok: false, error: messages.lock_failed(where, error.code || error.message) };
  } finally {
    if (fd !== -1) fs.closeSync(fd);
  }
}

module.exports = { lock_quarn_folder, LOCK_NAME };
