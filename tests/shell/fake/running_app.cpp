/*
 * Runs a FakeApp on a thread of its own and passes the status of run() to the test through a
 * promise. Configuration happens before the thread starts. The destructor joins the thread, so
 * whatever the handlers capture must be declared before the RunningApp and so outlive it.
 */
#include "fake/running_app.hpp"

namespace quarn::shell::fake {

RunningApp::RunningApp(Handlers handlers, Context context, RunEventHandler on_run_event,
                       const std::function<void(FakeApp&)>& configure)
    : app_(std::make_unique<FakeApp>(std::move(handlers), std::move(context))) {
  if (configure) configure(*app_);
  main_ = std::thread([this, on_run_event = std::move(on_run_event)]() mutable {
    ended_.set_value(app_->run(std::move(on_run_event)));
  });
}

RunningApp::~RunningApp() {
  // Needed before the join, which would otherwise wait for a loop that nothing ends.
  app_->stop();
  main_.join();
}

std::optional<int> RunningApp::wait_for_end(std::chrono::milliseconds limit) {
  // A timeout consumes nothing, and the shared future can be read repeatedly, so a test may call
  // this again.
  if (status_.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return status_.get();
}

Context context_with_main_window() {
  Context context;
  context.product_name = "Quarn Control";
  context.windows.push_back(WindowConfig{.label = "main",
                                         .url = "index.html",
                                         .title = "Quarn — F+S support access",
                                         .width = 440,
                                         .height = 450,
                                         .create = true,
                                         .resizable = false,
                                         .visible = true,
                                         .focus = true});
  context.permitted_calls["main"] = {};
  return context;
}

}  // namespace quarn::shell::fake
