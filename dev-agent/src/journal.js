'use strict';
// An optional record of what reached the agent, for tests that must prove what the control app
// did: one line per request received ("GET /v1/status", "POST /v1/access {"enabled":false}")
// and "stdin-eof" when the parent pipe closes. Lines are appended synchronously, in order.

const fs = require('node:fs');

class Journal {
  /** @param {string | undefined} file where to append; nothing is written when undefined or empty */
  constructor(file) {
    this.file = file === undefined || file === '' ? null : file;
  }

  /** Creates the file if needed, so a wrong path shows at start-up rather than never. */
  open() {
    if (this.file !== null) fs.appendFileSync(this.file, '');
  }

  request({ method, target, body }) {
    const text = body.length === 0 ? '' : ` ${escape_controls(body.toString('utf8'))}`;
    this.write(`${method} ${target}${text}`);
  }

  stdin_eof() {
    this.write('stdin-eof');
  }

  write(line) {
    if (this.file === null) return;
    try {
      fs.appendFileSync(this.file, `${line}\n`);
    } catch (error) {
      process.stderr.write(`dev-agent: cannot write the journal: ${error.code || error.message}\n`);
    }
  }
}

/** Keeps one line per entry whatever the body holds. */
function escape_controls(text) {
  return text.replace(/[\x00-\x1f\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

module.exports = { Journal };
