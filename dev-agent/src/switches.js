'use strict';
// Development switches: how a developer or a test makes this agent behave like the real one in
// its various states. Start-up defaults come from environment variables; the control file
// "dev-agent.json" in the Quarn folder overrides them key by key and is read anew for every
// request, so behaviour can change while the agent runs.

const fs = require('node:fs');
const { messages } = require('./messages');

const MAX_CONTROL_FILE_BYTES = 65536;

const KINDS = {
  boolean: {
    from_env(text) {
      const word = text.trim().toLowerCase();
      if (['1', 'true', 'yes', 'on'].includes(word)) return { ok: true, value: true };
      if (['', '0', 'false', 'no', 'off'].includes(word)) return { ok: true, value: false };
      return { ok: false, problem: 'expected true or false' };
    },
    from_json(value) {
      return typeof value === 'boolean' ? { ok: true, value } : { ok: false, problem: 'expected true or false' };
    },
  },
  count: (max) => ({
    from_env(text) {
      return /^[0-9]+$/.test(text.trim()) ? this.from_json(Number(text.trim())) : { ok: false, problem: `expected a whole number from 0 to ${max}` };
    },
    from_json(value) {
      return Number.isInteger(value) && value >= 0 && value <= max
        ? { ok: true, value }
        : { ok: false, problem: `expected a whole number from 0 to ${max}` };
    },
  }),
  seconds: (max) => ({
    from_env(text) {
      return /^[0-9]+(\.[0-9]+)?$/.test(text.trim()) ? this.from_json(Number(text.trim())) : { ok: false, problem: `expected seconds from 0 to ${max}` };
    },
    from_json(value) {
      return typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= max
        ? { ok: true, value }
        : { ok: false, problem: `expected seconds from 0 to ${max}` };
    },
  }),
  text: {
    from_env(text) {
      return { ok: true, value: text };
    },
    from_json(value) {
      return typeof value === 'string' ? { ok: true, value } : { ok: false, problem: 'expected a string' };
    },
  },
  choice: (words) => ({
    from_env(text) {
      return this.from_json(text.trim());
    },
    from_json(value) {
      return words.includes(value)
        ? { ok: true, value }
        : { ok: false, problem: `expected one of ${words.map((w) => JSON.stringify(w)).join(', ')}` };
    },
  }),
};

/** Every switch: its key in the control file, its environment variable, its kind and default. */
const SWITCHES = [
  { key: 'session', env: 'QUARN_DEV_AGENT_SESSION', kind: KINDS.boolean, fallback: false },
  { key: 'operations', env: 'QUARN_DEV_AGENT_OPERATIONS', kind: KINDS.count(1000000), fallback: 0 },
  { key: 'stopSeconds', env: 'QUARN_DEV_AGENT_STOP_SECONDS', kind: KINDS.seconds(86400), fallback: 0 },
  { key: 'stopNow', env: 'QUARN_DEV_AGENT_STOP_NOW', kind: KINDS.boolean, fallback: false },
  { key: 'enrolled', env: 'QUARN_DEV_AGENT_ENROLLED', kind: KINDS.boolean, fallback: false },
  { key: 'fault', env: 'QUARN_DEV_AGENT_FAULT', kind: KINDS.text, fallback: '' },
  { key: 'delayMs', env: 'QUARN_DEV_AGENT_DELAY_MS', kind: KINDS.count(600000), fallback: 0 },
  { key: 'silent', env: 'QUARN_DEV_AGENT_SILENT', kind: KINDS.boolean, fallback: false },
  { key: 'exit', env: 'QUARN_DEV_AGENT_EXIT', kind: KINDS.choice(['', 'clean', 'crash']), fallback: '' },
];

/**
 * The start-up defaults from the environment.
 * @returns {{ok: true, switches: object} | {ok: false, error: string}}
 */
function switches_from_env(env) {
  const switches = {};
  for (const { key, env: name, kind, fallback } of SWITCHES) {
    if (env[name] === undefined) {
      switches[key] = fallback;
      continue;
    }
    const parsed = kind.from_env(env[name]);
    if (!parsed.ok) return { ok: false, error: messages.bad_switch(name, parsed.problem) };
    switches[key] = parsed.value;
  }
  return { ok: true, switches };
}

/**
 * The switches in force now: `defaults` overridden by the control file at `file`, if there is
 * one. A control file that cannot be used changes nothing and is reported in `fault`, so the
 * developer sees the mistake on the page. A control file that someone else could have put there
 * or changed (a link, another user's file, one writable by group or others) is not read at all:
 * the defaults apply, and `on_ignored(reason)` hears why (with undefined when nothing was ignored).
 * @param {object} defaults
 * @param {string} file
 * @param {(reason: string | undefined) => void} [on_ignored]
 */
function current_switches(defaults, file, on_ignored = () => {}) {
  const overrides = read_control_file(file);
  on_ignored(overrides.ignored);
  if (overrides.ok === false) return { ...defaults, fault: messages.control_file_invalid(overrides.problem) };
  return { ...defaults, ...overrides.values };
}

/**
 * What the control file says: the overrides to apply (none when it is absent or ignored, and then
 * why it was ignored), or what is wrong with it.
 * @typedef {{ok: true, values: Object<string, any>, ignored?: string} | {ok: false, problem: string, ignored?: undefined}} Overrides
 */

/** @returns {Overrides} */
function read_control_file(file) {
  const opened = open_own_file(file);
  if (!('fd' in opened)) return opened;
  let text;
  try {
    if (!opened.status.isFile()) return { ok: false, problem: 'not a regular file' };
    if (opened.status.size > MAX_CONTROL_FILE_BYTES) return { ok: false, problem: 'larger than 64 KiB' };
    text = fs.readFileSync(opened.fd, 'utf8');
  } catch (error) {
    return { ok: false, problem: `cannot read it (${error.code || error.message})` };
  } finally {
    fs.closeSync(opened.fd);
  }
  let object;
  try {
    object = JSON.parse(text);
  } catch {
    return { ok: false, problem: 'not JSON' };
  }
  if (object === null || typeof object !== 'object' || Array.isArray(object)) {
    return { ok: false, problem: 'not a JSON object' };
  }
  const values = {};
  for (const [key, value] of Object.entries(object)) {
    const known = SWITCHES.find((s) => s.key === key);
    if (known === undefined) return { ok: false, problem: `unknown key ${JSON.stringify(key)}` };
    const parsed = known.kind.from_json(value);
    if (!parsed.ok) return { ok: false, problem: `${key}: ${parsed.problem}` };
    values[key] = parsed.value;
  }
  return { ok: true, values };
}

/**
 * Opens `file` without following a link (and without waiting on a FIFO), and judges the opened
 * file itself, so nothing can be swapped in between the check and the read.
 * @returns {{ok: true, fd: number, status: fs.Stats} | Overrides} to read, or what read_control_file answers
 *   without reading: no overrides (absent or ignored) or a problem
 */
function open_own_file(file) {
  const { O_RDONLY, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
  let fd;
  try {
    fd = fs.openSync(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch (error) {
    if (error.code === 'ENOENT') return { ok: true, values: {} };
    if (error.code === 'ELOOP') return { ok: true, values: {}, ignored: messages.control_file_link };
    return { ok: false, problem: `cannot read it (${error.code || error.message})` };
  }
  const status = fs.fstatSync(fd);
  let ignored;
  if (status.uid !== process.getuid()) ignored = messages.control_file_foreign;
  else if ((status.mode & 0o022) !== 0) ignored = messages.control_file_loose;
  if (ignored === undefined) return { ok: true, fd, status };
  fs.closeSync(fd);
  return { ok: true, values: {}, ignored };
}

module.exports = { switches_from_env, current_switches, SWITCHES };
