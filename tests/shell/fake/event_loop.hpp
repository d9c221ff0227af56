#pragma once
// The fake shell's event loop: a queue of work that one thread, the loop's main thread, carries
// out in order. Shared by the fake application and the windows and menu items it hands out, so
// those stay safe to call after the application is gone (they then fail, as during shutdown).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quarn::shell::fake {

class EventLoop {
 public:
  // Runs `work` on the main thread: at once when called there, else queued in order. False when
  // the loop has ended and takes no more work.
  bool post(std::function<void()> work);
  // The same, waiting until `work` has run. False when it did not run.
  bool post_and_wait(std::function<void()> work);
  // Queues `work` even when called on the main thread, so it runs after the current item.
  bool queue(std::function<void()> work);

  // Called on the thread that becomes the main thread.
  void begin();
  // Carries out queued work until `work_done` says stop after an item, or end() was called.
  void run_until(const std::function<bool()>& work_done);
  // Stops taking work; queued work that never ran is dropped.
  void end();

  [[nodiscard]] bool on_main_thread() const;

 private:
  struct Item {
    std::function<void()> work;
    std::function<void()> dropped;
  };
  bool enqueue(Item item);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::thread::id main_thread_;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace quarn::shell::fake
