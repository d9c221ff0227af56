/*
 * Decides whether a window may make a call and which kind it is, and reads boolean arguments.
 */
#include "shell/page_calls.hpp"

#include "base/result.hpp"
#include "shell/messages.hpp"

namespace quarn::shell {

// A window without an entry is refused everything. With one, a name without a colon, such as
// "save", passes as an application command without being looked up, while "event:emit" must be in
// the window's set.
Result<CallKind> admit_call(const Context& context, std::string_view window_label,
                            std::string_view name) {
  auto table = context.permitted_calls.find(std::string(window_label));
  if (table == context.permitted_calls.end()) {
    return std::unexpected(messages::command_not_allowed(name, window_label));
  }
  if (name.find(':') == std::string_view::npos) return CallKind::application;
  if (table->second.contains(std::string(name))) return CallKind::builtin;
  return std::unexpected(messages::command_not_allowed(name, window_label));
}

// Only a JSON true or false is accepted; 1 or "true" fails like a missing key.
Result<bool> bool_argument(const Json& args, std::string_view command, std::string_view key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_boolean()) return it->get<bool>();
  }
  return std::unexpected(messages::invalid_argument(command, key, "a boolean"));
}

}  // namespace quarn::shell
