#pragma once
// What every backend's application shares, written once: the start-up order, the page-call
// route, event delivery, exit requests through the run-event handler, window events and look-ups.
// A backend (gtk/, the fake in tests/) derives from AppCore and supplies only the platform's part
// in the `*_impl` hooks: its loop, its windows, delivering a script to a page.
//
// Start-up: `run` holds the main-thread queue and hands the thread to the backend's loop
// (`run_loop_impl`). Once the platform can show windows the backend calls `start_up` on the main
// thread: the windows, then the setup step, then the ready run event; only then does work handed
// over meanwhile run. The loop ends when an exit request passes the run-event handler, when the
// start-up fails (one line on standard error, status 101), or when the backend ends it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/blocking_pool.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"
#include "shell/core/page_route.hpp"
#include "shell/core/shared_handle.hpp"
#include "shell/events.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/managed_state.hpp"

namespace quarn::shell {

class AppCore : public App, public AppHandle, private PageHost {
 public:
  ~AppCore() override;
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // App
  [[nodiscard]] AppHandle& handle() final { return *this; }
  [[nodiscard]] int run(RunEventHandler on_run_event) override;

  // AppHandle
  Result<void> emit(std::string_view event, const Json& payload) final;
  void request_exit(int status) final;
  [[nodiscard]] std::shared_ptr<Window> window(std::string_view label) final;
  [[nodiscard]] ManagedState& state() final { return *state_; }
  [[nodiscard]] BlockingPool& blocking_pool() final { return *pool_; }
  bool run_here_or_enqueue(std::function<void()> work) final;
  bool run_and_wait(std::function<void()> work) final;
  // Main thread only: elsewhere these fail with the same text on every backend.
  [[nodiscard]] Result<std::shared_ptr<Notifier>> create_notifier(
      NoticeActionHandler on_action) final;
  [[nodiscard]] Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string text,
                                                                   bool enabled) final;
  [[nodiscard]] Result<std::shared_ptr<Menu>> create_menu(
      const std::vector<std::shared_ptr<MenuItem>>& items) final;
  [[nodiscard]] Result<void> create_tray_icon(TrayIconOptions options) final;
  [[nodiscard]] std::shared_ptr<AppHandle> share() final { return shared_; }

  // The queue to the main thread, which outlives the application in what it handed out.
  [[nodiscard]] const std::shared_ptr<MainThreadQueue>& queue() const { return queue_; }

 protected:
  // `queue` is the backend's queue to the main thread; `pool` runs the blocking jobs.
  AppCore(Handlers handlers, Context context, std::shared_ptr<MainThreadQueue> queue,
          std::unique_ptr<BlockingPool> pool);

  [[nodiscard]] const Context& context() const { return context_; }
  [[nodiscard]] PageRoute& page_route() { return route_; }
  // run()'s status once an exit request passed or the start-up failed; nothing otherwise.
  [[nodiscard]] std::optional<int> end_status() const { return end_status_; }

  // For the backend, on the main thread.
  // Once, when the platform can show windows (see above).
  void start_up();
  // The window's close control; true when the window-event handler refused the close.
  [[nodiscard]] bool window_close_requested(Window& window);
  // Any other change the window-event handler hears of.
  void window_changed(Window& window, WindowEvent::Kind kind);

  // The backend's part. Main thread unless said otherwise.
  // Runs the platform's loop until `end_loop_impl`; calls `start_up` once it can show windows.
  virtual void run_loop_impl() = 0;
  virtual void end_loop_impl() = 0;
  // Creates the configured windows (those marked `create`).
  [[nodiscard]] virtual Result<void> create_windows_impl() = 0;
  // Any thread: a handle of the live window with this label, or null.
  [[nodiscard]] virtual std::shared_ptr<Window> window_impl(std::string_view label) = 0;
  [[nodiscard]] virtual std::optional<WindowFacts> window_facts_impl(std::string_view label) = 0;
  // Delivers an event to the page of the window `label`, or to every page.
  virtual void deliver_event_impl(const std::optional<std::string>& label, std::string_view event,
                                  const Json& payload) = 0;
  // After the loop ended and the queue stopped: windows, tray and notices go.
  virtual void tear_down_impl() = 0;
  // The tray and the notices, called once the checks of the calls above passed.
  [[nodiscard]] virtual Result<std::shared_ptr<MenuItem>> create_menu_item_impl(std::string id,
                                                                                std::string text,
                                                                                bool enabled) = 0;
  [[nodiscard]] virtual Result<std::shared_ptr<Menu>> create_menu_impl(
      const std::vector<std::shared_ptr<MenuItem>>& items) = 0;
  [[nodiscard]] virtual Result<void> create_tray_icon_impl(TrayIconOptions options) = 0;
  [[nodiscard]] virtual std::shared_ptr<Notifier> create_notifier_impl(
      NoticeActionHandler on_action) = 0;

 private:
  // PageHost
  void deliver_event(const std::optional<std::string>& label, std::string_view event,
                     const Json& payload) final {
    deliver_event_impl(label, event, payload);
  }
  [[nodiscard]] std::optional<WindowFacts> window_facts(std::string_view label) final {
    return window_facts_impl(label);
  }

  void end_start_up(std::string_view line);
  void exit_requested(int status);
  void notify_run_event(RunEvent& event);
  void notify_window_event(Window& window, WindowEvent& event);

  Handlers handlers_;
  const Context context_;
  std::shared_ptr<MainThreadQueue> queue_;
  std::shared_ptr<BlockingPool> pool_;
  std::shared_ptr<ManagedState> state_ = std::make_shared<ManagedState>();
  // Goes dead at the end of run(), before the backend tears down what its calls reach.
  std::shared_ptr<SharedHandle> shared_;
  PageRoute route_;
  RunEventHandler on_run_event_;   // main thread
  std::optional<int> end_status_;  // main thread
  bool tray_icon_made_ = false;    // main thread
};

}  // namespace quarn::shell
