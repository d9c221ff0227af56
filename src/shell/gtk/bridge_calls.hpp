#pragma once
// The native side of the page bridge: one message {name, args} from the page in a window
// becomes an Invocation that is checked against the window's permitted calls, then run as a
// built-in or handed to the command dispatcher. Every message is answered exactly once.
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/builtin_calls.hpp"
#include "shell/json.hpp"
#include "shell/main_thread_queue.hpp"

namespace quarn::shell::gtk {

struct PageCall {
  std::string name;
  Json args;  // an object; an absent or null argument object becomes {}
};

// Reads a message as the bridge script sends it. Any thread.
[[nodiscard]] Result<PageCall> parse_page_call(std::string_view json);

class BridgeCalls {
 public:
  // All four must outlive the bridge.
  BridgeCalls(BuiltinHost& host, AppHandle& app, const CommandDispatcher& dispatcher,
              std::shared_ptr<MainThreadQueue> loop);

  // Main thread.
  void answer(WebWindow& caller, JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  void route(WebWindow& caller, Invocation& call);

  BuiltinHost& host_;
  AppHandle& app_;
  const CommandDispatcher& dispatcher_;
  std::shared_ptr<MainThreadQueue> loop_;
};

}  // namespace quarn::shell::gtk
