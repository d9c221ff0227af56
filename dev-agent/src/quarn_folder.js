'use strict';
// The Quarn folder: where the local control descriptor and the development control file live.
// Found the same way the control app finds it: QUARN_HOME as given, else HOME joined with ".quarn".

const fs = require('node:fs');
const path = require('node:path');
const { messages } = require('./messages');

const DESCRIPTOR_NAME = 'local-control.json';
const CONTROL_FILE_NAME = 'dev-agent.json';

/**
 * @param {NodeJS.ProcessEnv} env
 * @returns {{ok: true, folder: string} | {ok: false, error: string}}
 */
function locate_quarn_folder(env) {
  if (env.QUARN_HOME !== undefined) return { ok: true, folder: env.QUARN_HOME };
  if (env.HOME !== undefined) return { ok: true, folder: path.join(env.HOME, '.quarn') };
  return { ok: false, error: messages.home_unavailable };
}

/** The folder's path as the file system sees it: an empty folder is the current one. */
function folder_path(folder) {
  return folder === '' ? '.' : folder;
}

/**
 * Makes sure the folder exists with mode 0700 before the descriptor goes into it.
 * A missing folder is created 0700 (its parents must exist: see make_folders_above). An existing folder must be a
 * folder itself, not a link to one, owned by this user, and is tightened to 0700 if it grants
 * anything to group or others. A link or a folder of another user is refused: whoever controls
 * it could replace or read what we put there, or plant files for us to read.
 * @returns {{ok: true} | {ok: false, error: string}}
 */
function prepare_quarn_folder(folder) {
  // A trailing slash would make the system follow a final link.
  const where = folder_path(folder).replace(/(.)\/+$/, '$1');
  let fd = -1;
  try {
    fd = open_folder(where);
    // Checked and tightened through the open descriptor: it is the folder we checked.
    const status = fs.fstatSync(fd);
    if (status.uid !== process.getuid()) return { ok: false, error: messages.folder_not_ours(where) };
    if ((status.mode & 0o077) !== 0) fs.fchmodSync(fd, 0o700);
    return { ok: true };
  } catch (error) {
    // With O_DIRECTORY the system says ENOTDIR for a link; ask the file system which it was.
    if (error.code === 'ELOOP' || is_link(where)) return { ok: false, error: messages.folder_is_link(where) };
    if (error.code === 'EEXIST' || error.code === 'ENOTDIR') {
      return { ok: false, error: messages.folder_not_directory(where) };
    }
    return { ok: false, error: messages.folder_unusable(where, error.code || error.message) };
  } finally {
    if (fd !== -1) fs.closeSync(fd);
  }
}

/** Opens the folder without following a final link, creating it first if it is missing. */
function open_folder(where) {
  const flags = fs.constants.O_RDONLY | fs.constants.O_DIRECTORY | fs.constants.O_NOFOLLOW;
  try {
    return fs.openSync(where, flags);
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  try {
    fs.mkdirSync(where, { mode: 0o700 });
  } catch (error) {
    if (error.code !== 'EEXIST') throw error; // made meanwhile: judged as any existing one
  }
  return fs.openSync(where, flags);
}

/** Whether `file` itself is a symbolic link (false when it does not exist). */
function is_link(file) {
  try {
    return fs.lstatSync(file).isSymbolicLink();
  } catch {
    return false;
  }
}

function descriptor_path(folder) {
  return path.join(folder, DESCRIPTOR_NAME);
}

function control_file_path(folder) {
  return path.join(folder, CONTROL_FILE_NAME);
}

module.exports = {
  locate_quarn_folder,
  prepare_quarn_folder,
  descriptor_path,
  control_file_path,
  folder_path,
  is_link,
  DESCRIPTOR_NAME,
  CONTROL_FILE_NAME,
};
