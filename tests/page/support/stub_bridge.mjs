// A scriptable stand-in for the bridge object the shell injects at document start.
// It runs as an init script, before any page script, and exposes `window.__stub` so a test can
// see every call and subscription, settle each call, and emit events.

// Runs inside the page. `options.listen` is how subscriptions are answered:
// "accept" (resolve), "reject" (refuse with a message) or "throw" (throw synchronously).
export function install_stub_bridge(options) {
  const calls = [];
  const subscriptions = [];
  // Taken now, so a test may watch the page's own use of timers without seeing the stub's.
  const set_timeout = window.setTimeout.bind(window);
  const next_task = () => new Promise((resolve) => set_timeout(resolve, 0));

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      calls.push({
        name,
        // Recorded as given: undefined stays undefined, an object is copied as JSON.
        args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)),
        settled: false,
        resolve,
        reject,
      });
    });
  }

  function listen(name, handler) {
    if (options.listen === 'throw') throw new Error('listen refused');
    subscriptions.push({ name, handler });
    if (options.listen === 'reject') return Promise.reject('event listening is not permitted');
    return Promise.resolve(() => {});
  }

  function settle(index, how, value) {
    const call = calls[index];
    if (!call) throw new Error(`no call ${index}`);
    if (call.settled) throw new Error(`call ${index} settled twice`);
    call.settled = true;
    if (how === 'resolve') call.resolve(value);
    else call.reject(value);
    // Let the page's handlers run before the test looks.
    return next_task();
  }

  window.__stub = {
    calls: () => calls.map(({ name, args, settled }) => ({ name, args, settled })),
    subscriptions: () => subscriptions.map(({ name }) => name),
    resolve: (index, value) => settle(index, 'resolve', value),
    reject: (index, reason) => settle(index, 'reject', reason),
    emit: (name, payload) => {
      for (const s of subscriptions) if (s.name === name) s.handler({ event: name, id: 1, payload });
      return next_task();
    },
  };
  window.quarnBridge = Object.freeze({ invoke, listen });
}
