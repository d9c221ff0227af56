'use strict';
// A network namespace of the test's own, with its own loopback and port settings, so that a
// test can let another user take every port there is without touching the machine's own. A
// holder process keeps the namespace alive; commands enter it with nsenter (and drop to another
// user with setpriv, after entering). Needs root.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const { NOBODY } = require('./second_user');

// Unprivileged ports here: 64000 to 65535, all of them also the range the system picks from
// when a program connects or listens without naming a port.
const FIRST_UNPRIVILEGED_PORT = 64000;
const FEW_PORTS = [
  `echo "${FIRST_UNPRIVILEGED_PORT} 65535" > /proc/sys/net/ipv4/ip_local_port_range`,
  `echo ${FIRST_UNPRIVILEGED_PORT} > /proc/sys/net/ipv4/ip_unprivileged_port_start`,
];
const setup = (few_ports) =>
  ['/bin/ip link set lo up', ...(few_ports ? FEW_PORTS : []), 'echo ready', 'exec sleep infinity'].join(' && ');

/**
 * Makes the namespace; it ends with the test. With `few_ports` false the ports are the system's
 * usual ones, for a test that needs many connections (a grown socket table).
 * @param {import('node:test').TestContext} t
 * @param {{few_ports?: boolean}} [options]
 * @returns {Promise<{inside: (options?: {as_nobody?: boolean}) => string[], tcp_rows: () => number}>}
 *   `inside()` is the command prefix that runs a program in the namespace, as this user or as
 *   nobody; `tcp_rows()` how many rows the namespace's socket table has
 */
function private_network(t, { few_ports = true } = {}) {
  const holder = spawn('/usr/bin/unshare', ['--net', '--', 'sh', '-c', setup(few_ports)], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => holder.kill('SIGKILL'));
  return new Promise((resolve, reject) => {
    let said = '';
    holder.stdout.on('data', (chunk) => {
      said += chunk;
      if (!said.includes('ready\n')) return;
      const enter = ['/usr/bin/nsenter', `--net=/proc/${holder.pid}/ns/net`, '--'];
      const drop = ['/usr/bin/setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--'];
      resolve({
        inside: ({ as_nobody = false } = {}) => (as_nobody ? [...enter, ...drop] : enter),
        tcp_rows: () => fs.readFileSync(`/proc/${holder.pid}/net/tcp`, 'latin1').split('\n').length - 2,
      });
    });
    holder.on('exit', (code) => reject(new Error(`the namespace holder ended with ${code}: ${said}`)));
  });
}

module.exports = { private_network, FIRST_UNPRIVILEGED_PORT };
