#pragma once
// The fake shell backend: the whole shell interface in memory, without a display, so the app's
// behaviour runs in tests as it runs in the product. It has a real event loop (on whichever
// thread calls run(), the "main thread"), a real BlockingPool, and it records what the app asks
// of it: events emitted, window requests, tray items and their texts, exit requests and whether
// the run-event handler held them. Page calls, tray clicks and window-close requests are driven
// from the test through the same paths a real shell uses.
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
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "fake/event_loop.hpp"
#include "fake/fake_notifier.hpp"
#include "fake/fake_tray.hpp"
#include "fake/fake_window.hpp"
#include "fake/recorder.hpp"
#include "shell/builder.hpp"

namespace quarn::shell::fake {

struct EmittedEvent {
  std::string name;
  Json payload;
};

struct ExitRequest {
  int status;
  bool held;
};

// What run() returns when the test stopped the loop without any exit request passing.
inline constexpr int stopped_without_exit = -1;

class FakeApp final : public App, public AppHandle {
 public:
  FakeApp(Handlers handlers, Context context);
  ~FakeApp() override;  // joins the task threads it started

  // App
  [[nodiscard]] AppHandle& handle() override { return *this; }
  [[nodiscard]] int run(RunEventHandler on_run_event) override;

  // AppHandle
  Result<void> emit(std::string_view event, const Json& payload) override;
  void request_exit(int status) override;
  [[nodiscard]] std::shared_ptr<Window> window(std::string_view label) override;
  [[nodiscard]] ManagedState& state() override { return state_; }
  [[nodiscard]] std::optional<std::filesystem::path> resource_dir() override;
  void spawn(std::function<void()> task) override;
  [[nodiscard]] BlockingPool& blocking_pool() override { return pool_; }

  // Set up before run().
  void set_resource_dir(std::optional<std::filesystem::path> folder);
  void set_tray_available(bool available);  // false: the backend cannot make a tray icon
  // Whether a tray host shows the icon. Before run(): what the icon's first presence report says,
  // queued on the loop once the icon is made (true unless set). While running: a host that comes
  // or goes, reported on the main thread as the real shell reports it.
  void set_tray_shown(bool shown);
  void fail_menu_item(std::string id);  // create_menu_item fails for this id
  void set_menu_fails(bool fails);      // create_menu fails
  void set_emit_fails(bool fails);      // emit fails and nothing reaches a page
  // true: the blocking pool cannot start a thread, as when the system has none to give. Any
  // thread, at any time.
  void set_threads_fail(bool fail) { threads_fail_ = fail; }

  // Driving the app as the platform and the page would. Each is carried out on the main thread.
  // A page call of `name` from the window `label`, admitted as the real bridge admits it.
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
  [[nodiscard]] const Recorder<EmittedEvent>& events() const { return events_; }
  [[nodiscard]] const Recorder<ExitRequest>& exit_requests() const { return exit_requests_; }
  [[nodiscard]] std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // Items in the order they were created.
  [[nodiscard]] std::vector<std::shared_ptr<FakeMenuItem>> menu_items() const;
  [[nodiscard]] std::shared_ptr<FakeMenuItem> menu_item(std::string_view id) const;
  [[nodiscard]] std::optional<TrayIconOptions> tray_icon() const;
  // The notifier the app asked for with create_notifier, or null.
  [[nodiscard]] std::shared_ptr<FakeNotifier> notifier() const;
  // For create_notifier: the fake's one notifier, replaced by each call.
  [[nodiscard]] std::shared_ptr<FakeNotifier> make_notifier(NoticeActionHandler on_action);
  [[nodiscard]] bool on_main_thread() const { return loop_->on_main_thread(); }

 private:
  // AppHandle
  [[nodiscard]] MainThreadQueue& main_thread_queue() override { return *loop_; }
  [[nodiscard]] Result<std::shared_ptr<MenuItem>> create_menu_item_impl(std::string id,
                                                                        std::string text,
                                                                        bool enabled) override;
  [[nodiscard]] Result<std::shared_ptr<Menu>> create_menu_impl(
      const std::vector<std::shared_ptr<MenuItem>>& items) override;
  [[nodiscard]] Result<void> create_tray_icon_impl(TrayIconOptions options) override;

  void create_windows();
  void report_tray_presence();

  Handlers handlers_;
  Context context_;
  std::shared_ptr<EventLoop> loop_ = EventLoop::create();
  ManagedState state_;
  std::atomic<bool> threads_fail_{false};
  // Idle workers end soon, so tests see the thread count fall back within a short deadline.
  BlockingPool pool_{std::chrono::milliseconds(100), [this](std::function<void()> work) {
                       return !threads_fail_ && start_detached_thread(std::move(work));
                     }};
  RunEventHandler on_run_event_;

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
  bool emit_fails_ = false;
  std::vector<std::thread> tasks_;

  std::optional<int> passed_exit_;  // main thread only
  std::promise<void> ready_promise_;
  std::shared_future<void> ready_ = ready_promise_.get_future().share();
  Recorder<EmittedEvent> events_;
  Recorder<ExitRequest> exit_requests_;
};

// The fake behind a built App.
[[nodiscard]] FakeApp& as_fake(App& app);

}  // namespace quarn::shell::fake
