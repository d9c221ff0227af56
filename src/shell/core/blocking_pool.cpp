#include "shell/blocking_pool.hpp"

#include <thread>

namespace quarn::shell {

bool start_detached_thread(std::function<void()> work) noexcept {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (...) {  // std::system_error when the system has no thread to give, or bad_alloc
    return false;
  }
}

BlockingPool::BlockingPool(std::chrono::milliseconds idle_limit, ThreadStarter start_thread)
    : shared_(std::make_shared<Shared>(idle_limit)), start_thread_(std::move(start_thread)) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::function<void()> job, std::function<void()> dropped) {
  auto& s = *shared_;
  std::unique_lock lock(s.mutex);
  bool taken = !s.stopping;
  if (taken && s.queue.size() >= s.idle) {
    // Every idle worker is spoken for: this job gets a thread of its own rather than waiting
    // behind a slow exchange. A thread that cannot start leaves no trace in the count.
    ++s.threads;
    taken = start_thread_([shared = shared_] { worker_loop(shared); });
    if (!taken) --s.threads;
  }
  if (!taken) {
    lock.unlock();
    if (dropped) dropped();
    return;
  }
  s.queue.push_back(Job{std::move(job), std::move(dropped)});
  lock.unlock();
  s.wake.notify_one();
}

void BlockingPool::shutdown() {
  std::deque<Job> left;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    left.swap(shared_->queue);
  }
  shared_->wake.notify_all();
  for (auto& job : left) {
    if (job.dropped) job.dropped();
  }
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

void BlockingPool::worker_loop(const std::shared_ptr<Shared>& shared) {
  auto& s = *shared;
  std::unique_lock lock(s.mutex);
  for (;;) {
    ++s.idle;
    s.wake.wait_for(lock, s.idle_limit, [&s] { return s.stopping || !s.queue.empty(); });
    --s.idle;
    if (s.queue.empty()) break;  // stopping, or idle for too long
    Job job = std::move(s.queue.front());
    s.queue.pop_front();
    lock.unlock();
    try {
      job.run();
    } catch (...) {
      // A continuation that throws must not take the worker down with it.
    }
    job = Job{};  // release captures outside the lock
    lock.lock();
  }
  --s.threads;
}

}  // namespace quarn::shell
