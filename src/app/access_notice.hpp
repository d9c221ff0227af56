#pragma once
// Telling the person when an administrator is at work, beside the status monitor. When the
// monitor's answer says the phase is "active" and the previous cycle's did not (the first cycle
// after start follows "not active"), a desktop notice whose button pauses access exactly as the
// tray's pause does, and the tray icon in its attention state. When the phase leaves "active"
// (another phase, no usable phase, or a failed query), the notice is withdrawn and the icon stands
// as usual. Only the last answer's phase is kept; the monitor itself is not changed by any of it.
#include <memory>
#include <string_view>

#include "agent/exchange.hpp"
#include "shell/app_handle.hpp"
#include "shell/notifications.hpp"
#include "shell/tray_attention.hpp"

namespace quarn::app {

// The installed icon's name, which is also the installed desktop file's.
inline constexpr std::string_view notice_icon = "quarn-control";

// True when the answer is a status record whose `phase` is exactly the JSON string "active".
[[nodiscard]] bool is_active(const Result<agent::Json>& outcome);

// The notice shown while access is active; its action's id is the tray's `pause`.
[[nodiscard]] shell::Notice active_notice();

// The notice's action handler. Main thread; its one action runs the tray's pause.
void on_notice_action(shell::AppHandle& app, std::string_view action_id);

class AccessNotice {
 public:
  AccessNotice(std::shared_ptr<shell::Notifier> notifier,
               std::shared_ptr<shell::TrayAttention> attention);

  // Once per monitor cycle, with its answer, always from the same thread; returns at once.
  void observe(const Result<agent::Json>& outcome);

 private:
  std::shared_ptr<shell::Notifier> notifier_;
  std::shared_ptr<shell::TrayAttention> attention_;
  bool active_ = false;  // the previous answer's phase was "active"
};

}  // namespace quarn::app
