#pragma once
// An application of the fake shell whose event loop runs on a thread of its own, standing in for
// the process's main thread, so the test's thread can act as any other thread does.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "fake/fake_app.hpp"

namespace quarn::shell::fake {

class RunningApp {
 public:
  // `configure` runs before the loop starts (options such as set_tray_available).
  RunningApp(Handlers handlers, Context context, RunEventHandler on_run_event,
             const std::function<void(FakeApp&)>& configure = {});
  // Stops the loop if it still runs, then joins it.
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  [[nodiscard]] FakeApp& fake() { return *app_; }
  // run()'s status once it returned within `limit`.
  [[nodiscard]] std::optional<int> wait_for_end(std::chrono::milliseconds limit);

 private:
  std::unique_ptr<FakeApp> app_;
  std::promise<int> ended_;
  std::shared_future<int> status_ = ended_.get_future().share();
  std::thread main_;
};

// A context with the control window `main` (created at start-up, visible) whose page may call the
// application's own commands.
[[nodiscard]] Context context_with_main_window();

}  // namespace quarn::shell::fake
