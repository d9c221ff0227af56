#include "shell/gtk/bridge_calls.hpp"

#include "base/result.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/gtk/script_reply.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/messages.hpp"
#include "shell/page_calls.hpp"

namespace quarn::shell::gtk {

Result<PageCall> parse_page_call(std::string_view json) {
  Json message = Json::parse(json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return fail(messages::malformed_call);
  }
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) {
    return fail(messages::malformed_call);
  }
  PageCall call{name->get<std::string>(), Json::object()};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected(messages::arguments_not_object(call.name));
    call.args = std::move(*args);
  }
  return call;
}

BridgeCalls::BridgeCalls(BuiltinHost& host, AppHandle& app, const CommandDispatcher& dispatcher,
                         std::shared_ptr<MainThreadQueue> loop)
    : host_(host), app_(app), dispatcher_(dispatcher), loop_(std::move(loop)) {}

void BridgeCalls::answer(WebWindow& caller, JSCValue* message, WebKitScriptMessageReply* reply) {
  CharPtr json(jsc_value_to_json(message, 0));
  auto parsed = parse_page_call(json ? std::string_view(json.get()) : std::string_view());
  std::string name = parsed ? parsed->name : std::string();
  Invocation call{caller.label(), name, Json::object(),
                  make_script_reply(loop_, reply, jsc_value_get_context(message), name)};
  if (!parsed) {
    call.reply.reject(parsed.error());
    return;
  }
  call.args = std::move(parsed->args);
  try {
    route(caller, call);
  } catch (...) {
    call.reply.reject(messages::command_failed(call.name));
  }
}

void BridgeCalls::route(WebWindow& caller, Invocation& call) {
  auto kind = admit_call(host_.context(), call.window_label, call.name);
  if (!kind) {
    call.reply.reject(kind.error());
    return;
  }
  bool handled = false;
  if (*kind == CallKind::builtin) {
    handled = run_builtin(host_, caller, call);
  } else if (dispatcher_) {
    // A dispatcher that takes the call owns its reply from here on.
    handled = dispatcher_(app_, call);
  }
  if (!handled) call.reply.reject(shell::messages::command_not_found(call.name));
}

}  // namespace quarn::shell::gtk
