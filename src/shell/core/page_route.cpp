/*
 * Takes a page's message from text to reply. answer parses it and makes the Reply, then route
 * admits the call and runs a built-in or the application's dispatcher. Refusals found on the way
 * and exceptions thrown by route end as a rejection of that same reply.
 */
#include "shell/core/page_route.hpp"

#include "base/result.hpp"
#include "shell/core/builtin_calls.hpp"
#include "shell/messages.hpp"
#include "shell/page_calls.hpp"

namespace quarn::shell {

Result<PageCall> parse_page_call(std::string_view json) {
  // Exceptions are turned off here, so bad JSON comes back as a discarded value.
  Json message = Json::parse(json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return fail(messages::malformed_call);
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return fail(messages::malformed_call);
  PageCall call{name->get<std::string>(), Json::object()};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    // The name is known by now, so this refusal can name the command: args of [1] fails, while
    // null or no args leaves {}.
    if (!args->is_object()) return std::unexpected(messages::arguments_not_object(call.name));
    call.args = std::move(*args);
  }
  return call;
}

PageRoute::PageRoute(const Context& context, const CommandDispatcher& dispatcher, AppHandle& app,
                     PageHost& host)
    : context_(context), dispatcher_(dispatcher), app_(app), host_(host) {}

void PageRoute::answer(std::string_view label, std::string_view json, const MakeReply& make_reply) {
  auto parsed = parse_page_call(json);
  std::string name = parsed ? parsed->name : std::string();
  // The reply is made before the parse result is checked, so a malformed message is still
  // answered, under an empty name.
  Invocation call{std::string(label), name, Json::object(), make_reply(name)};
  if (!parsed) {
    call.reply.reject(parsed.error());
    return;
  }
  call.args = std::move(parsed->args);
  // The one catch of the route: whatever throws, the page hears one text.
  try {
    route(call);
  } catch (...) {
    call.reply.reject(messages::command_failed(call.name));
  }
}

// The kind picks one side only: a built-in name that run_builtin does not know is never offered to
// the dispatcher. An empty dispatcher likewise ends in "not found".
void PageRoute::route(Invocation& call) {
  auto kind = admit_call(context_, call.window_label, call.name);
  if (!kind) {
    call.reply.reject(kind.error());
    return;
  }
  bool handled = false;
  if (*kind == CallKind::builtin) {
    handled = run_builtin(context_, host_, call);
  } else if (dispatcher_) {
    // A dispatcher that takes the call owns its reply from here on.
    handled = dispatcher_(app_, call);
  }
  if (!handled) call.reply.reject(messages::command_not_found(call.name));
}

}  // namespace quarn::shell
