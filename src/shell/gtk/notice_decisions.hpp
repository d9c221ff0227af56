#pragma once
// What the desktop notifier does next, decided from what it knows and what just happened, with
// no bus in sight: the notifier (desktop_notifier.cpp) feeds each event in, keeps the facts it
// gets back and carries out the commands, in order, over D-Bus.
//
// The rules: one notice at a time, sent again in place of the one shown (the service's
// replaces_id); one call chain (capabilities, then the notice) at a time, what changed meanwhile
// sent when it ends; a service that comes later, or a new owner of its name, is sent the wanted
// notice then; the service's signals count only from its current owner; a press counts only for
// the notice shown last, while it is wanted, and for its own button.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn::shell::gtk {

struct NoticeFacts {
  bool on_bus = false;   // the session connection is there
  std::string owner;     // the unique name that owns the service now; empty when none does
  bool wanted = false;   // the app wants its notice shown
  std::string action;    // the wanted notice's button; empty for none
  bool unsent = false;   // the notice changed since it was last sent
  bool sending = false;  // a call chain is under way
  // What the service's name did while a call chain was under way: a chain that failed before an
  // owner appeared is sent again, and one answered by an owner that has gone since is too.
  bool owner_came_while_sending = false;
  bool owner_went_while_sending = false;
  std::uint32_t shown = 0;   // the service's id of our notice on screen; 0 when none
  std::uint32_t latest = 0;  // the id of our latest notice, the only one whose button counts
  friend bool operator==(const NoticeFacts&, const NoticeFacts&) = default;
};

// What happens to the notifier.
namespace notice_event {
struct Connected {};  // the session connection came
struct OwnerAppeared {
  std::string owner;
};
struct OwnerVanished {};
struct Show {  // the app wants a notice shown, this one in place of any before
  std::string action;
};
struct Withdraw {};
struct Capabilities {     // the answer to AskCapabilities
  bool answered = false;  // false: the call failed (no service)
  bool actions = false;
  bool markup = false;
};
struct Notified {  // the answer to SendNotice: the service's id; nothing when the call failed
  std::optional<std::uint32_t> id;
};
struct Closed {  // the service's NotificationClosed signal
  std::string sender;
  std::uint32_t id = 0;
};
struct Pressed {  // the service's ActionInvoked signal
  std::string sender;
  std::uint32_t id = 0;
  std::string action;
};
struct Ending {};  // the process ends: nothing of ours may stay on screen
}  // namespace notice_event

using NoticeEvent =
    std::variant<notice_event::Connected, notice_event::OwnerAppeared, notice_event::OwnerVanished,
                 notice_event::Show, notice_event::Withdraw, notice_event::Capabilities,
                 notice_event::Notified, notice_event::Closed, notice_event::Pressed,
                 notice_event::Ending>;

// What the notifier is to do, in order.
namespace notice_command {
struct AskCapabilities {
  friend bool operator==(const AskCapabilities&, const AskCapabilities&) = default;
};
struct SendNotice {
  std::uint32_t replaces = 0;
  bool with_action = false;
  bool with_markup = false;
  friend bool operator==(const SendNotice&, const SendNotice&) = default;
};
struct Close {
  std::uint32_t id = 0;
  bool at_exit = false;  // sent and flushed at once, no answer awaited
  friend bool operator==(const Close&, const Close&) = default;
};
struct RunAction {
  std::string action;
  friend bool operator==(const RunAction&, const RunAction&) = default;
};
}  // namespace notice_command

using NoticeCommand = std::variant<notice_command::AskCapabilities, notice_command::SendNotice,
                                   notice_command::Close, notice_command::RunAction>;

struct NoticeStep {
  NoticeFacts facts;
  std::vector<NoticeCommand> commands;
};

[[nodiscard]] NoticeStep next_notice_step(NoticeFacts facts, const NoticeEvent& event);

}  // namespace quarn::shell::gtk
