#!/usr/bin/env node
'use strict';
// How long the person's pause takes while another local user floods the agent, beside the same
// pause on a quiet machine, in one run. Each pause is one `quarnctl pause` (process start to
// exit, the way a person or the control app meets it), after an untimed `quarnctl allow`.
// Conditions take turns round by round (quiet, 100 in flight, 3,000 in flight), so a busy
// machine slows each of them alike; the grown table (60,000 rows held by the other user, 40
// connections in flight) is measured last, as building it takes a while. A pause that fails or
// never reaches the agent's journal is a lost pause. The flood runs as nobody, which needs root.
// After each flood its process is ended, and the time from its end (every one of its connections
// closed) to the first answered `quarnctl status` is the recovery, beside one `quarnctl status`
// on the quiet agent.
//
//   flood_bench.js --quarnctl BIN --agent CLI_JS [--quick] [--without-grown-table]
//
// Prints RESULT and INFO lines (tab separated: name, ours, baseline, ratio, goal); bench/run.sh
// turns them into the table.

const { execFile } = require('node:child_process');
const os = require('node:os');
const { start_agent } = require('../dev-agent/test/harness');
const { can_switch_user, hold_idle_connections, grow_socket_table } = require('../dev-agent/test/second_user');

const GOAL_RATIO = 2;
const GROWN_TABLE_ROWS = 60000;

function options() {
  const args = process.argv.slice(2);
  const value = (name) => {
    const at = args.indexOf(name);
    return at === -1 ? undefined : args[at + 1];
  };
  const quick = args.includes('--quick');
  const chosen = {
    quarnctl: value('--quarnctl'),
    agent: value('--agent'),
    rounds: quick ? 1 : 5,
    pauses: quick ? 4 : 10,
    grown_table: !args.includes('--without-grown-table'),
  };
  if (chosen.quarnctl === undefined || chosen.agent === undefined) {
    process.stderr.write('usage: flood_bench.js --quarnctl BIN --agent CLI_JS [--quick] [--without-grown-table]\n');
    process.exit(2);
  }
  return chosen;
}

function emit(...fields) {
  process.stdout.write(`${fields.join('\t')}\n`);
}

/** The test harness's cleanup protocol, for the fixtures borrowed from the agent's tests. */
function scope() {
  const cleanups = [];
  return {
    after: (cleanup) => cleanups.push(cleanup),
    end: async () => {
      for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
    },
  };
}

function run_quarnctl(quarnctl, verb, folder) {
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    execFile(quarnctl, [verb], { env: { PATH: process.env.PATH, QUARN_HOME: folder }, timeout: 30000 }, (error, stdout) => {
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      let phase;
      try {
        phase = JSON.parse(stdout).phase;
      } catch {
        phase = undefined;
      }
      resolve({ ok: error === null, phase, ms });
    });
  });
}

/** Times `count` pauses; each one that fails or is not journalled counts as lost. */
async function time_pauses(config, agent, count, figures) {
  const before = agent.journal_lines().length;
  for (let i = 0; i < count; i += 1) {
    await run_quarnctl(config.quarnctl, 'allow', agent.folder);
    const paused = await run_quarnctl(config.quarnctl, 'pause', agent.folder);
    if (paused.ok && paused.phase === 'paused') figures.ms.push(paused.ms);
    else figures.lost += 1;
  }
  const journalled = agent.journal_lines().slice(before).filter((line) => line === 'POST /v1/access {"enabled":false}');
  figures.lost = Math.max(figures.lost, count - journalled.length);
  figures.asked += count;
}

const RECOVERY_CAP_MS = 60000;

/** From `since` (an hrtime) to the end of the first `quarnctl status` that answers. */
async function time_recovery(config, agent, since) {
  for (;;) {
    const status = await run_quarnctl(config.quarnctl, 'status', agent.folder);
    const ms = Number(process.hrtime.bigint() - since) / 1e6;
    if (status.ok || ms > RECOVERY_CAP_MS) return ms;
  }
}

function median(values) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function main() {
  const config = options();
  if (!can_switch_user) {
    emit('INFO', 'pause under a flood', 'skipped', 'needs root to run the flood as nobody', '-', '-');
    return;
  }
  const conditions = [
    { name: 'quiet', in_flight: 0 },
    { name: '100 in flight', in_flight: 100 },
    { name: '3,000 in flight', in_flight: 3000 },
  ];
  for (const condition of conditions) condition.figures = { ms: [], lost: 0, asked: 0, recovery_ms: [] };

  const outer = scope();
  const agent = await start_agent(outer, { cli: config.agent });
  try {
    for (let round = 0; round < config.rounds; round += 1) {
      for (const condition of conditions) {
        const inner = scope();
        const flood = condition.in_flight === 0 ? null
          : await hold_idle_connections(inner, agent.descriptor.port, condition.in_flight, { as_nobody: true });
        await time_pauses(config, agent, config.pauses, condition.figures);
        if (flood !== null) await flood.stop();
        condition.figures.recovery_ms.push(await time_recovery(config, agent, process.hrtime.bigint()));
        await inner.end();
      }
      process.stderr.write(`flood_bench: round ${round + 1} of ${config.rounds}\n`);
    }

    if (config.grown_table) {
      const grown = {
        name: `${GROWN_TABLE_ROWS} table rows + 40 in flight`,
        figures: { ms: [], lost: 0, asked: 0, recovery_ms: [] },
      };
      const inner = scope();
      await grow_socket_table(inner, GROWN_TABLE_ROWS, { as_nobody: true });
      await hold_idle_connections(inner, agent.descriptor.port, 40, { as_nobody: true });
      await time_pauses(config, agent, config.pauses * config.rounds, grown.figures);
      await inner.end();
      conditions.push(grown);
    }
  } finally {
    await outer.end();
  }

  const quiet = median(conditions[0].figures.ms);
  emit('INFO', 'pause through quarnctl, quiet (median)', `${quiet.toFixed(1)} ms`, '-', '-', '-');
  const quiet_status = median(conditions[0].figures.recovery_ms);
  let lost = 0;
  for (const condition of conditions.slice(1)) {
    const ours = median(condition.figures.ms);
    emit('RESULT', `pause under a flood, ${condition.name} (median)`, `${ours.toFixed(1)} ms`,
      `${quiet.toFixed(1)} ms (quiet)`, (ours / quiet).toFixed(2), `<= ${GOAL_RATIO.toFixed(2)}`);
    emit('INFO', `  ${condition.name}: slowest pause`, `${Math.max(...condition.figures.ms).toFixed(1)} ms`, '-', '-', '-');
    if (condition.figures.recovery_ms.length > 0) {
      const recovery = condition.figures.recovery_ms;
      emit('INFO', `  ${condition.name}: end of flood to first status (median, slowest)`,
        `${median(recovery).toFixed(1)} ms, ${Math.max(...recovery).toFixed(1)} ms`,
        `${quiet_status.toFixed(1)} ms (a quiet status)`, (median(recovery) / quiet_status).toFixed(2), '-');
    }
    lost += condition.figures.lost;
  }
  const asked = conditions.reduce((sum, condition) => sum + condition.figures.asked, 0);
  emit('RESULT', `pauses lost under the floods (of ${asked})`, String(lost), '-', '-', '<= 0');
  emit('INFO', 'cores', String(os.cpus().length), '-', '-', '-');
}

main().catch((error) => {
  process.stderr.write(`flood_bench: ${error.stack || error}\n`);
  process.exit(1);
});
