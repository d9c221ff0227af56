/*
 * Answers page calls to the shell's own commands by looking the name up in one fixed table of
 * functions. run_builtin bundles the context, the host and the invocation into a Call, runs the
 * entry found and completes the reply with its result, be it a value or an error. Entries either
 * validate arguments and pass events to the host, read the context, or read fresh facts about the
 * calling window.
 */
#include "shell/core/builtin_calls.hpp"

#include <functional>
#include <map>

#include "base/result.hpp"
#include "shell/messages.hpp"

namespace quarn::shell {
namespace {

// Holds references only, so it must not outlive the run_builtin call that makes it.
struct Call {
  const Context& context;
  PageHost& host;
  const Invocation& invocation;
};

using Builtin = std::function<Result<Json>(const Call&)>;

// Absent, non-string and empty values all fail with the same text, which names the command and the
// key. The type is tested before get_ref, which throws on a mismatch.
Result<std::string> string_argument(const Invocation& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(messages::invalid_argument(call.name, key, "a non-empty string"));
  }
  return it->get<std::string>();
}

// The payload is optional and may have any JSON type; when absent it becomes null, so an event is
// still delivered.
Json payload_argument(const Invocation& call) {
  auto it = call.args.find("payload");
  return it == call.args.end() ? Json() : *it;
}

Result<Json> listen(const Call& call) {
  // The page side records the handler; the shell only rules on the subscription.
  auto event = string_argument(call.invocation, "event");
  if (!event) return std::unexpected(event.error());
  return Json();
}

Result<Json> emit(const Call& call) {
  auto event = string_argument(call.invocation, "event");
  if (!event) return std::unexpected(event.error());
  // No label means every page, the calling one included; emit_to passes a label instead.
  call.host.deliver_event(std::nullopt, *event, payload_argument(call.invocation));
  return Json();
}

Result<Json> emit_to(const Call& call) {
  // Target is checked before event, so a call lacking both is refused for its target.
  auto target = string_argument(call.invocation, "target");
  if (!target) return std::unexpected(target.error());
  auto event = string_argument(call.invocation, "event");
  if (!event) return std::unexpected(event.error());
  call.host.deliver_event(*target, *event, payload_argument(call.invocation));
  return Json();
}

// A query about the calling window, which is gone only when it closed meanwhile.
Builtin about_window(std::function<Json(const WindowFacts&)> read) {
  // The reader is moved into the returned function because the table keeps that function long
  // after about_window has returned.
  return [read = std::move(read)](const Call& call) -> Result<Json> {
    auto facts = call.host.window_facts(call.invocation.window_label);
    if (!facts) return std::unexpected(messages::window_gone(call.invocation.window_label));
    return read(*facts);
  };
}

const std::map<std::string, Builtin, std::less<>>& builtins() {
  // Built on first use and then shared, so the iterator and end() in run_builtin belong to the
  // same map.
  static const std::map<std::string, Builtin, std::less<>> table{
      {"event:listen", listen},
      {"event:unlisten", listen},
      {"event:emit", emit},
      {"event:emit_to", emit_to},
      {"app:name",
       [](const Call& call) -> Result<Json> { return Json(call.context.product_name); }},
      {"app:version",
       [](const Call& call) -> Result<Json> { return Json(call.context.version.to_string()); }},
      {"app:identifier",
       [](const Call& call) -> Result<Json> { return Json(call.context.identifier); }},
      {"window:title", about_window([](const WindowFacts& facts) { return Json(facts.title); })},
      {"window:inner_size", about_window([](const WindowFacts& facts) {
         // Pairs that start with a string make a JSON object: 800 by 600 gives {"width": 800,
         // "height": 600}.
         return Json{{"width", facts.width}, {"height", facts.height}};
       })},
      {"window:is_visible",
       about_window([](const WindowFacts& facts) { return Json(facts.visible); })},
      {"window:is_focused",
       about_window([](const WindowFacts& facts) { return Json(facts.focused); })},
  };
  return table;
}

}  // namespace

bool run_builtin(const Context& context, PageHost& host, const Invocation& call) {
  auto it = builtins().find(call.name);
  if (it == builtins().end()) return false;
  call.reply.complete(it->second(Call{context, host, call}));
  return true;
}

}  // namespace quarn::shell
