#pragma once
// The asynchronous runtime: short tasks, and a pool for blocking jobs whose results come back to
// a continuation without any thread waiting for them. A job that throws, that could not be given
// a thread, or that the pool drops because it is shutting down, reports "no result" (an empty
// optional).
//
// No job waits for another: a job that finds no idle worker gets a thread of its own at once. A
// worker left idle for `idle_limit` ends, so the thread count falls back to its resting level
// after a burst. Any thread may submit.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quarn::shell {

// Starts `work` on a new detached thread; false when the system cannot start one.
using ThreadStarter = std::function<bool(std::function<void()> work)>;
[[nodiscard]] bool start_detached_thread(std::function<void()> work) noexcept;

class BlockingPool {
 public:
  static constexpr std::chrono::milliseconds default_idle_limit{10000};

  explicit BlockingPool(std::chrono::milliseconds idle_limit = default_idle_limit,
                        ThreadStarter start_thread = start_detached_thread);
  // Drops queued jobs (their `dropped` runs). Workers busy with a job are not waited for: a
  // blocking exchange may take many seconds, and nothing may hold up the end of the application.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a worker; `dropped` runs instead, on the calling thread or at shutdown, when
  // no thread could be started for it or the pool shuts down first.
  void submit(std::function<void()> job, std::function<void()> dropped);

  // Runs `job` on a worker and hands its result, or nothing when it threw or was dropped, to
  // `done` (on that worker, or where `dropped` runs).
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

  // Worker threads alive now, busy or idle.
  [[nodiscard]] std::size_t threads() const;

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> dropped;
  };
  // Owned jointly by the pool and its detached workers, so a worker may outlive the pool.
  struct Shared {
    explicit Shared(std::chrono::milliseconds limit) : idle_limit(limit) {}
    const std::chrono::milliseconds idle_limit;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void worker_loop(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  ThreadStarter start_thread_;
};

}  // namespace quarn::shell
