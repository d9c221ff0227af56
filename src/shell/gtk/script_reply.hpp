#pragma once
// The reply to one page call. Completing the Reply (any thread, once) settles the page's promise
// on the main thread: a value as its JSON, a refusal as an error whose message is the text. A
// Reply dropped without completing refuses the call (shell/invocation.hpp).
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/invocation.hpp"
#include "shell/main_thread_queue.hpp"

namespace quarn::shell::gtk {

// Main thread. Takes its own references to `reply` and `context`.
[[nodiscard]] Reply make_script_reply(std::shared_ptr<MainThreadQueue> queue,
                                      WebKitScriptMessageReply* reply, JSCContext* context,
                                      std::string command);

}  // namespace quarn::shell::gtk
