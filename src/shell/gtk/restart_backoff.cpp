/*
 * Turns the moments at which a process ended into pauses: ends in quick succession give 0, 500,
 * 1000 ms, doubling up to 30000.
 */
#include "shell/gtk/restart_backoff.hpp"

#include <algorithm>

namespace quarn::shell::gtk {

std::chrono::milliseconds RestartBackoff::pause_after_end(Clock::time_point now) {
  if (!last_start_ || now - *last_start_ >= quiet_spell) {
    pause_ = std::chrono::milliseconds{0};
  } else if (pause_ == std::chrono::milliseconds{0}) {
    pause_ = first_pause;
  } else {
    pause_ = std::min(pause_ * 2, longest_pause);
  }
  last_start_ = now + pause_;
  return pause_;
}

}  // namespace quarn::shell::gtk
