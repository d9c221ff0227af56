#pragma once
// Runs a real GTK application in the test: the main loop on the test's own thread, and a driver
// on a second thread that acts like the rest of the program would (emits, requests, waits for
// what the page reports). Pages report with the bridge command "report" {key, value}.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/builder.hpp"
#include "shell/gtk/public/gtk_backend.hpp"

namespace quarn::gui_test {

using shell::Json;
using namespace std::chrono_literals;

// Values reported from any thread, awaited from another.
class Reports {
 public:
  void put(const std::string& key, Json value);
  // The value once it is there, or nothing after `limit`.
  [[nodiscard]] std::optional<Json> wait(const std::string& key,
                                         std::chrono::milliseconds limit = 60s);
  [[nodiscard]] std::optional<Json> get(const std::string& key) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Json> values_;
};

using Command = std::function<void(shell::AppHandle&, shell::Invocation&)>;

struct SessionOptions {
  std::map<std::string, Command> commands;  // besides "report"
  shell::SetupStep setup;
  shell::WindowEventHandler window_events;
};

class Session {
 public:
  // The application on `backend`: the GTK one, or the fake where a test runs on both.
  explicit Session(shell::Context context, SessionOptions options = {},
                   shell::Backend backend = shell::gtk_backend);

  [[nodiscard]] shell::App& app() { return *app_; }
  [[nodiscard]] Reports& reports() { return *reports_; }

  // Runs the loop until it ends; `driver` runs meanwhile on its own thread. When the driver
  // returns, the application is asked to end with `driver_done` (the test's run-event handler
  // does not see that request, so nothing holds it). Returns the status `run` returned.
  int run(std::function<void(shell::AppHandle&)> driver, shell::RunEventHandler on_run_event = {});

  static constexpr int driver_done = 250;

 private:
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::unique_ptr<shell::App> app_;
};

// Runs `work` on the main thread and returns its result (nothing when the loop did not run it).
template <class Work>
auto on_main(shell::AppHandle& app, Work work) -> std::optional<decltype(work())> {
  std::optional<decltype(work())> result;
  app.run_and_wait([&] { result.emplace(work()); });
  return result;
}

// Main thread: the toplevel with this title, or null.
[[nodiscard]] GtkWindow* find_toplevel(const std::string& title);
// Main thread: the X window id of a realized toplevel, or 0.
[[nodiscard]] unsigned long x_window_of(GtkWindow* window);

// Polls `condition` (on the driver's thread) until it holds or `limit` passes.
[[nodiscard]] bool eventually(const std::function<bool()>& condition,
                              std::chrono::milliseconds limit = 20s);

}  // namespace quarn::gui_test
