#pragma once
// The application on GTK: the platform's part of the shell's application (shell/core/app_core.hpp,
// which writes the start-up order, the page-call route, events and exit once). It runs the GLib
// main loop, claims the session instance, makes the ephemeral web context (sandboxed where it
// can be) and the windows, and keeps the tray icon and the notifier, whose notice it withdraws
// when the application ends. Main thread, but the AppHandle calls, which any thread may make
// unless documented otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/builder.hpp"
#include "shell/core/app_core.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/bridge_calls.hpp"
#include "shell/gtk/desktop_notifier.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/screen_reader_watch.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/gtk/session_instance.hpp"
#include "shell/gtk/tray/tray_icon.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_registry.hpp"

namespace quarn::shell::gtk {

class DesktopApp final : public AppCore, private WindowHost {
 public:
  // Main thread, after gtk_init: the calling thread is the main thread from here on.
  // `silent_bus`: the address of a session bus that did not answer at start, waited for.
  DesktopApp(Handlers handlers, Context context, std::optional<std::string> silent_bus = {});
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  [[nodiscard]] std::optional<std::filesystem::path> resource_dir() override;

 private:
  // AppCore
  void run_loop_impl() override;
  void end_loop_impl() override;
  [[nodiscard]] Result<void> create_windows_impl() override;
  [[nodiscard]] std::shared_ptr<Window> window_impl(std::string_view label) override;
  [[nodiscard]] std::optional<WindowFacts> window_facts_impl(std::string_view label) override;
  void deliver_event_impl(const std::optional<std::string>& label, std::string_view event,
                          const Json& payload) override;
  void tear_down_impl() override;
  // AppHandle
  [[nodiscard]] Result<std::shared_ptr<MenuItem>> create_menu_item_impl(std::string id,
                                                                        std::string text,
                                                                        bool enabled) override;
  [[nodiscard]] Result<std::shared_ptr<Menu>> create_menu_impl(
      const std::vector<std::shared_ptr<MenuItem>>& items) override;
  [[nodiscard]] Result<void> create_tray_icon_impl(TrayIconOptions options) override;
  [[nodiscard]] std::shared_ptr<Notifier> create_notifier_impl(
      NoticeActionHandler on_action) override;

  // WindowHost
  bool close_requested(WebWindow& window) override;
  void window_event(WebWindow& window, WindowEvent::Kind kind) override;
  void page_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) override;
  void window_destroyed(WebWindow& window) override;

  void claimed(SessionInstance::Role role);
  void session_bus_came();
  static gboolean on_claimed_owner(gpointer self);
  void bring_windows_forward();
  void restart_web_processes();

  AssetScheme assets_;
  BridgeCalls bridge_;
  ObjectPtr<WebKitWebContext> web_context_;
  WindowRegistry windows_;
  std::unique_ptr<SessionInstance> instance_;
  Owned<GMainLoop, g_main_loop_unref> glib_loop_;
  std::optional<std::string> silent_bus_;
  std::unique_ptr<LateSessionBus> late_bus_;
  std::unique_ptr<TrayIcon> tray_;
  std::optional<TrayIconOptions> tray_options_;  // to make the icon again once the bus comes
  std::shared_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<ScreenReaderWatch> screen_readers_;
  bool torn_down_ = false;
};

}  // namespace quarn::shell::gtk
