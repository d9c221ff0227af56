#pragma once
// Assembling and running the application. Main thread only.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/context.hpp"
#include "shell/events.hpp"
#include "shell/invocation.hpp"

namespace quarn::shell {

// Called on the main thread for every admitted page call. Returns true when it took the call (it
// then owns `call.reply`); false makes the shell reject the call with "Command <name> not found".
using CommandDispatcher = std::function<bool(AppHandle&, Invocation& call)>;
using SetupStep = std::function<Result<void>(AppHandle&)>;
using WindowEventHandler = std::function<void(AppHandle&, Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent&)>;

struct Handlers {
  CommandDispatcher dispatcher;
  SetupStep setup;
  WindowEventHandler window_events;
};

class App {
 public:
  virtual ~App() = default;
  [[nodiscard]] virtual AppHandle& handle() = 0;
  // Runs the event loop on the calling (main) thread until an exit request passes the run-event
  // handler, and returns that request's status. When the loop's ready step fails (a window cannot
  // be created, the setup step fails) it writes the failure's line to standard error and returns
  // 101.
  [[nodiscard]] virtual int run(RunEventHandler on_run_event) = 0;
};

// Makes the application on one backend: shell::gtk_backend (shell/gtk/public/gtk_backend.hpp)
// for the product, the fake's in tests. The program names the one it runs.
using Backend = Result<std::unique_ptr<App>> (*)(Handlers handlers, Context context);

class Builder {
 public:
  Builder& invoke_handler(CommandDispatcher dispatcher);
  Builder& setup(SetupStep step);
  Builder& on_window_event(WindowEventHandler handler);
  // Builds the application on `backend`.
  [[nodiscard]] Result<std::unique_ptr<App>> build(Backend backend, Context context) &&;

 private:
  Handlers handlers_;
};

}  // namespace quarn::shell
