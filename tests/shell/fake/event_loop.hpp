#pragma once
// The fake shell's event loop: the shell's main-thread queue, carried out by whichever thread
// calls `run_until`, woken through a condition variable. Shared by the fake application and the
// windows and menu items it hands out, so those stay safe to call after the application is gone
// (they then fail, as during shutdown).
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/main_thread_queue.hpp"

namespace quarn::shell::fake {

class EventLoop final : public MainThreadQueue {
 public:
  [[nodiscard]] static std::shared_ptr<EventLoop> create();

  // Main thread: carries out queued work until `work_done` says stop after an item, or the queue
  // stopped.
  void run_until(const std::function<bool()>& work_done);

 private:
  EventLoop() = default;
  void wake() override;

  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_pending_ = false;
};

}  // namespace quarn::shell::fake
