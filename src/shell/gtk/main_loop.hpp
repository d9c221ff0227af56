#pragma once
// Work handed to the GLib main loop of the main thread. Thread-safe; shared by everything that
// may outlive the application object (window handles, menu items, page-call replies), so that
// after the loop stopped taking work their requests fail quietly instead of touching freed state.
//
// Work from one thread runs in the order it was handed over. Once `stop` has run, nothing more
// runs: queued work is dropped (its `dropped` callback runs instead) and new work is refused.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quarn::shell::gtk {

class MainLoop : public std::enable_shared_from_this<MainLoop> {
 public:
  // The calling thread becomes the main thread.
  [[nodiscard]] static std::shared_ptr<MainLoop> create();

  [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  [[nodiscard]] bool accepting() const;

  // Always queued, even on the main thread. False (and `dropped` not called) when refused.
  bool enqueue(std::function<void()> work, std::function<void()> dropped = {});
  // On the main thread `work` runs before the call returns; elsewhere it is queued.
  bool post(std::function<void()> work);
  // Runs `work` on the main thread and waits for it. False when it did not run; never waits for
  // a loop that has stopped.
  bool post_and_wait(std::function<void()> work);

  // Main thread: queued work waits (in order) until `release`, while the application is not
  // ready to run it yet; it is still taken, and `stop` still drops it.
  void hold();
  void release();

  // Main thread: refuse new work and drop what is queued.
  void stop();

 private:
  MainLoop() = default;
  struct Item {
    std::function<void()> work;
    std::function<void()> dropped;
  };
  static int drain(void* self);  // a GSourceFunc
  bool drain_due();              // with `mutex_` held: true when a drain is now to be scheduled
  void schedule_drain();
  void run_batch();

  std::thread::id main_thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::deque<Item> queue_;
  bool scheduled_ = false;
  bool held_ = false;
  bool accepting_ = true;
};

}  // namespace quarn::shell::gtk
