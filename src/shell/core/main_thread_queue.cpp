/*
 * Carries work from any thread to the main thread through one queue guarded by mutex_. enqueue
 * adds an item and wakes the backend, whose loop then calls run_due to take the whole batch and
 * run it outside the lock. hold pauses this without refusing new work, and stop ends it for good
 * by dropping what is left. Work, dropped callbacks and wake() all run with mutex_ released, so
 * they may call back into the queue.
 */
#include "shell/main_thread_queue.hpp"

#include <iterator>

namespace quarn::shell {
namespace {

void run_guarded(const std::function<void()>& work) {
  if (!work) return;
  try {
    work();
  } catch (...) {
    // Work handed to the main thread must not unwind into the backend's loop, nor stop the rest.
  }
}

}  // namespace

bool MainThreadQueue::accepting() const {
  std::lock_guard lock(mutex_);
  return accepting_;
}

// Call with mutex_ held. It claims the wake for the caller, so three items queued before the next
// run_due cause one wake, not three.
bool MainThreadQueue::due() {
  if (held_ || woken_ || queue_.empty()) return false;
  woken_ = true;
  return true;
}

bool MainThreadQueue::enqueue(std::function<void()> work, std::function<void()> dropped) {
  bool wake_now = false;
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    queue_.push_back(Item{std::move(work), std::move(dropped)});
    wake_now = due();
  }
  queued_.notify_all();
  if (wake_now) wake();
  return true;
}

// On the main thread the work runs at once, ahead of items already queued and even while the queue
// is held.
bool MainThreadQueue::run_here_or_enqueue(std::function<void()> work) {
  if (!on_main_thread()) return enqueue(std::move(work));
  if (!accepting()) return false;
  run_guarded(work);
  return true;
}

bool MainThreadQueue::run_and_wait(std::function<void()> work) {
  // Waiting here would block the very thread that has to run the item.
  if (on_main_thread()) return run_here_or_enqueue(std::move(work));
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    enum { pending, ran, dropped } state = pending;
    void settle(decltype(state) to) {
      {
        std::lock_guard lock(mutex);
        state = to;
      }
      done.notify_all();
    }
  };
  // Shared with the queued item, so settle can still notify safely after the waiter has seen the
  // new state and returned.
  auto wait = std::make_shared<Wait>();
  bool queued = enqueue(
      [wait, work = std::move(work)] {
        run_guarded(work);
        wait->settle(Wait::ran);
      },
      [wait] { wait->settle(Wait::dropped); });
  if (!queued) return false;
  std::unique_lock lock(wait->mutex);
  wait->done.wait(lock, [&] { return wait->state != Wait::pending; });
  // True means the work was run, even if it threw, since run_guarded swallows exceptions; false
  // means it was dropped.
  return wait->state == Wait::ran;
}

void MainThreadQueue::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void MainThreadQueue::release() {
  bool wake_now = false;
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    wake_now = due();
  }
  if (wake_now) wake();
}

void MainThreadQueue::stop() {
  std::deque<Item> left;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    left.swap(queue_);
  }
  queued_.notify_all();
  for (auto& item : left) run_guarded(item.dropped);  // dropping must finish for every item
  // Wakes the backend even when held or already woken, unlike the wakes that due() rations.
  wake();
}

bool MainThreadQueue::run_due(const std::function<bool()>& stop_after) {
  std::deque<Item> batch;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the batch is taken, so work queued while the batch runs asks for a wake of
    // its own.
    woken_ = false;
    if (held_) return false;  // `release` wakes the backend again
    batch.swap(queue_);
  }
  queued_.notify_all();
  while (!batch.empty()) {
    Item item = std::move(batch.front());
    batch.pop_front();
    // Work earlier in the batch may have stopped the queue (an exit that passed).
    if (accepting()) {
      run_guarded(item.work);
    } else {
      run_guarded(item.dropped);
    }
    // Asked after each item. True is returned even if that item was the last, while a finished or
    // held queue gives false.
    if (stop_after && stop_after()) {
      requeue(batch);
      return true;
    }
  }
  return false;
}

// The rest of a batch goes back to the front, or is dropped when the queue stopped meanwhile.
void MainThreadQueue::requeue(std::deque<Item>& rest) {
  if (rest.empty()) return;
  bool wake_now = false;
  {
    std::lock_guard lock(mutex_);
    if (accepting_) {
      // Keeps the order: if A stops a batch of A, B, C and D was queued meanwhile, the queue
      // becomes B, C, D.
      queue_.insert(queue_.begin(), std::make_move_iterator(rest.begin()),
                    std::make_move_iterator(rest.end()));
      rest.clear();
      wake_now = due();
    }
  }
  for (auto& item : rest) run_guarded(item.dropped);
  if (wake_now) wake();
}

// Counts only items still in the queue, not those run_due has taken; false when the limit passes
// first.
bool MainThreadQueue::wait_until_waiting(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return queued_.wait_for(lock, limit, [&] { return queue_.size() >= count; });
}

}  // namespace quarn::shell
