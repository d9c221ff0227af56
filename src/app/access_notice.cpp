#include "app/access_notice.hpp"

#include <string>

#include "app/messages.hpp"
#include "app/tray_menu.hpp"

namespace quarn::app {

bool is_active(const Result<agent::Json>& outcome) {
  if (!outcome) return false;
  auto phase = outcome->find("phase");
  return phase != outcome->end() && phase->is_string() &&
         phase->get_ref<const std::string&>() == "active";
}

shell::Notice active_notice() {
  return shell::Notice{
      .title = std::string(messages::active_notice_title),
      .body = std::string(messages::active_notice_body),
      .icon = std::string(notice_icon),
      .desktop_entry = std::string(notice_icon),
      .action_id = std::string(item_id::pause),
      .action_label = std::string(messages::active_notice_action),
  };
}

void on_notice_action(shell::AppHandle& app, std::string_view action_id) {
  // The same handler as a click on the tray's item: one access change, the same event and window
  // behaviour.
  if (action_id == item_id::pause) on_menu_click(app, item_id::pause);
}

AccessNotice::AccessNotice(std::shared_ptr<shell::Notifier> notifier,
                           std::shared_ptr<shell::TrayAttention> attention)
    : notifier_(std::move(notifier)), attention_(std::move(attention)) {}

void AccessNotice::observe(const Result<agent::Json>& outcome) {
  bool active = is_active(outcome);
  if (active == active_) return;  // one notice per change, never one per cycle
  active_ = active;
  if (active) {
    notifier_->show(active_notice());
  } else {
    notifier_->withdraw();
  }
  attention_->set(active);
}

}  // namespace quarn::app
