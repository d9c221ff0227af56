'use strict';
// Runs the built quarnctl (its path in QUARNCTL; ctest passes it) the way a person would.
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');

const QUARNCTL = process.env.QUARNCTL;

/**
 * Runs `quarnctl verb` with the Quarn folder `folder`; resolves its exit code and output.
 * `wrapper`: a command that execs the one after it (nsenter into a network namespace, say).
 */
function quarnctl(verb, folder, wrapper = []) {
  const [program, ...before] = [...wrapper, QUARNCTL];
  return new Promise((resolve) => {
    execFile(program, [...before, verb], { env: { PATH: process.env.PATH, QUARN_HOME: folder }, timeout: 20000 }, (error, stdout, stderr) => {
      resolve({ code: error === null ? 0 : error.code, stdout, stderr });
    });
  });
}

/** The record a successful run printed. */
function record_of(run, what = '') {
  assert.equal(run.code, 0, `${what} ${run.stderr}`);
  return JSON.parse(run.stdout);
}

module.exports = { QUARNCTL, quarnctl, record_of };
