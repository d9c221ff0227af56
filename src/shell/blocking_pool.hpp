#pragma once
// The asynchronous runtime: short tasks, and a pool for blocking jobs whose results come back to
// a continuation without any thread waiting for them. A job that throws, or that the pool drops
// because it is shutting down, reports "no result" (an empty optional).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quarn::shell {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 16);
  // Drops queued jobs (their `dropped` runs). Workers busy with a job are not waited for: a
  // blocking exchange may take many seconds, and nothing may hold up the end of the application.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a worker; `dropped` runs instead when the pool shuts down first.
  void submit(std::function<void()> job, std::function<void()> dropped);

  // Runs `job` on a worker and hands its result, or nothing when it threw or was dropped, to
  // `done` on that worker.
  template <class R>
  void run(std::function<R()> job, std::function<void(std::optional<R>)> done) {
    auto finish = std::make_shared<std::function<void(std::optional<R>)>>(std::move(done));
    submit(
        [job = std::move(job), finish] {
          std::optional<R> result;
          try {
            result.emplace(job());
          } catch (...) {
            result.reset();
          }
          (*finish)(std::move(result));
        },
        [finish] { (*finish)(std::nullopt); });
  }

  void shutdown();  // stops taking jobs; queued ones are dropped

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> dropped;
  };
  // Owned jointly by the pool and its detached workers, so a worker may outlive the pool.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void worker_loop(const std::shared_ptr<Shared>& shared);

  std::size_t max_threads_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quarn::shell
