#include "app/setup.hpp"

#include <memory>
#include <vector>

#include "agent/agent_process.hpp"
#include "agent/launch.hpp"
#include "app/access_notice.hpp"
#include "app/exit_policy.hpp"
#include "app/monitor.hpp"
#include "app/threads.hpp"
#include "app/tray_image.hpp"
#include "app/tray_menu.hpp"
#include "app/tray_ready.hpp"
#include "app/upgrade_watch.hpp"

namespace quarn::app {

Result<void> setup(shell::AppHandle& app) {
  // First: the threads every later click and exit request runs on. When the system cannot give
  // them the process ends here (101), before an agent was started that would have to be let go.
  start_action_workers(app);
  auto child = agent::launch_packaged_agent(app.resource_dir());
  if (!child) return std::unexpected(std::move(child.error()));
  app.state().manage<agent::AgentProcess>(std::move(*child));

  std::vector<std::shared_ptr<shell::MenuItem>> items;
  for (const auto& item : tray_items()) {
    auto created = app.create_menu_item(std::string(item.id), std::string(item.text), item.enabled);
    if (!created) return std::unexpected(std::move(created.error()));
    items.push_back(std::move(*created));
  }
  auto menu = app.create_menu(items);
  if (!menu) return std::unexpected(std::move(menu.error()));

  // Registered first, false: the presence handler keeps it current once a host is known, and an
  // icon that cannot be made leaves it false.
  app.state().manage<TrayReady>(false);
  auto attention = std::make_shared<shell::TrayAttention>();
  auto options = tray_icon_options(std::move(*menu));
  options.attention_image = draw_tray_attention_image();
  options.attention = attention;
  options.on_presence = on_tray_presence;
  (void)app.create_tray_icon(std::move(options));
  start_upgrade_watch(app);  // its own notifier, made before the access notice's

  // The status line is the first item; the monitor holds it from now on. The shell keeps the
  // icon and its menu; this step's own references end here.
  // Beside the monitor, not part of it: the notice and the icon's attention follow its answers.
  auto notifier = app.create_notifier(on_notice_action);
  if (!notifier) return std::unexpected(std::move(notifier.error()));
  auto notice = std::make_shared<AccessNotice>(std::move(*notifier), std::move(attention));
  start_monitor(app, items.front(),
                [notice](const Result<agent::Json>& outcome) { notice->observe(outcome); });
  return {};
}

}  // namespace quarn::app
