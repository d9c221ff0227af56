'use strict';
// The local control descriptor "local-control.json": how the control app reaches this agent.
// Published atomically (a private temporary file in the same folder, renamed over the old one)
// so a reader never sees half a file, and removed at the end only while it still carries our
// token, so an agent that replaced us keeps its descriptor.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { descriptor_path, folder_path, is_link } = require('./quarn_folder');
const { messages } = require('./messages');

const DESCRIPTOR_VERSION = 1;
const MAX_DESCRIPTOR_BYTES = 8192;

/** A fresh bearer token: 32 random bytes as 64 lower-case hexadecimal digits. */
function new_token() {
  return crypto.randomBytes(32).toString('hex');
}

/**
 * The file's text. `socket`, when given, names the local socket in the Quarn folder, which the
 * control app then uses instead of the port. `pid` is an extra key (readers ignore unknown
 * keys); tests use it.
 */
function descriptor_text({ port, token, nodeId, socket, pid }) {
  return `${JSON.stringify({ version: DESCRIPTOR_VERSION, port, token, nodeId, socket, pid })}\n`;
}

/**
 * Writes the descriptor into `folder` with mode 0600, atomically.
 * @returns {{ok: true, path: string} | {ok: false, error: string}}
 */
function publish_descriptor(folder, fields) {
  const target = descriptor_path(folder);
  const temporary = path.join(
    folder_path(folder),
    `.local-control.json.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`,
  );
  let fd = -1;
  try {
    // "wx": create, never follow or reuse an existing name.
    fd = fs.openSync(temporary, 'wx', 0o600);
    fs.fchmodSync(fd, 0o600); // independent of the umask
    fs.writeFileSync(fd, descriptor_text(fields));
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = -1;
    fs.renameSync(temporary, target);
    return { ok: true, path: target };
  } catch (error) {
    if (fd !== -1) fs.closeSync(fd);
    fs.rmSync(temporary, { force: true });
    return { ok: false, error: messages.descriptor_unwritable(error.code || error.message) };
  }
}

/** The token that the descriptor at `file` holds now, or null if there is none to read. */
function token_in(file) {
  let fd = -1;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
    const status = fs.fstatSync(fd);
    if (!status.isFile() || status.size > MAX_DESCRIPTOR_BYTES) return null;
    const record = JSON.parse(fs.readFileSync(fd, 'utf8'));
    return record !== null && typeof record.token === 'string' ? record.token : null;
  } catch {
    return null;
  } finally {
    if (fd !== -1) fs.closeSync(fd);
  }
}

/**
 * Removes the descriptor in `folder` if it still holds `token`.
 * @returns {'removed' | 'not-ours' | 'absent'}
 */
function remove_descriptor_if_ours(folder, token) {
  const file = descriptor_path(folder);
  if (!fs.existsSync(file) && !is_link(file)) return 'absent';
  if (token_in(file) !== token) return 'not-ours';
  try {
    fs.unlinkSync(file);
    return 'removed';
  } catch {
    return 'absent';
  }
}

module.exports = {
  new_token,
  descriptor_text,
  publish_descriptor,
  remove_descriptor_if_ours,
  DESCRIPTOR_VERSION,
};
