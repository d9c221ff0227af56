// The main-thread queue on the fake shell's wake-up: a runner that stops after an item leaves
// the rest queued in order, stopping drops what is left (also the rest of a batch), held work
// waits for release (neither woken for nor run by a runner meanwhile), and the test hook sees
// what is waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake/event_loop.hpp"

namespace quarn::shell::fake {
namespace {

using namespace std::chrono_literals;

TEST(MainThreadQueue, ARunnerThatStopsAfterAnItemLeavesTheRestQueuedInOrder) {
  auto loop = EventLoop::create();
  loop->bind_to_this_thread();
  std::vector<std::string> order;
  for (std::string name : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(loop->enqueue([&order, name] { order.push_back(name); }));
  }
  loop->run_until([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(loop->wait_until_waiting(2, 0ms)) << "c and d are still queued";
  ASSERT_TRUE(loop->enqueue([&] { order.push_back("e"); }));
  loop->run_until([&] { return order.size() == 5; });
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(MainThreadQueue, StoppingInABatchDropsItsRestAndEndsTheRunner) {
  auto loop = EventLoop::create();
  loop->bind_to_this_thread();
  std::vector<std::string> events;
  ASSERT_TRUE(loop->enqueue([&] {
    events.push_back("stops");
    loop->stop();
  }));
  ASSERT_TRUE(loop->enqueue([&] { events.push_back("ran after stop"); },
                            [&] { events.push_back("dropped"); }));
  loop->run_until([] { return false; });  // returns: the queue stopped
  EXPECT_EQ(events, (std::vector<std::string>{"stops", "dropped"}));
  EXPECT_FALSE(loop->enqueue([&] { events.push_back("late"); }));
  EXPECT_FALSE(loop->run_here_or_enqueue([&] { events.push_back("late"); }));
  EXPECT_EQ(events.size(), 2u);
}

// A runner that stops after an item whose work stopped the queue: the rest is dropped, not kept
// in a queue nobody drops again.
TEST(MainThreadQueue, TheRestOfABatchAfterAStopIsDroppedEvenWhenTheRunnerStopsThere) {
  auto loop = EventLoop::create();
  loop->bind_to_this_thread();
  bool stopped = false;
  bool dropped = false;
  ASSERT_TRUE(loop->enqueue([&] {
    loop->stop();
    stopped = true;
  }));
  ASSERT_TRUE(loop->enqueue([] {}, [&] { dropped = true; }));
  loop->run_until([&] { return stopped; });
  EXPECT_TRUE(dropped);
}

// The loop runs throughout: held work, and a waiter's, run only once another thread released
// the queue, in the order they came.
TEST(MainThreadQueue, HeldWorkWaitsForReleaseAndAWaiterFromAnotherThreadGetsItsAnswer) {
  auto loop = EventLoop::create();
  loop->bind_to_this_thread();
  std::vector<std::string> order;
  std::atomic<bool> released{false};
  auto seen = [&](const std::string& name) {
    order.push_back(released.load() ? name : name + " before the release");
  };
  loop->hold();
  ASSERT_TRUE(loop->enqueue([&] { seen("held"); }));
  bool waited = false;
  std::thread waiter([&] { waited = loop->run_and_wait([&] { seen("waiter"); }); });
  ASSERT_TRUE(loop->wait_until_waiting(2, 10s));
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    released = true;
    loop->release();
  });
  loop->run_until([&] { return order.size() == 2; });
  releaser.join();
  waiter.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(order, (std::vector<std::string>{"held", "waiter"}));
}

// The queue itself, with a wake-up that only counts: what a backend is asked to do, and what a
// runner that comes anyway (another source woke the loop) does while the queue is held.
class CountingQueue final : public MainThreadQueue {
 public:
  using MainThreadQueue::run_due;
  int wakes = 0;

 private:
  void wake() override { ++wakes; }
};

TEST(MainThreadQueue, WhileHeldNothingWakesTheBackendAndARunnerRunsNothing) {
  auto queue = std::make_shared<CountingQueue>();
  queue->bind_to_this_thread();
  std::vector<std::string> order;
  queue->hold();
  ASSERT_TRUE(queue->enqueue([&] { order.push_back("first"); }));
  ASSERT_TRUE(queue->enqueue([&] { order.push_back("second"); }));
  EXPECT_EQ(queue->wakes, 0);
  EXPECT_FALSE(queue->run_due());
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(queue->wait_until_waiting(2, 0ms)) << "both still queued";

  queue->release();
  EXPECT_EQ(queue->wakes, 1);
  EXPECT_FALSE(queue->run_due());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

  // Held again from a running item: what that item queues waits too.
  ASSERT_TRUE(queue->enqueue([&] {
    queue->hold();
    ASSERT_TRUE(queue->enqueue([&] { order.push_back("after hold"); }));
  }));
  EXPECT_EQ(queue->wakes, 2);
  EXPECT_FALSE(queue->run_due());
  EXPECT_FALSE(queue->run_due());
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(queue->wakes, 2);
  queue->release();
  EXPECT_EQ(queue->wakes, 3);
  EXPECT_FALSE(queue->run_due());
  EXPECT_EQ(order.back(), "after hold");
}

TEST(MainThreadQueue, OnlyTheBoundThreadRunsWorkInline) {
  auto loop = EventLoop::create();
  bool ran = false;
  // No main thread yet: queued, even here.
  EXPECT_FALSE(loop->on_main_thread());
  ASSERT_TRUE(loop->run_here_or_enqueue([&] { ran = true; }));
  EXPECT_FALSE(ran);
  loop->bind_to_this_thread();
  EXPECT_TRUE(loop->on_main_thread());
  bool inline_ran = false;
  ASSERT_TRUE(loop->run_here_or_enqueue([&] { inline_ran = true; }));
  EXPECT_TRUE(inline_ran);
  EXPECT_FALSE(ran);
  loop->run_until([&] { return ran; });
  EXPECT_TRUE(ran);
  std::thread other([&] { EXPECT_FALSE(loop->on_main_thread()); });
  other.join();
}

TEST(MainThreadQueue, TheWaitingHookGivesUpAtItsLimit) {
  auto loop = EventLoop::create();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop->wait_until_waiting(1, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  ASSERT_TRUE(loop->enqueue([] {}));
  EXPECT_TRUE(loop->wait_until_waiting(1, 0ms));
}

}  // namespace
}  // namespace quarn::shell::fake
