/*
 * Holds the script that gives a page its bridge and builds the scripts that bring events to it.
 * Calls leave the page through invoke, which listen also uses to ask for a subscription. Events
 * come back through __dispatch, which looks up the event's handlers in the listeners map. It walks
 * a copy of them, so a handler may unlisten while it runs, and an error thrown by one is raised
 * later from a timer, so the others still get the event.
 */
#include "shell/gtk/bridge_script.hpp"

namespace quarn::shell::gtk {

namespace {

// Runs under the page's policy: no eval, no new Function, no network. A call goes to the native
// side as {name, args} on the reply channel; a refusal comes back as an Error and is turned into
// its plain text, so the page sees the refusal's message itself.
constexpr const char* script = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quarnBridge;
  if (!channel || Object.prototype.hasOwnProperty.call(window, 'quarnBridge')) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  let next_id = 1;

  const reason_text = (reason) =>
    reason !== null && typeof reason === 'object' && typeof reason.message === 'string'
      ? reason.message
      : String(reason);

  function invoke(name, args) {
    let reply;
    try {
      reply = post({ name, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(reason_text(error));
    }
    return Promise.resolve(reply).then(undefined, (reason) => {
      throw reason_text(reason);
    });
  }

  // A handler is recorded at once, so no event that arrives while the native side is still
  // admitting the subscription is lost; it is held until the subscription is granted and dropped
  // if it is refused.
  function listen(event, handler) {
    const id = next_id++;
    const entry = { handler, granted: false, held: [] };
    let named = listeners.get(event);
    if (!named) {
      named = new Map();
      listeners.set(event, named);
    }
    named.set(id, entry);
    return invoke('event:listen', { event }).then(
      () => {
        entry.granted = true;
        const held = entry.held;
        entry.held = [];
        for (const payload of held) deliver(entry, event, id, payload);
        return () => {
          named.delete(id);
          return invoke('event:unlisten', { event, id });
        };
      },
      (reason) => {
        named.delete(id);
        throw reason;
      },
    );
  }

  function deliver(entry, event, id, payload) {
    try {
      entry.handler({ event, id, payload });
    } catch (error) {
      setTimeout(() => {
        throw error;
      }, 0);
    }
  }

  function dispatch(event, payload) {
    const named = listeners.get(event);
    if (!named) return;
    for (const [id, entry] of Array.from(named)) {
      if (entry.granted) deliver(entry, event, id, payload);
      else entry.held.push(payload);
    }
  }

  const bridge = { invoke, listen };
  Object.defineProperty(bridge, '__dispatch', { value: dispatch });
  Object.defineProperty(window, 'quarnBridge', { value: Object.freeze(bridge), enumerable: true });
})();
)js";

}  // namespace

// The script defines nothing where the message channel is absent, so the channel has to be
// registered before the page loads. Where the global exists already it leaves that one, and its
// listeners, in place.
const char* bridge_script() { return script; }

std::string event_delivery_script(std::string_view event, const Json& payload) {
  // An indent of -1 keeps the text on one line, and the replace handler puts U+FFFD for invalid
  // UTF-8 where dump would otherwise throw.
  auto ascii = [](const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
  };
  // Event "saved" with payload {"n":1} ends in __dispatch("saved", {"n":1}); and a quote inside
  // the name stays escaped within its literal. The leading test makes this do nothing on a page
  // without the bridge.
  return "window.quarnBridge && window.quarnBridge.__dispatch(" + ascii(Json(std::string(event))) +
         ", " + ascii(payload) + ");";
}

}  // namespace quarn::shell::gtk
