/*
 * Polls a version file on a detached thread and raises a desktop notice when its first line
 * differs from the compiled-in version. The setup call creates the watch and leaves it to the
 * thread's endless loop, whose shared pointer keeps it alive. Only that loop calls the check here,
 * so the last version told needs no lock.
 */
#include "app/upgrade_watch.hpp"

#include <fstream>
#include <thread>

#include "app/access_notice.hpp"
#include "app/messages.hpp"
#include "app/threads.hpp"

namespace quarn::app {

namespace {

// The first line of the file, or nothing when it cannot be read.
std::string installed_version(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  // An empty string stands for no version; a first line of nothing but spaces and carriage returns
  // is trimmed to the same result.
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::string_view running_version() { return QUARN_PACKAGE_VERSION; }

shell::Notice upgrade_notice(std::string_view version) {
  return shell::Notice{
      .title = std::string(messages::upgrade_notice_title_before) + std::string(version) +
               std::string(messages::upgrade_notice_title_after),
      .body = std::string(messages::upgrade_notice_body),
      .icon = std::string(notice_icon),
      .desktop_entry = std::string(notice_icon),
      .action_id = {},
      .action_label = {},
  };
}

UpgradeWatch::UpgradeWatch(std::filesystem::path version_file, std::string running,
                           std::shared_ptr<shell::Notifier> notifier)
    : version_file_(std::move(version_file)),
      running_(std::move(running)),
      notifier_(std::move(notifier)) {}

void UpgradeWatch::check() {
  auto installed = installed_version(version_file_);
  // With "1.2" running, a file holding "1.3" gives one notice; later looks find it equal to told_
  // and stay quiet. Going back to "1.2" is quiet too and leaves told_ at "1.3".
  if (installed.empty() || installed == running_ || installed == told_) return;
  told_ = installed;
  notifier_->show(upgrade_notice(installed));
}

void start_upgrade_watch(shell::AppHandle& app) {
  // Taken now: the path of a program file replaced under the running app leads nowhere later.
  auto resources = app.resource_dir();
  if (!resources) return;
  auto notifier = app.create_notifier({});
  if (!notifier) return;
  auto watch = std::make_shared<UpgradeWatch>(*resources / "version",
                                              std::string(running_version()), std::move(*notifier));
  start_detached("quarn-upgrades", [watch] {
    for (;;) {
      watch->check();
      std::this_thread::sleep_for(upgrade_watch_sleep);
    }
  });
}

}  // namespace quarn::app
