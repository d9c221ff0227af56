#pragma once
// The fake shell backend: the platform's part of the shell in memory, without a display, on the
// same shared core as the GTK backend (shell/core/app_core.hpp: start-up order, page-call route,
// events, exit), so the app's behaviour runs in tests as it runs in the product. It has a real
// event loop (on whichever thread calls run(), the "main thread"), a real BlockingPool, and it
// records what the app asks of it: events delivered, window requests, tray items and their
// texts, exit requests and whether the run-event handler held them. Page calls, tray clicks and
// window-close requests are driven from the test through the same paths a real shell uses.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "fake/event_loop.hpp"
#include "fake/fake_notifier.hpp"
#include "fake/fake_tray.hpp"
#include "fake/fake_window.hpp"
#include "fake/recorder.hpp"
#include "shell/builder.hpp"
#include "shell/core/app_core.hpp"

namespace quarn::shell::fake {

struct EmittedEvent {
  std::string name;
  Json payload;
  std::optional<std::string> target;  // a page's event:emit_to; nothing: every page
};

struct ExitRequest {
  int status;
  bool held;
};

// What run() returns when the test stopped the loop without any exit request passing.
inline constexpr int stopped_without_exit = -1;

class FakeApp final : public AppCore {
 public:
  FakeApp(Handlers handlers, Context context);

  // As the shell's run, and records each exit request and whether the handler held it.
  [[nodiscard]] int run(RunEventHandler on_run_event) override;

  [[nodiscard]] std::optional<std::filesystem::path> resource_dir() override;

  // Set up before run().
  void set_resource_dir(std::optional<std::filesystem::path> folder);
  void set_tray_available(bool available);  // false: the backend cannot make a tray icon
  // Whether a tray host shows the icon. Before run(): what the icon's first presence report says,
  // queued on the loop once the icon is made (true unless set). While running: a host that comes
  // or goes, reported on the main thread as the real shell reports it.
  void set_tray_shown(bool shown);
  void fail_menu_item(std::string id);  // create_menu_item fails for this id
  void set_menu_fails(bool fails);      // create_menu fails
  // true: the blocking pool cannot start a thread, as when the system has none to give. Any
  // thread, at any time.
  void set_threads_fail(bool fail) { *threads_fail_ = fail; }

  // Driving the app as the platform and the page would. Each is carried out on the main thread.
  // A page call of `name` from the window `label`: the bridge's message {name, args} goes the
  // shell's page-call route, as the real bridge's does.
  [[nodiscard]] std::future<Result<Json>> invoke(std::string label, std::string name, Json args);
  // A click on a tray menu item; true when the menu handler was called (an item that is
  // disabled, unknown, or a tray that was never created gets no call).
  [[nodiscard]] std::future<bool> click_menu_item(std::string id);
  // The close control of a window; true when the window-event handler refused the close.
  [[nodiscard]] std::future<bool> request_close(std::string label);
  // Ends the loop without an exit request; run() returns stopped_without_exit.
  void stop();

  // What the app did.
  [[nodiscard]] bool wait_until_ready(std::chrono::milliseconds limit) const;
  // Events as they reached the pages, on the main thread.
  [[nodiscard]] const Recorder<EmittedEvent>& events() const { return events_; }
  [[nodiscard]] const Recorder<ExitRequest>& exit_requests() const { return exit_requests_; }
  [[nodiscard]] std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // Items in the order they were created.
  [[nodiscard]] std::vector<std::shared_ptr<FakeMenuItem>> menu_items() const;
  [[nodiscard]] std::shared_ptr<FakeMenuItem> menu_item(std::string_view id) const;
  [[nodiscard]] std::optional<TrayIconOptions> tray_icon() const;
  // The latest notifier the app made with create_notifier, or null.
  [[nodiscard]] std::shared_ptr<FakeNotifier> notifier() const;
  [[nodiscard]] bool on_main_thread() const { return queue()->on_main_thread(); }

 private:
  FakeApp(Handlers handlers, Context context, std::shared_ptr<std::atomic<bool>> threads_fail);

  // AppCore
  void run_loop_impl() override;
  void end_loop_impl() override;
  [[nodiscard]] Result<void> create_windows_impl() override;
  [[nodiscard]] std::shared_ptr<Window> window_impl(std::string_view label) override;
  [[nodiscard]] std::optional<WindowFacts> window_facts_impl(std::string_view label) override;
  void deliver_event_impl(const std::optional<std::string>& label, std::string_view event,
                          const Json& payload) override;
  void tear_down_impl() override {}
  // AppHandle
  [[nodiscard]] Result<std::shared_ptr<MenuItem>> create_menu_item_impl(std::string id,
                                                                        std::string text,
                                                                        bool enabled) override;
  [[nodiscard]] Result<std::shared_ptr<Menu>> create_menu_impl(
      const std::vector<std::shared_ptr<MenuItem>>& items) override;
  [[nodiscard]] Result<void> create_tray_icon_impl(TrayIconOptions options) override;
  [[nodiscard]] std::shared_ptr<Notifier> create_notifier_impl(
      NoticeActionHandler on_action) override;

  void report_tray_presence();

  std::shared_ptr<EventLoop> loop_;
  std::shared_ptr<std::atomic<bool>> threads_fail_;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<std::shared_ptr<FakeMenuItem>> items_;
  std::optional<TrayIconOptions> tray_;
  std::shared_ptr<FakeNotifier> notifier_;
  std::optional<std::filesystem::path> resource_dir_;
  bool tray_available_ = true;
  bool tray_shown_ = true;
  std::optional<bool> reported_tray_shown_;
  std::set<std::string, std::less<>> failing_items_;
  bool menu_fails_ = false;

  std::promise<void> ready_promise_;
  std::shared_future<void> ready_ = ready_promise_.get_future().share();
  Recorder<EmittedEvent> events_;
  Recorder<ExitRequest> exit_requests_;
};

// The fake as a backend for shell::Builder::build.
[[nodiscard]] Result<std::unique_ptr<App>> fake_backend(Handlers handlers, Context context);

// The fake behind a built App.
[[nodiscard]] FakeApp& as_fake(App& app);

}  // namespace quarn::shell::fake
