'use strict';
// How many files the agent may open, and how many of them its loopback port may take. Node
// raises the soft limit of open files to the hard one as it starts, so the limit read here is the
// hard one. Every local user can reach the port: a flood there may take its share and no more.
// The rest stays free for what is the person's alone (connections on the local socket, which
// only the person can reach), for the agent's own files (journal, lock, control file, the look-up
// helper's pipes) and for node's own, so that accepting a connection never fails for want of a
// descriptor, which would make the system's loop close every connection then waiting, the
// person's among them.

const fs = require('node:fs');

// Kept back from the port: the local socket's 64 connections and the agent's files, with room.
const KEPT_FOR_THE_PERSON = 256;

/** The soft limit of open files now, from /proc/self/limits (1024 when it cannot be read). */
function open_file_limit(read = () => fs.readFileSync('/proc/self/limits', 'latin1')) {
  try {
    const soft = /^Max open files\s+(\d+)/m.exec(read());
    return soft === null ? 1024 : Number(soft[1]);
  } catch {
    return 1024;
  }
}

/** How many connections the loopback port may hold open at once, for a limit of `limit` files. */
function loopback_share(limit) {
  return limit >= 2 * KEPT_FOR_THE_PERSON ? limit - KEPT_FOR_THE_PERSON : Math.floor(limit / 2);
}

module.exports = { open_file_limit, loopback_share, KEPT_FOR_THE_PERSON };
