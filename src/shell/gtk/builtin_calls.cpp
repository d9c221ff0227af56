/*
 * Answers the page calls that the shell handles itself, by looking the call's name up in a fixed
 * table of functions. Each function gets the host, the calling window and the call, and returns a
 * JSON value or an error, which run_builtin passes to the reply. Events go out through the host,
 * application facts come from its context, and window queries read the caller's own window.
 */
#include "shell/gtk/builtin_calls.hpp"

#include <functional>
#include <map>

#include "base/result.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::gtk {
namespace {

using Builtin = std::function<Result<Json>(BuiltinHost&, WebWindow&, const Invocation&)>;

// A missing key, a value of another type and an empty string all get the same error. The type test
// has to precede get_ref, which throws on a value that is not a string.
Result<std::string> string_argument(const Invocation& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(shell::messages::invalid_argument(call.name, key, "a non-empty string"));
  }
  return it->get<std::string>();
}

// A call without a payload sends null, the same as one that passes null itself.
Json payload_argument(const Invocation& call) {
  auto it = call.args.find("payload");
  return it == call.args.end() ? Json() : *it;
}

// Serves event:unlisten too: the id sent with it is not looked at, because the handlers are kept
// in the page.
Result<Json> listen(BuiltinHost&, WebWindow&, const Invocation& call) {
  // The page side records the handler; the shell only rules on the subscription.
  auto event = string_argument(call, "event");
  if (!event) return std::unexpected(event.error());
  return Json();
}

Result<Json> emit(BuiltinHost& host, WebWindow&, const Invocation& call) {
  auto event = string_argument(call, "event");
  if (!event) return std::unexpected(event.error());
  host.emit_to_pages(std::nullopt, *event, payload_argument(call));
  return Json();
}

// The target is checked first, so a call lacking both arguments is told about the target. Success
// does not tell the page whether a window of that label exists.
Result<Json> emit_to(BuiltinHost& host, WebWindow&, const Invocation& call) {
  auto target = string_argument(call, "target");
  if (!target) return std::unexpected(target.error());
  auto event = string_argument(call, "event");
  if (!event) return std::unexpected(event.error());
  host.emit_to_pages(*target, *event, payload_argument(call));
  return Json();
}

// Built on the first call and shared afterwards. std::less<> allows a lookup by string view
// without making a string.
const std::map<std::string, Builtin, std::less<>>& builtins() {
  static const std::map<std::string, Builtin, std::less<>> table{
      {"event:listen", listen},
      {"event:unlisten", listen},
      {"event:emit", emit},
      {"event:emit_to", emit_to},
      {"app:name",
       [](BuiltinHost& host, WebWindow&, const Invocation&) -> Result<Json> {
         return Json(host.context().product_name);
       }},
      {"app:version",
       [](BuiltinHost& host, WebWindow&, const Invocation&) -> Result<Json> {
         return Json(host.context().version.to_string());
       }},
      {"app:identifier",
       [](BuiltinHost& host, WebWindow&, const Invocation&) -> Result<Json> {
         return Json(host.context().identifier);
       }},
      {"window:title",
       [](BuiltinHost&, WebWindow& window, const Invocation&) -> Result<Json> {
         return Json(window.title());
       }},
      {"window:inner_size",
       [](BuiltinHost&, WebWindow& window, const Invocation&) -> Result<Json> {
         auto [width, height] = window.inner_size();
         return Json{{"width", width}, {"height", height}};
       }},
      {"window:is_visible",
       [](BuiltinHost&, WebWindow& window, const Invocation&) -> Result<Json> {
         return Json(window.is_visible());
       }},
      {"window:is_focused",
       [](BuiltinHost&, WebWindow& window, const Invocation&) -> Result<Json> {
         return Json(window.is_focused());
       }},
  };
  return table;
}

}  // namespace

// True means that the call was answered, not that it succeeded: an error from the built-in also
// goes through complete. An unknown name returns before the reply is used, so the caller can still
// answer it.
bool run_builtin(BuiltinHost& host, WebWindow& caller, const Invocation& call) {
  auto it = builtins().find(call.name);
  if (it == builtins().end()) return false;
  call.reply.complete(it->second(host, caller, call));
  return true;
}

}  // namespace quarn::shell::gtk
