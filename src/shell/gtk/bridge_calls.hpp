#pragma once
// The GTK end of the page bridge: one script message from the page in a window, as JSON text,
// goes the shell's page-call route (shell/core/page_route.hpp), answered through a script reply
// that settles the page's promise. Main thread.
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/core/page_route.hpp"
#include "shell/main_thread_queue.hpp"

namespace quarn::shell::gtk {

class WebWindow;

class BridgeCalls {
 public:
  // `route` must outlive the bridge.
  BridgeCalls(PageRoute& route, std::shared_ptr<MainThreadQueue> queue);

  void answer(WebWindow& caller, JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  PageRoute& route_;
  std::shared_ptr<MainThreadQueue> queue_;
};

}  // namespace quarn::shell::gtk
