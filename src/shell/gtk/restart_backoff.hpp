#pragma once
// How long a page waits before its web process is started again after one ended. An end after
// a quiet spell is answered at once; an end soon after the last start doubles the pause, up to
// a cap, so a web process that keeps ending (a crash while loading, memory that stays short)
// is not started again in a tight loop. Plain arithmetic on the caller's clock.
#include <chrono>
#include <optional>

namespace quarn::shell::gtk {

class RestartBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  // The second end in a row waits this long; every further one twice the one before.
  static constexpr std::chrono::milliseconds first_pause{500};
  static constexpr std::chrono::milliseconds longest_pause{30'000};
  // A web process that lived this long since its start ended on its own account: the next
  // start is at once again.
  static constexpr std::chrono::milliseconds quiet_spell{60'000};

  // For a web process that ended at `now`: the pause before the next start, which is then
  // counted as made at `now` plus the pause.
  [[nodiscard]] std::chrono::milliseconds pause_after_end(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_start_;
  std::chrono::milliseconds pause_{0};
};

}  // namespace quarn::shell::gtk
