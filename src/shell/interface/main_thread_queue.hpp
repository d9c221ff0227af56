#pragma once
// Work handed to the main thread. Thread-safe; shared by everything that may outlive the
// application object (window handles, menu items, page-call replies), so that after the queue
// stopped taking work their requests fail quietly instead of touching freed state.
//
// Work from one thread runs in the order it was handed over. Once `stop` has run, nothing more
// runs: queued work is dropped (its `dropped` callback runs instead) and new work is refused.
// Work must not throw; when it does, the exception ends there and the next item runs.
//
// A backend supplies only the wake-up (`wake`) and has its main thread call `run_due` after one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quarn::shell {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
 public:
  virtual ~MainThreadQueue() = default;
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // The calling thread becomes the main thread. Until then no thread is.
  void bind_to_this_thread() { main_thread_ = std::this_thread::get_id(); }
  [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Whether some thread is the main thread yet.
  [[nodiscard]] bool bound() const { return main_thread_ != std::thread::id(); }
  [[nodiscard]] bool accepting() const;

  // Always queued, even on the main thread. False (and `dropped` not called) when refused.
  bool enqueue(std::function<void()> work, std::function<void()> dropped = {});
  // On the main thread `work` runs here, before the call returns; elsewhere it is queued and the
  // call returns at once. False when refused.
  bool run_here_or_enqueue(std::function<void()> work);
  // Runs `work` on the main thread (here, when called there) and waits until it has run. False
  // when it did not run; never waits for a queue that has stopped.
  bool run_and_wait(std::function<void()> work);

  // Main thread: queued work waits (in order) until `release`, while the application is not
  // ready to run it yet; it is still taken, and `stop` still drops it.
  void hold();
  void release();

  // Main thread: refuse new work and drop what is queued. Wakes the backend once more, so that a
  // runner waiting for work sees it.
  void stop();

  // For tests: waits until `count` items are queued and not yet taken by `run_due`. False when
  // `limit` passed first.
  [[nodiscard]] bool wait_until_waiting(std::size_t count, std::chrono::milliseconds limit) const;

 protected:
  MainThreadQueue() = default;

  // Any thread, no lock held: work is due, or the queue stopped. The backend has its main thread
  // call `run_due` soon. Not called again for work until `run_due` has taken what is due.
  virtual void wake() = 0;

  // Main thread: runs the work queued so far, in order. When `stop_after` says so after an item,
  // the rest stays queued (and `wake` is called for it); true then.
  bool run_due(const std::function<bool()>& stop_after = {});

 private:
  struct Item {
    std::function<void()> work;
    std::function<void()> dropped;
  };
  bool due();  // with `mutex_` held: true when the backend is now to be woken
  void requeue(std::deque<Item>& rest);

  std::atomic<std::thread::id> main_thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable queued_;  // for `wait_until_waiting`
  std::deque<Item> queue_;
  bool woken_ = false;
  bool held_ = false;
  bool accepting_ = true;
};

}  // namespace quarn::shell
