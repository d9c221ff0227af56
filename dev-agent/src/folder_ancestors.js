'use strict';
// The folders above the Quarn folder. Whoever can write one of them can rename the Quarn folder
// away and put one of their own in its place, so every folder above it must be writable by
// this user and root alone, or else be root's with the sticky bit (like /tmp, where nobody
// renames what is not theirs). Both the path as given and the path with its links resolved are
// walked up to the root: a link is only as safe as the folder that holds it.
//
// Folders above it that are missing are made by the agent itself, one level at a time, and each
// is judged once it is there: another user who makes a missing level first (in /tmp, say) gets
// the start refused, never the Quarn folder under their own.

const fs = require('node:fs');
const path = require('node:path');
const { folder_path } = require('./quarn_folder');
const { messages } = require('./messages');

const GROUP_OR_OTHERS_WRITE = 0o022;
const STICKY = 0o1000;
// Tries of make_folders_above: each one that fails to an ENOENT saw another user remove a folder
// of theirs, which refuses the next one unless they remove it again in time.
const MAKE_ATTEMPTS = 100;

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
      if (error.code === 'ENOENT') continue; // made by make_folders_above, and judged then
      return { ok: false, error: messages.folder_above_unusable(dir, error.code || error.message) };
    }
    if (!safe(status, uid)) return { ok: false, error: messages.folder_above_writable(dir, folder_path(folder)) };
  }
  return { ok: true };
}

/**
 * Makes the missing folders above the Quarn folder, from the top one down, each 0700, and judges
 * each once it is there, whoever made it: a folder, not a link, that only this user and root can
 * change. The folder they go into is judged again first: it may be one that another user made
 * after check_folders_above found the level missing. Whatever another user removes meanwhile
 * (it was theirs, then) is looked for again from the start.
 * @param {string} folder the Quarn folder
 * @returns {{ok: true} | {ok: false, error: string}}
 */
function make_folders_above(folder) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return make_missing_levels(folder);
    } catch (error) {
      // Only another user can take away a folder that is not ours: a few tries, then up to them.
      if (error.code !== 'ENOENT' || attempt === MAKE_ATTEMPTS) {
        return { ok: false, error: messages.folder_above_unusable(error.path ?? folder, error.code || error.message) };
      }
    }
  }
}

/**
 * One try of make_folders_above; throws ENOENT when something vanished under it.
 * @returns {{ok: true} | {ok: false, error: string}}
 */
function make_missing_levels(folder) {
  const refused = (dir) => ({ ok: false, error: messages.folder_above_writable(dir, folder_path(folder)) });
  const missing = [];
  for (const dir of parents(path.dirname(path.resolve(folder_path(folder))))) {
    if (exists(dir)) break;
    missing.unshift(dir);
  }
  if (missing.length === 0) return { ok: true };
  const below = path.dirname(missing[0]);
  if (!safe(fs.statSync(below), process.getuid())) return refused(below);

  const flags = fs.constants.O_RDONLY | fs.constants.O_DIRECTORY | fs.constants.O_NOFOLLOW;
  for (const dir of missing) {
    try {
      fs.mkdirSync(dir, { mode: 0o700 });
    } catch (error) {
      if (error.code !== 'EEXIST') throw error; // made by someone else meanwhile: judged below
    }
    let fd;
    try {
      // Judged through the opened folder, so that it is the folder that was judged.
      fd = fs.openSync(dir, flags);
    } catch (error) {
      // A link (ELOOP, or ENOTDIR with O_DIRECTORY) or a file in the place of a folder.
      if (['ELOOP', 'ENOTDIR'].includes(error.code) && !ours_or_roots(dir)) return refused(dir);
      throw error;
    }
    try {
      if (!safe(fs.fstatSync(fd), process.getuid())) return refused(dir);
    } finally {
      fs.closeSync(fd);
    }
  }
  return { ok: true };
}

/** Whether what is at `file` (a link itself, not what it leads to) is this user's or root's. */
function ours_or_roots(file) {
  try {
    return [0, process.getuid()].includes(fs.lstatSync(file).uid);
  } catch {
    return false;
  }
}

/** Whether there is anything (a link included) at `file`. */
function exists(file) {
  try {
    fs.lstatSync(file);
    return true;
  } catch {
    return false;
  }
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

module.exports = { check_folders_above, make_folders_above };
