'use strict';
// The agent's local socket: a Unix stream socket in the Quarn folder, beside the loopback port.
// Another user can bind every port of the machine, so that the control app could not connect
// to the agent's; nobody but the person (and root) can reach into the person's 0700 Quarn folder,
// so whoever connects here is the person. The descriptor names it ("socket"), and the control app
// then talks to the agent through it alone.
//
// The socket is bound through an open descriptor of the folder ("/proc/self/fd/N/<name>"), so the
// address fits however long the folder's path, and that descriptor stays open for the agent's
// life, so the same address still names the same folder when the socket is removed at the end.

const fs = require('node:fs');
const path = require('node:path');
const { folder_path } = require('../quarn_folder');

const SOCKET_NAME = 'local-control.sock';

/**
 * Where to bind in `folder`, with the folder held open. A socket left behind by an agent that
 * ended without removing it is removed first: the caller holds the folder's lock, so no agent
 * serves it. Anything else of that name is left alone (and the bind then fails).
 * @returns {{address: string, name: string, release: () => void}}
 */
function local_socket_place(folder) {
  const fd = fs.openSync(folder_path(folder), fs.constants.O_RDONLY | fs.constants.O_DIRECTORY);
  const address = `/proc/self/fd/${fd}/${SOCKET_NAME}`;
  try {
    if (fs.lstatSync(address).isSocket()) fs.unlinkSync(address);
  } catch {
    // nothing there
  }
  let released = false;
  return {
    address,
    name: SOCKET_NAME,
    /** Removes the socket (if one is still there) and lets the folder go. */
    release: () => {
      if (released) return;
      released = true;
      try {
        if (fs.lstatSync(address).isSocket()) fs.unlinkSync(address);
      } catch {
        // already gone
      }
      fs.closeSync(fd);
    },
  };
}

/** The path of the local socket in `folder`, for a person or a test to look at. */
function local_socket_path(folder) {
  return path.join(folder, SOCKET_NAME);
}

module.exports = { local_socket_place, local_socket_path, SOCKET_NAME };
