#include "shell/gtk/notice_decisions.hpp"

#include <utility>

namespace quarn::shell::gtk {
namespace {

class Decision {
 public:
  explicit Decision(NoticeFacts facts) : facts_(std::move(facts)) {}

  NoticeStep done() && { return {std::move(facts_), std::move(commands_)}; }

  void operator()(const notice_event::Connected&) {
    facts_.on_bus = true;
    send();
  }

  void operator()(const notice_event::OwnerAppeared& event) {
    facts_.owner = event.owner;
    if (facts_.sending) {
      facts_.owner_came_while_sending = true;
      return;
    }
    // A service that came after the notice was wanted (at login it often starts after the app),
    // or a new one in place of one that went: it has nothing of ours on screen yet.
    if (facts_.wanted && facts_.shown == 0) {
      facts_.unsent = true;
      send();
    }
  }

  void operator()(const notice_event::OwnerVanished&) {
    // The first word may be that nobody owns it: then nothing went.
    if (facts_.sending && !facts_.owner.empty()) facts_.owner_went_while_sending = true;
    facts_.owner.clear();
    facts_.shown = 0;  // the service's notices went with it
  }

  void operator()(const notice_event::Show& event) {
    facts_.action = event.action;
    facts_.wanted = true;
    facts_.unsent = true;
    send();
  }

  void operator()(const notice_event::Withdraw&) {
    facts_.wanted = false;
    facts_.unsent = false;
    if (!facts_.sending) close_shown(false);  // else the chain's end closes what it showed
  }

  void operator()(const notice_event::Capabilities& event) {
    // No service: nothing to show. Withdrawn meanwhile: nothing to show either.
    if (!event.answered || !facts_.wanted) {
      sent(std::nullopt);
      return;
    }
    // A button only where the service shows actions.
    commands_.emplace_back(
        notice_command::SendNotice{.replaces = facts_.shown,
                                   .with_action = event.actions && !facts_.action.empty(),
                                   .with_markup = event.markup});
  }

  void operator()(const notice_event::Notified& event) { sent(event.id); }

  void operator()(const notice_event::Closed& event) {
    if (!from_owner(event.sender)) return;
    if (event.id == facts_.shown) facts_.shown = 0;
  }

  void operator()(const notice_event::Pressed& event) {
    // Anyone on the bus can send the signal; only the service's owner speaks for it, and only
    // for the notice shown last, while it is wanted.
    if (!from_owner(event.sender) || !facts_.wanted) return;
    if (event.id == 0 || event.id != facts_.latest) return;
    if (facts_.action.empty() || event.action != facts_.action) return;
    commands_.emplace_back(notice_command::RunAction{event.action});
  }

  void operator()(const notice_event::Ending&) { close_shown(true); }

 private:
  [[nodiscard]] bool from_owner(const std::string& sender) const {
    return !facts_.owner.empty() && sender == facts_.owner;
  }

  // Starts a call chain for a notice that changed, when none is under way.
  void send() {
    if (!facts_.on_bus || facts_.sending || !facts_.wanted || !facts_.unsent) return;
    facts_.sending = true;
    facts_.unsent = false;
    facts_.owner_came_while_sending = false;
    facts_.owner_went_while_sending = false;
    commands_.emplace_back(notice_command::AskCapabilities{});
  }

  // The end of a call chain: what the app asked for meanwhile is carried out now.
  void sent(std::optional<std::uint32_t> id) {
    facts_.sending = false;
    if (id && *id != 0) facts_.shown = facts_.latest = *id;
    if (id && facts_.owner_went_while_sending) {
      facts_.shown = 0;  // shown by an owner that went since, with its notices
      facts_.unsent = true;
    }
    if (!id && facts_.owner_came_while_sending) facts_.unsent = true;  // a service is there now
    if (!facts_.wanted) {
      close_shown(false);
    } else {
      send();
    }
  }

  void close_shown(bool at_exit) {
    if (!facts_.on_bus || facts_.shown == 0) return;
    commands_.emplace_back(notice_command::Close{.id = facts_.shown, .at_exit = at_exit});
    facts_.shown = 0;
  }

  NoticeFacts facts_;
  std::vector<NoticeCommand> commands_;
};

}  // namespace

NoticeStep next_notice_step(NoticeFacts facts, const NoticeEvent& event) {
  Decision decision(std::move(facts));
  std::visit(decision, event);
  return std::move(decision).done();
}

}  // namespace quarn::shell::gtk
