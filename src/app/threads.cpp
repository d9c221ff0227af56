#include "app/threads.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/fatal.hpp"
#include "app/messages.hpp"

namespace quarn::app {

void start_detached(std::string name, std::function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)] {
      (void)::pthread_setname_np(::pthread_self(), name.c_str());  // a longer name is refused
      body();
    }).detach();
  } catch (const std::system_error& error) {
    fatal(messages::thread_spawn_failed, error.code().message());
  }
}

// Shared by the Worker and its thread, so that the thread may outlive the Worker.
struct Worker::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;

  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (stopping) return;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // An action that throws must not take the worker, and every later action, with it.
      }
      job = nullptr;  // what it holds goes before the next wait
      lock.lock();
    }
  }
};

Worker::Worker(std::string name) : queue_(std::make_shared<Queue>()) {
  start_detached(std::move(name), [queue = queue_] { queue->serve(); });
}

Worker::~Worker() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    dropped.swap(queue_->jobs);
  }
  queue_->wake.notify_all();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->jobs.push_back(std::move(job));
  }
  queue_->wake.notify_one();
}

void start_action_workers(shell::AppHandle& app) { app.state().manage<ActionWorkers>(); }

bool run_action(shell::AppHandle& app, bool pauses,
                std::function<void(shell::AppHandle& app)> action) {
  auto workers = app.state().get<ActionWorkers>();
  if (!workers) return false;
  (pauses ? workers->pauses : workers->allows)
      .post([shared = app.share(), action = std::move(action)] { action(*shared); });
  return true;
}

}  // namespace quarn::app
