/*
 * Collects the application's handlers through chained setters and hands them, with the context, to
 * a backend function that makes the App. Setting the same handler twice keeps the later one.
 */
#include "shell/builder.hpp"

#include "base/result.hpp"

namespace quarn::shell {

Builder& Builder::invoke_handler(CommandDispatcher dispatcher) {
  handlers_.dispatcher = std::move(dispatcher);
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  handlers_.setup = std::move(step);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  handlers_.window_events = std::move(handler);
  return *this;
}

// Needs an rvalue builder, because handlers_ is moved out and cannot serve a second build.
Result<std::unique_ptr<App>> Builder::build(Backend backend, Context context) && {
  return backend(std::move(handlers_), std::move(context));
}

}  // namespace quarn::shell
