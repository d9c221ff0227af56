#include "app/threads.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace quarn::app {
namespace {

using namespace std::chrono_literals;

TEST(StartDetached, RunsTheBodyOnAThreadOfItsOwn) {
  std::promise<std::thread::id> ran_on;
  auto id = ran_on.get_future();
  start_detached([&ran_on] { ran_on.set_value(std::this_thread::get_id()); });
  ASSERT_EQ(id.wait_for(5s), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

// The system refuses new threads to a user who is at the process limit. Root is never refused,
// so the test's child first becomes the unprivileged user "nobody".
void refuse_new_threads() {
  if (::geteuid() == 0) {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      std::_Exit(3);
    }
  }
  rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(4);
}

TEST(StartDetachedDeathTest, AThreadThatCannotStartEndsTheProcessWith101AndOneLine) {
  EXPECT_EXIT(
      {
        refuse_new_threads();
        start_detached([] {});
      },
      ::testing::ExitedWithCode(101), "^failed to spawn thread: Resource temporarily unavailable\n$");
}

}  // namespace
}  // namespace quarn::app
