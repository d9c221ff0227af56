#pragma once
// Run-loop and window events that the application's handlers see, on the main thread.
#include <string>

namespace quarn::shell {

class Window;
class AppHandle;

struct RunEvent {
  enum class Kind { ready, exit_requested, exit };
  Kind kind = Kind::ready;
  int exit_status = 0;  // with exit_requested and exit
  // With exit_requested: keeps the application running. A held request is dropped; a later
  // request asks again.
  void hold() { held_ = true; }
  [[nodiscard]] bool held() const { return held_; }

 private:
  bool held_ = false;
};

struct WindowEvent {
  // shown: the shell itself brought the window forward (shown and focused), as it does when a
  // later launch in the session asks the running instance to come forward.
  enum class Kind { close_requested, focused, unfocused, shown, other };
  Kind kind = Kind::other;
  // With close_requested: the window stays.
  void refuse_close() { refused_ = true; }
  [[nodiscard]] bool close_refused() const { return refused_; }

 private:
  bool refused_ = false;
};

}  // namespace quarn::shell
