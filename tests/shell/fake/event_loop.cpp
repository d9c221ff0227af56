/*
 * Lets any thread rouse the loop's thread through a flag, a mutex and a condition variable, and
 * then run the queued work there.
 */
#include "fake/event_loop.hpp"

namespace quarn::shell::fake {

std::shared_ptr<EventLoop> EventLoop::create() {
  return std::shared_ptr<EventLoop>(new EventLoop());
}

void EventLoop::wake() {
  {
    std::lock_guard lock(mutex_);
    wake_pending_ = true;
  }
  woken_.notify_all();
}

void EventLoop::run_until(const std::function<bool()>& work_done) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      woken_.wait(lock, [this] { return wake_pending_; });
      // Cleared before the work runs, so a wake during run_due leads to another pass.
      wake_pending_ = false;
    }
    if (!accepting()) return;
    if (run_due(work_done)) return;
  }
}

}  // namespace quarn::shell::fake
