'use strict';
// The simulated access state and the status record that reports it.
//
// Phases: "paused" (access off; the state at start), "ready" (allowed), "active" (allowed while
// the `session` switch says support is active), "stopping" (a pause came while access was allowed
// and `operations` tracked operations were running; they take `stopSeconds` to stop, then the
// phase is "paused", or at once while the `stopNow` switch is on). Time is read from an injected
// clock so the phases can be tested exactly.

class AccessState {
  /** @param {() => number} clock milliseconds, monotonic enough for a development agent */
  constructor(clock = () => performance.now()) {
    this.clock = clock;
    this.enabled = false;
    this.stopping = null; // {until: ms, operations: n} while tracked operations wind down
  }

  allow() {
    this.enabled = true;
    this.stopping = null; // allowing again keeps the operations running
  }

  /** @param {{operations: number, stopSeconds: number}} switches in force when the pause came */
  pause(switches) {
    const was_allowed = this.enabled;
    this.enabled = false;
    if (!was_allowed || this.stopping !== null) return;
    if (switches.operations > 0 && switches.stopSeconds > 0) {
      this.stopping = { until: this.clock() + switches.stopSeconds * 1000, operations: switches.operations };
    }
  }

  /** Forgets any operations still stopping: the agent is going away. */
  pause_now() {
    this.enabled = false;
    this.stopping = null;
  }

  phase(switches) {
    if (this.enabled) return switches.session ? 'active' : 'ready';
    if (this.stopping !== null && !switches.stopNow && this.clock() < this.stopping.until) return 'stopping';
    this.stopping = null;
    return 'paused';
  }

  /** The status record: nodeId, phase, enabled, enrolled, activeOperations, and fault if set. */
  record(nodeId, switches) {
    const phase = this.phase(switches);
    const record = {
      nodeId,
      phase,
      enabled: this.enabled,
      enrolled: switches.enrolled,
      activeOperations: phase === 'stopping' ? this.stopping.operations : 0,
    };
    if (switches.fault !== '') record.fault = switches.fault;
    return record;
  }
}

module.exports = { AccessState };
