#pragma once
// Telling the person when a newer package is installed under the running app. The package writes
// its version to the resource folder's "version" file; a running app keeps running its own code
// (and its agent) until it quits, so when that file names another version than the one compiled
// in, a desktop notice says once that the new version takes effect when the controls start
// again. Nothing else changes: no restart, no access change, the tray's switch as before. A
// missing or unreadable file (the package removed) says nothing.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/notifications.hpp"

namespace quarn::app {

// The package version this program was built as.
[[nodiscard]] std::string_view running_version();

// The notice for an installed `version`; it offers no action.
[[nodiscard]] shell::Notice upgrade_notice(std::string_view version);

class UpgradeWatch {
 public:
  UpgradeWatch(std::filesystem::path version_file, std::string running,
               std::shared_ptr<shell::Notifier> notifier);

  // One look at the installed version, always from the same thread. Shows the notice when the
  // file names a version other than the running one and other than the one last told.
  void check();

 private:
  std::filesystem::path version_file_;
  std::string running_;
  std::shared_ptr<shell::Notifier> notifier_;
  std::string told_;  // the version the last notice named
};

// How often the watch looks.
inline constexpr std::chrono::seconds upgrade_watch_sleep{5};

// Setup step, main thread: the watch on a thread of its own, with a notifier of its own. Without
// a resource folder or a notifier there is nothing to watch or tell with, and nothing starts.
void start_upgrade_watch(shell::AppHandle& app);

}  // namespace quarn::app
