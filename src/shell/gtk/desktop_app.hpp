#pragma once
// The application on GTK: runs the GLib main loop on the main thread, creates the configured
// windows and runs the setup step when the loop is ready, carries exit requests through the
// run-event handler (the loop quits only there), and wires windows, the page bridge, events and
// the tray together. The AppHandle members are safe on any thread unless documented otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/result.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/bridge_calls.hpp"
#include "shell/gtk/builtin_calls.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/session_instance.hpp"
#include "shell/gtk/tray/tray_icon.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_handle.hpp"

namespace quarn::shell::gtk {

class DesktopApp final : public App,
                         public AppHandle,
                         private WindowHost,
                         private WindowDirectory,
                         private BuiltinHost {
 public:
  // Main thread, after gtk_init: the calling thread is the main thread from here on.
  DesktopApp(Handlers handlers, Context context);
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // App
  [[nodiscard]] AppHandle& handle() override { return *this; }
  [[nodiscard]] int run(RunEventHandler on_run_event) override;

  // AppHandle
  Result<void> emit(std::string_view event, const Json& payload) override;
  void request_exit(int status) override;
  [[nodiscard]] std::shared_ptr<Window> window(std::string_view label) override;
  [[nodiscard]] ManagedState& state() override { return state_; }
  [[nodiscard]] std::optional<std::filesystem::path> resource_dir() override;
  void spawn(std::function<void()> task) override { pool_.submit(std::move(task), {}); }
  [[nodiscard]] BlockingPool& blocking_pool() override { return pool_; }

  // For tests: the queue to the main thread.
  [[nodiscard]] MainThreadQueue& queue() { return *queue_; }

 private:
  // AppHandle
  [[nodiscard]] MainThreadQueue& main_thread_queue() override { return *queue_; }
  [[nodiscard]] Result<std::shared_ptr<MenuItem>> create_menu_item_impl(std::string id,
                                                                        std::string text,
                                                                        bool enabled) override;
  [[nodiscard]] Result<std::shared_ptr<Menu>> create_menu_impl(
      const std::vector<std::shared_ptr<MenuItem>>& items) override;
  [[nodiscard]] Result<void> create_tray_icon_impl(TrayIconOptions options) override;

  void claimed(SessionInstance::Role role);
  static gboolean on_ready(gpointer self);
  void ready();
  void bring_windows_forward();
  [[nodiscard]] Result<void> create_windows();
  void end_start_up(std::string_view line);
  void exit_requested(int status);
  void notify_run_event(RunEvent& event);
  void tear_down();

  // WindowHost
  bool close_requested(WebWindow& window) override;
  void window_event(WebWindow& window, WindowEvent::Kind kind) override;
  void page_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) override;
  void window_destroyed(WebWindow& window) override;
  // WindowDirectory
  [[nodiscard]] WebWindow* find_window(std::string_view label) override;
  // BuiltinHost
  [[nodiscard]] const Context& context() const override { return context_; }
  void emit_to_pages(const std::optional<std::string>& label, std::string_view event,
                     const Json& payload) override;

  [[nodiscard]] bool owns_view(WebKitWebView* view) const;

  Handlers handlers_;
  const Context context_;
  std::shared_ptr<MainThreadQueue> queue_ = MainLoopQueue::create();
  ManagedState state_;
  BlockingPool pool_;
  AssetScheme assets_;
  BridgeCalls bridge_;
  ObjectPtr<WebKitWebContext> web_context_;

  std::unique_ptr<SessionInstance> instance_;
  RunEventHandler on_run_event_;
  Owned<GMainLoop, g_main_loop_unref> glib_loop_;
  int exit_status_ = 0;
  bool torn_down_ = false;

  // Main thread.
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<TrayIcon> tray_;
  // Labels of live windows, for lookups from any thread.
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
};

}  // namespace quarn::shell::gtk
