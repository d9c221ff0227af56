'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { parse_args } = require('../src/args');
const { run_cli, temp_folder } = require('./harness');

test('the command line the control app uses and its developer variants are accepted', () => {
  const cases = [
    { argv: ['serve', '--connect', '--parent-pipe'], options: { connect: true, parentPipe: true } },
    { argv: ['serve', '--parent-pipe', '--connect'], options: { connect: true, parentPipe: true } },
    { argv: ['serve'], options: { connect: false, parentPipe: false } },
    { argv: ['serve', '--parent-pipe'], options: { connect: false, parentPipe: true } },
  ];
  for (const { argv, options } of cases) {
    assert.deepEqual(parse_args(argv), { ok: true, options }, argv.join(' '));
  }
});

test('anything else is refused with a message that names the problem and the usage', () => {
  const cases = [
    { argv: [], names: 'no command' },
    { argv: ['run'], names: '"run"' },
    { argv: ['--connect', 'serve'], names: '"--connect"' },
    { argv: ['serve', '--connect=https://x.example'], names: '"--connect=https://x.example"' },
    { argv: ['serve', '--connect', '--connect'], names: '--connect given twice' },
    { argv: ['serve', '--parent-pipe', 'extra'], names: '"extra"' },
    { argv: ['serve', '-p'], names: '"-p"' },
  ];
  for (const { argv, names } of cases) {
    const result = parse_args(argv);
    assert.equal(result.ok, false, argv.join(' '));
    assert.ok(result.error.includes(names), `${argv.join(' ')}: ${result.error}`);
    assert.ok(result.error.includes('usage: cli.js serve'), argv.join(' '));
  }
});

test('the program refuses bad arguments with exit status 2 and publishes nothing', async (t) => {
  const { quarn } = temp_folder(t);
  for (const argv of [['serve', '--bogus'], ['status'], []]) {
    const run = run_cli(t, argv, { QUARN_HOME: quarn });
    const { code } = await run.exited;
    assert.equal(code, 2, argv.join(' '));
    assert.match(run.output.stderr, /usage: cli\.js serve/);
    assert.equal(fs.existsSync(quarn), false, 'no Quarn folder was created');
  }
});

test('--help prints the usage and exits 0', async (t) => {
  const run = run_cli(t, ['--help'], {});
  assert.equal((await run.exited).code, 0);
  assert.match(run.output.stdout, /^usage: cli\.js serve \[--connect\] \[--parent-pipe\]\n$/);
});
