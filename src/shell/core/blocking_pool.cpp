#include "shell/blocking_pool.hpp"

#include <thread>

namespace quarn::shell {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::function<void()> job, std::function<void()> dropped) {
  auto& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.stopping) {
    lock.unlock();
    if (dropped) dropped();
    return;
  }
  s.queue.push_back(Job{std::move(job), std::move(dropped)});
  // Blocking jobs wait on the network: start a worker rather than queue behind a slow one.
  if (s.queue.size() > s.idle && s.threads < max_threads_) {
    ++s.threads;
    std::thread([shared = shared_] { worker_loop(shared); }).detach();
  }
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

void BlockingPool::worker_loop(const std::shared_ptr<Shared>& shared) {
  auto& s = *shared;
  std::unique_lock lock(s.mutex);
  for (;;) {
    ++s.idle;
    s.wake.wait(lock, [&s] { return s.stopping || !s.queue.empty(); });
    --s.idle;
    if (s.queue.empty()) break;  // stopping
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
