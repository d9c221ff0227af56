'use strict';
// Every text the development agent shows to a person or sends in a refusal, in one place.

const USAGE = 'usage: cli.js serve [--connect] [--parent-pipe]';

const messages = {
  usage: USAGE,
  missing_command: `no command given\n${USAGE}`,
  unknown_command: (word) => `unknown command ${JSON.stringify(word)}\n${USAGE}`,
  unknown_option: (word) => `unknown option ${JSON.stringify(word)}\n${USAGE}`,
  repeated_option: (word) => `option ${word} given twice\n${USAGE}`,

  home_unavailable: 'neither QUARN_HOME nor HOME is set: no Quarn folder',
  folder_not_directory: (folder) => `the Quarn folder ${folder} is not a folder`,
  folder_not_ours: (folder) => `the Quarn folder ${folder} belongs to another user`,
  folder_is_link: (folder) => `the Quarn folder ${folder} is a symbolic link`,
  folder_unusable: (folder, reason) => `cannot prepare the Quarn folder ${folder}: ${reason}`,
  folder_above_writable: (above, folder) =>
    `the folder ${above} above the Quarn folder ${folder} can be written by another user`,
  folder_above_unusable: (above, reason) => `cannot check the folder ${above} above the Quarn folder: ${reason}`,
  already_running: (folder) => `another agent is already running for the Quarn folder ${folder}`,
  lock_failed: (folder, reason) => `cannot lock the Quarn folder ${folder}: ${reason}`,
  lock_not_ours: 'agent.lock is not a file of ours',
  descriptor_unwritable: (reason) => `cannot publish the local control descriptor: ${reason}`,
  listen_failed: (reason) => `cannot listen on 127.0.0.1: ${reason}`,
  local_socket_failed: (reason) => `cannot listen on the local socket: ${reason}`,
  local_socket_unavailable: (reason) =>
    `the local socket is unavailable (${reason}); the control app reaches this agent on its port alone`,
  bad_switch: (name, problem) => `${name}: ${problem}`,
  diagnostics_unavailable: 'socket diagnostics are unavailable; connections are checked against /proc/net/tcp until they are back',

  control_file_invalid: (problem) => `dev-agent.json is not valid: ${problem}`,
  control_file_ignored: (reason) => `dev-agent.json is ignored: ${reason}; the defaults apply`,
  control_file_link: 'it is a symbolic link',
  control_file_foreign: 'it belongs to another user',
  control_file_loose: 'group or others may write it',

  // Bodies of refused requests ({"error": ...}).
  refused: {
    400: 'Bad request',
    401: 'Missing or wrong bearer token',
    404: 'No such resource',
    405: 'Method not allowed',
    408: 'The request did not arrive in time',
    413: 'Request too large',
    421: 'Wrong Host header',
  },
};

module.exports = { messages };
