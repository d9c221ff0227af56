#include "fake/event_loop.hpp"

#include <future>
#include <memory>

namespace quarn::shell::fake {

bool EventLoop::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return started_ && !ended_ && main_thread_ == std::this_thread::get_id();
}

bool EventLoop::enqueue(Item item) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(item));
  }
  wake_.notify_all();
  return true;
}

bool EventLoop::post(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return true;
  }
  return enqueue(Item{std::move(work), {}});
}

bool EventLoop::queue(std::function<void()> work) { return enqueue(Item{std::move(work), {}}); }

bool EventLoop::post_and_wait(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return true;
  }
  auto ran = std::make_shared<std::promise<bool>>();
  auto result = ran->get_future();
  if (!enqueue(Item{[work = std::move(work), ran] {
                      work();
                      ran->set_value(true);
                    },
                    [ran] { ran->set_value(false); }})) {
    return false;
  }
  return result.get();
}

void EventLoop::begin() {
  std::lock_guard lock(mutex_);
  main_thread_ = std::this_thread::get_id();
  started_ = true;
}

void EventLoop::run_until(const std::function<bool()>& work_done) {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ended_ || !queue_.empty(); });
      if (ended_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    item.work();
    if (work_done()) return;
  }
}

void EventLoop::end() {
  std::deque<Item> left;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    left.swap(queue_);
  }
  wake_.notify_all();
  for (auto& item : left) {
    if (item.dropped) item.dropped();
  }
}

}  // namespace quarn::shell::fake
