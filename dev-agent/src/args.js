'use strict';
// The command line: `serve`, optionally with `--connect` and `--parent-pipe`, each at most once.
// The control app always passes both; a developer may leave either out. Anything else is refused.

const { messages } = require('./messages');

const FLAGS = new Map([
  ['--connect', 'connect'],
  ['--parent-pipe', 'parentPipe'],
]);

/**
 * @param {string[]} argv the arguments after the script path
 * @returns {{ok: true, options: {connect: boolean, parentPipe: boolean}} | {ok: false, error: string}}
 */
function parse_args(argv) {
  if (argv.length === 0) return { ok: false, error: messages.missing_command };
  const [command, ...rest] = argv;
  if (command !== 'serve') return { ok: false, error: messages.unknown_command(command) };

  const options = { connect: false, parentPipe: false };
  for (const word of rest) {
    const key = FLAGS.get(word);
    if (key === undefined) return { ok: false, error: messages.unknown_option(word) };
    if (options[key]) return { ok: false, error: messages.repeated_option(word) };
    options[key] = true;
  }
  return { ok: true, options };
}

module.exports = { parse_args };
