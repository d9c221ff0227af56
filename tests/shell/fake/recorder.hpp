#pragma once
// A thread-safe list of things that happened, which a test can wait on. Writers are the fake
// shell's threads and the app's own; the reader is the test.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace quarn::shell::fake {

template <class T>
class Recorder {
 public:
  // Notifies under the lock: a waiter that returns may destroy the recorder at once, and the
  // writer's thread must be done with it by then.
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  [[nodiscard]] std::vector<T> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  // True once at least `count` items were recorded; false when `limit` passed first.
  [[nodiscard]] bool wait_for_count(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return items_.size() >= count; });
  }

  // True once the recorded items satisfy `ready`; false when `limit` passed first.
  [[nodiscard]] bool wait_until(const std::function<bool(const std::vector<T>&)>& ready,
                                std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(items_); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<T> items_;
};

}  // namespace quarn::shell::fake
