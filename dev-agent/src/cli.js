#!/usr/bin/env node
'use strict';
// Entry of the development agent: `cli.js serve [--connect] [--parent-pipe]`.

const { parse_args } = require('./args');
const { serve } = require('./agent');
const { messages } = require('./messages');

const argv = process.argv.slice(2);
if (argv.length === 1 && (argv[0] === '--help' || argv[0] === 'help')) {
  process.stdout.write(`${messages.usage}\n`);
} else {
  const parsed = parse_args(argv);
  if (parsed.ok === false) {
    process.stderr.write(`dev-agent: ${parsed.error}\n`);
    process.exitCode = 2;
  } else {
    serve(parsed.options, process.env).then((started) => {
      if (started.ok === false) {
        process.stderr.write(`dev-agent: ${started.error}\n`);
        process.exit(1);
      }
    });
  }
}
