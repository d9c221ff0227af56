'use strict';
// `serve`: the development agent's whole life. It publishes its descriptor, answers the two
// local control exchanges from its simulated access state, and ends when its parent pipe
// (standard input, with --parent-pipe) reaches end of file, on SIGTERM or SIGINT, or when the
// `exit` switch says so. It reads QUARN_SERVICE_ORIGIN but contacts nothing: a development
// agent has no remote connection.

const os = require('node:os');
const { AccessState } = require('./access_state');
const { publish_descriptor, remove_descriptor_if_ours, new_token } = require('./descriptor');
const { Journal } = require('./journal');
const { authorize, route_request } = require('./local_control');
const { check_folders_above, make_folders_above } = require('./folder_ancestors');
const { lock_quarn_folder } = require('./folder_lock');
const { locate_quarn_folder, prepare_quarn_folder, control_file_path } = require('./quarn_folder');
const { current_switches, switches_from_env } = require('./switches');
const { start_control_server, start_local_server } = require('./http/control_server');
const { local_socket_place } = require('./http/local_socket');
const { response_bytes } = require('./http/response');
const { messages } = require('./messages');

/**
 * @param {{connect: boolean, parentPipe: boolean}} options
 * @param {NodeJS.ProcessEnv} env
 * @returns {Promise<{ok: true} | {ok: false, error: string}>} ok once serving; the process then
 *   ends on its own through one of the ways above
 */
async function serve(options, env) {
  const located = locate_quarn_folder(env);
  if (!located.ok) return located;
  const { folder } = located;

  const defaults = switches_from_env(env);
  if (!defaults.ok) return defaults;

  const journal = new Journal(env.QUARN_DEV_AGENT_JOURNAL);
  try {
    journal.open();
  } catch (error) {
    return { ok: false, error: `QUARN_DEV_AGENT_JOURNAL: ${error.code || error.message}` };
  }

  const above = check_folders_above(folder);
  if (!above.ok) return above;
  const made = make_folders_above(folder);
  if (!made.ok) return made;
  const prepared = prepare_quarn_folder(folder);
  if (!prepared.ok) return prepared;
  // Before listening or publishing: a second agent for this folder leaves the first one be.
  const locked = lock_quarn_folder(folder);
  if (!locked.ok) return locked;

  const agent = {
    folder,
    token: new_token(),
    nodeId: env.QUARN_DEV_AGENT_NODE_ID ?? `dev-${os.hostname()}`,
    port: 0,
    state: new AccessState(),
    server: null,
    local: null, // {server, place} while the local socket serves
    ending: false,
  };

  const end = (status) => {
    if (agent.ending) return;
    agent.ending = true;
    agent.state.pause_now();
    if (agent.server !== null) agent.server.close();
    remove_descriptor_if_ours(agent.folder, agent.token);
    if (agent.local !== null) {
      agent.local.server.close();
      agent.local.place.release();
    }
    process.exit(status);
  };

  const refusal = (decision) =>
    response_bytes(decision.status, { error: messages.refused[decision.status] }, decision.headers);
  const say_ignored = once_per_reason((reason) => {
    process.stderr.write(`dev-agent: ${messages.control_file_ignored(reason)}\n`);
  });

  const handle = async (request) => {
    // Nothing from a caller without our token reaches the journal, the switches or the state.
    const unauthorized = authorize(request, agent);
    if (unauthorized !== null) return { answer: refusal(unauthorized) };
    journal.request(request);
    const switches = current_switches(defaults.switches, control_file_path(folder), say_ignored);
    if (switches.exit === 'crash') process.exit(1); // leaves a stale descriptor behind on purpose
    if (switches.exit === 'clean') {
      end(0);
      return { drop: true };
    }
    if (switches.silent) return { hold: true };

    const decision = route_request(request);
    if (decision.kind === 'access') {
      if (decision.enabled) agent.state.allow();
      else agent.state.pause(switches);
    }
    if (switches.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, switches.delayMs));
    if (decision.kind === 'refused') return { answer: refusal(decision) };
    return { answer: response_bytes(200, agent.state.record(agent.nodeId, switches)) };
  };

  const started = await start_control_server(handle);
  if (!started.ok) return started;
  agent.server = started.server;
  agent.port = started.port;
  agent.local = await start_local_socket(folder, handle);

  const published = publish_descriptor(folder, {
    port: agent.port,
    token: agent.token,
    nodeId: agent.nodeId,
    socket: agent.local?.place.name,
    pid: process.pid,
  });
  if (!published.ok) {
    agent.server.close();
    if (agent.local !== null) agent.local.server.close();
    agent.local?.place.release();
    return published;
  }

  process.on('SIGTERM', () => end(0));
  process.on('SIGINT', () => end(0));
  if (options.parentPipe) watch_parent_pipe(() => {
    journal.stdin_eof();
    end(0);
  });

  const origin = env.QUARN_SERVICE_ORIGIN ?? '(not set)';
  process.stderr.write(
    `dev-agent: serving on 127.0.0.1:${agent.port}` +
      `${agent.local === null ? '' : ` and on the local socket ${agent.local.place.name}`}` +
      ` as node ${JSON.stringify(agent.nodeId)}; ` +
      `descriptor ${published.path}; service origin ${origin} is not contacted` +
      `${options.connect ? ' (--connect: a development agent has no remote connection)' : ''}\n`,
  );
  return { ok: true };
}

/**
 * The local socket in the Quarn folder, or null (said on standard error) where it cannot be had:
 * the agent then serves on its port alone, as an agent that offers only the port does.
 */
async function start_local_socket(folder, handle) {
  let place;
  try {
    place = local_socket_place(folder);
  } catch (error) {
    process.stderr.write(`dev-agent: ${messages.local_socket_unavailable(error.code || error.message)}\n`);
    return null;
  }
  const started = await start_local_server(handle, place.address);
  if (started.ok === false) {
    place.release();
    process.stderr.write(`dev-agent: ${messages.local_socket_unavailable(started.error)}\n`);
    return null;
  }
  return { server: started.server, place };
}

/** `say(reason)` runs when a reason differs from the last one heard: one line, not one per request. */
function once_per_reason(say) {
  let last;
  return (reason) => {
    if (reason !== undefined && reason !== last) say(reason);
    last = reason;
  };
}

/** Standard input is the parent pipe: it carries nothing and ends when the parent lets go. */
function watch_parent_pipe(on_end) {
  let ended = false;
  const once = () => {
    if (ended) return;
    ended = true;
    on_end();
  };
  process.stdin.on('data', () => {});
  process.stdin.on('end', once);
  process.stdin.on('close', once);
  process.stdin.on('error', once);
  process.stdin.resume();
}

module.exports = { serve };
