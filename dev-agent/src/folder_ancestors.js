'use strict';
// The folders above the Quarn folder. Whoever can write one of them can rename the Quarn folder
// away and put one of their own in its place, so every folder above it must be writable by
// this user and root alone, or else be root's with the sticky bit (like /tmp, where nobody
// renames what is not theirs). Both the path as given and the path with its links resolved are
// walked up to the root: a link is only as safe as the folder that holds it.

const fs = require('node:fs');
const path = require('node:path');
const { folder_path } = require('./quarn_folder');
const { messages } = require('./messages');

const GROUP_OR_OTHERS_WRITE = 0o022;
const STICKY = 0o1000;

/**
 * @param {string} folder the Quarn folder
 * @param {{uid?: number}} [judged_for] for tests: the user whose folder it is; this process's by default
 * @returns {{ok: true} | {ok: false, error: string}}
 */
function check_folders_above(folder, { uid = process.getuid() } = {}) {
  const absolute = path.resolve(folder_path(folder));
  const above = [...parents(path.dirname(absolute))];
  const resolved = nearest_real(path.dirname(absolute));
  if (resolved !== null) above.push(resolved, ...parents(path.dirname(resolved)));
  for (const dir of new Set(above)) {
    let status;
    try {
      status = fs.statSync(dir);
    } catch (error) {
      if (error.code === 'ENOENT') continue; // created by us, privately
      return { ok: false, error: messages.folder_above_unusable(dir, error.code || error.message) };
    }
    if (!safe(status, uid)) return { ok: false, error: messages.folder_above_writable(dir, folder_path(folder)) };
  }
  return { ok: true };
}

/** Whether only the user `me` and root can change what the folder holds. */
function safe(status, me) {
  if (status.uid !== 0 && status.uid !== me) return false; // its owner can always make it writable
  if ((status.mode & GROUP_OR_OTHERS_WRITE) === 0) return true;
  return status.uid === 0 && (status.mode & STICKY) !== 0;
}

/** `dir` and every folder above it. */
function* parents(dir) {
  for (let at = dir; ; at = path.dirname(at)) {
    yield at;
    if (path.dirname(at) === at) return;
  }
}

/** The resolved path of `dir`, or of the nearest folder above it that exists. */
function nearest_real(dir) {
  for (const at of parents(dir)) {
    try {
      return fs.realpathSync(at);
    } catch {
      // missing: try the one above
    }
  }
  return null;
}

module.exports = { check_folders_above };
