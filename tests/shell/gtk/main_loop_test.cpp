// The main loop's work queue without a display: order per thread, inline work on the main
// thread, waiting for work, and what stopping does to queued and later work.
#include "shell/gtk/main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quarn::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Runs a GLib main loop on this thread until `done` has been set by work on it.
class LoopRunner {
 public:
  LoopRunner() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~LoopRunner() { g_main_loop_unref(loop_); }
  LoopRunner(const LoopRunner&) = delete;
  LoopRunner& operator=(const LoopRunner&) = delete;
  void run() { g_main_loop_run(loop_); }
  void quit() { g_main_loop_quit(loop_); }

 private:
  GMainLoop* loop_;
};

TEST(MainLoop, RunsWorkFromEachThreadInOrderOnTheMainThread) {
  auto loop = MainLoopQueue::create();
  LoopRunner runner;
  std::vector<std::pair<int, int>> seen;  // main thread only
  bool on_main = true;
  std::thread::id main_thread = std::this_thread::get_id();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 300; ++n) {
        ASSERT_TRUE(loop->run_here_or_enqueue([&, t, n] {
          on_main = on_main && std::this_thread::get_id() == main_thread;
          seen.emplace_back(t, n);
        }));
      }
    });
  }
  std::thread finisher([&] {
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(loop->run_and_wait([] {}));
    loop->run_here_or_enqueue([&] { runner.quit(); });
  });
  runner.run();
  finisher.join();
  ASSERT_EQ(seen.size(), 900u);
  EXPECT_TRUE(on_main);
  for (int t = 0; t < 3; ++t) {
    int next = 0;
    for (auto [from, n] : seen) {
      if (from != t) continue;
      EXPECT_EQ(n, next) << "thread " << t;
      next = n + 1;
    }
  }
}

TEST(MainLoop, OnTheMainThreadRunHereRunsInlineAndEnqueueWaits) {
  auto loop = MainLoopQueue::create();
  std::vector<std::string> order;
  EXPECT_TRUE(loop->run_here_or_enqueue([&] { order.push_back("run here"); }));
  EXPECT_TRUE(loop->run_and_wait([&] { order.push_back("run and wait"); }));
  EXPECT_TRUE(loop->enqueue([&] { order.push_back("enqueued"); }));
  order.push_back("returned");
  LoopRunner runner;
  loop->enqueue([&] { runner.quit(); });
  runner.run();
  EXPECT_EQ(order, (std::vector<std::string>{"run here", "run and wait", "returned", "enqueued"}));
}

TEST(MainLoop, WorkThatThrowsDoesNotStopTheRest) {
  auto loop = MainLoopQueue::create();
  LoopRunner runner;
  bool after = false;
  loop->enqueue([] { throw std::runtime_error("boom"); });
  loop->enqueue([&] { after = true; });
  loop->enqueue([&] { runner.quit(); });
  runner.run();
  EXPECT_TRUE(after);
}

// Held work waits, also work queued before the hold, while the loop goes on with other work;
// `release` lets it run, in order.
TEST(MainLoop, HeldWorkWaitsForReleaseAndKeepsItsOrder) {
  struct Shared {
    std::shared_ptr<MainThreadQueue> loop = MainLoopQueue::create();
    std::vector<std::string> order;
  } shared;
  LoopRunner runner;
  shared.loop->enqueue([&] { shared.order.push_back("before hold"); });
  shared.loop->hold();
  std::thread other([&] { shared.loop->enqueue([&] { shared.order.push_back("while held"); }); });
  other.join();
  shared.loop->enqueue([&] { runner.quit(); });
  // A low-priority idle runs only once no default-priority source (such as a drain) is due.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* held = static_cast<Shared*>(data);
        held->order.push_back("released");
        held->loop->release();
        return G_SOURCE_REMOVE;
      },
      &shared, nullptr);
  runner.run();
  EXPECT_EQ(shared.order, (std::vector<std::string>{"released", "before hold", "while held"}));
}

// Stopping drops what is queued (its `dropped` runs instead), refuses what comes later, and
// lets a thread waiting in run_and_wait go with false.
TEST(MainLoop, StopDropsQueuedWorkAndRefusesLaterWork) {
  auto loop = MainLoopQueue::create();
  LoopRunner runner;
  std::vector<std::string> events;
  std::atomic<bool> waiter_ran{false};
  std::optional<bool> waited;
  std::thread waiter;
  loop->enqueue([&] {
    // The waiter queues behind this item while it runs; then the loop stops.
    waiter = std::thread([&] { waited = loop->run_and_wait([&] { waiter_ran = true; }); });
    EXPECT_TRUE(loop->wait_until_waiting(1, 10s)) << "the waiter's work was never queued";
    loop->stop();
    events.push_back("stopped");
  });
  loop->enqueue([&] { events.push_back("ran after stop"); },
                [&] {
                  events.push_back("dropped after stop");
                  runner.quit();
                });
  runner.run();
  waiter.join();
  EXPECT_EQ(events, (std::vector<std::string>{"stopped", "dropped after stop"}));
  ASSERT_TRUE(waited.has_value());
  EXPECT_FALSE(*waited);
  EXPECT_FALSE(waiter_ran.load());

  bool called = false;
  EXPECT_FALSE(loop->enqueue([&] { called = true; }, [&] { called = true; }));
  EXPECT_FALSE(loop->run_here_or_enqueue([&] { called = true; }));
  EXPECT_FALSE(loop->run_and_wait([&] { called = true; }));
  std::thread late([&] {
    EXPECT_FALSE(loop->run_here_or_enqueue([&] { called = true; }));
    EXPECT_FALSE(loop->run_and_wait([&] { called = true; }));
  });
  late.join();
  EXPECT_FALSE(called);
  EXPECT_FALSE(loop->accepting());
}

}  // namespace
}  // namespace quarn::shell::gtk
