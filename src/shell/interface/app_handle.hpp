#pragma once
// The application as the control app's code sees it. A handle is usable from any thread unless a
// member says otherwise. A pure interface: every backend derives from AppCore
// (shell/core/app_core.hpp), which writes these calls once and holds every hook a backend
// supplies for the platform's part. Backends: gtk/ (Linux), the fake in tests/, later cocoa/.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/blocking_pool.hpp"
#include "shell/json.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/managed_state.hpp"
#include "shell/notifications.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace quarn::shell {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every page that listens for `event`: handed to the main thread, where each
  // window's page gets it. Nothing is kept for later: an event emitted before a page has loaded
  // and subscribed reaches nobody, so a page asks for what it shows (the status) itself when it
  // loads. Fails only once the event loop no longer takes work. Any thread.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

  // Asks the application to end with `status`. The request reaches the run-event handler on the
  // main thread, which may hold it. Any thread; returns at once.
  virtual void request_exit(int status) = 0;

  // The window with this label, or null (also once the event loop no longer takes work).
  [[nodiscard]] virtual std::shared_ptr<Window> window(std::string_view label) = 0;

  [[nodiscard]] virtual ManagedState& state() = 0;

  // The application's resource folder, or nothing when it cannot be found.
  [[nodiscard]] virtual std::optional<std::filesystem::path> resource_dir() = 0;

  // Runs `work` on the main thread: here, before the call returns, when called there; from
  // another thread it is queued and the call returns at once. False when the event loop no
  // longer takes work.
  virtual bool run_here_or_enqueue(std::function<void()> work) = 0;
  // The same, but waits until `work` has run. False when it did not run.
  virtual bool run_and_wait(std::function<void()> work) = 0;

  // The pool for blocking jobs (an agent exchange), whose results go to continuations.
  [[nodiscard]] virtual BlockingPool& blocking_pool() = 0;

  // A handle of this application for work that outlives the call it came from (a thread of its
  // own, a worker's job, a continuation). Its calls are this handle's while the application runs;
  // once the application has ended they fail as after the end (emit fails, window is null,
  // request_exit does nothing), and the end waits for calls in progress, so no thread is inside
  // the application while it is destroyed. Its state() and blocking_pool() stay usable until the
  // last such handle lets go. Any thread.
  [[nodiscard]] virtual std::shared_ptr<AppHandle> share() = 0;

  // The notifier of this application, kept by it: the notice it shows is withdrawn when the
  // application ends. Main thread only (the setup step); elsewhere it fails.
  [[nodiscard]] virtual Result<std::shared_ptr<Notifier>> create_notifier(
      NoticeActionHandler on_action) = 0;

  // Tray: main thread only (the setup step); elsewhere each call fails.
  [[nodiscard]] virtual Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id,
                                                                           std::string text,
                                                                           bool enabled) = 0;
  [[nodiscard]] virtual Result<std::shared_ptr<Menu>> create_menu(
      const std::vector<std::shared_ptr<MenuItem>>& items) = 0;
  // Creates the tray icon; the shell keeps it and its menu until the application ends, and
  // reports through `on_presence` whether a tray host shows it. Fails when the icon cannot be
  // made: a second icon, or an image (or, with `attention`, an attention image) whose pixels do
  // not match its size. A missing tray host is no failure (one may come later).
  [[nodiscard]] virtual Result<void> create_tray_icon(TrayIconOptions options) = 0;
};

}  // namespace quarn::shell
