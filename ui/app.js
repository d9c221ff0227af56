// The control page: shows what the agent last reported and offers pause, allow and quit.
// It keeps no state of its own beyond the texts it shows and whether "allow" is enabled,
// and it reaches the native side only through the bridge the shell injects.
(function () {
  "use strict";

  const bridge = window.quarnBridge;
  if (!bridge) {
    // Without the bridge nothing can be verified: stay in the checking state.
    return;
  }
  const invoke_op = bridge.invoke;
  const listen_op = bridge.listen;
  const invoke = (name, args) => invoke_op.call(bridge, name, args);
  const listen = (name, handler) => listen_op.call(bridge, name, handler);

  const phase = document.getElementById("phase");
  const detail = document.getElementById("detail");
  const error = document.getElementById("error");
  const pause = document.getElementById("pause");
  const resume = document.getElementById("resume");
  const quit = document.getElementById("quit");

  const headlines = new Map([
    ["paused", "F+S access is off"],
    ["stopping", "Stopping Quarn operations\u2026"],
    ["ready", "F+S access is allowed"],
    ["active", "F+S support is active"],
  ]);
  const unverified = "Access state unverified";

  // The same status arrives every couple of seconds: leave unchanged texts alone, so the page is
  // not laid out and painted again for nothing.
  function show(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  // The count only when the agent sent one, as a number or as the digits of one ("3"): a
  // missing or other count would otherwise show as "undefined", "null", "NaN" or "[object Object]".
  function stopping_detail(count) {
    const tail = "still stopping. Completed changes are not undone.";
    const numeric = typeof count === "number" && Number.isFinite(count);
    if (numeric || (typeof count === "string" && /^[0-9]+$/.test(count))) {
      return String(count) + " tracked operation(s) " + tail;
    }
    return "Tracked operation(s) " + tail;
  }

  function fail(message) {
    show(phase, unverified);
    show(detail, "Cannot verify the local agent. An old status is not proof that access is off.");
    show(error, String(message));
    resume.disabled = true;
  }

  function render(record) {
    if (record.fault) {
      fail(record.fault);
      return;
    }
    const stopping = record.phase === "stopping";
    show(phase, headlines.get(record.phase) ?? unverified);
    if (stopping) {
      show(detail, stopping_detail(record.activeOperations));
    } else if (record.enrolled) {
      show(detail, "Only authorized F+S operators may use Quarn on this computer.");
    } else {
      show(detail, "Development build: this computer is not enrolled and no remote connection is configured.");
    }
    show(error, "");
    resume.disabled = Boolean(record.enabled) || stopping;
  }

  function change(enabled) {
    invoke("set_access", { enabled }).then(render, fail);
  }

  // A refused subscription is not reported: the page then follows command results only.
  function subscribe(name, handler) {
    try {
      Promise.resolve(listen(name, (event) => handler(event.payload))).catch(() => {});
    } catch {
      // Same as a refused subscription.
    }
  }

  pause.addEventListener("click", () => change(false));
  resume.addEventListener("click", () => change(true));
  quit.addEventListener("click", () => {
    invoke("pause_and_quit").catch(fail);
  });

  subscribe("quarn-status", render);
  subscribe("quarn-error", fail);

  invoke("get_status").then(render, fail);
})();
