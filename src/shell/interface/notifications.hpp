#pragma once
// Desktop notifications: one notice at a time, which the app shows, replaces and withdraws. What
// the person picks on it comes back as the action's id, on the main thread. A desktop without a
// notification service shows nothing, and one without actions shows no button: neither is a
// failure the app hears of, and nothing is printed. The application makes its notifier
// (AppHandle::create_notifier) and keeps it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quarn::shell {

class AppHandle;

struct Notice {
  std::string title;
  std::string body;
  std::string icon;           // a name in the desktop's icon theme
  std::string desktop_entry;  // the application's desktop file, without ".desktop"
  std::string action_id;      // the one action offered, given back when it is picked
  std::string action_label;
};

// Called on the main thread with the id of the action the person picked.
using NoticeActionHandler = std::function<void(AppHandle&, std::string_view action_id)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread; returns at once. Shows `notice` in place of the one shown before, if any.
  virtual void show(Notice notice) = 0;
  // Any thread; returns at once. Takes the shown notice away; nothing when none is shown.
  virtual void withdraw() = 0;
};

}  // namespace quarn::shell
