#include "app/threads.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/exit_status.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;

TEST(StartDetached, RunsTheBodyOnANamedThreadOfItsOwn) {
  struct Seen {
    std::thread::id id;
    std::string name;
  };
  std::promise<Seen> ran_on;
  auto seen = ran_on.get_future();
  start_detached("quarn-monitor", [&ran_on] {
    std::array<char, 16> name{};
    (void)::pthread_getname_np(::pthread_self(), name.data(), name.size());
    ran_on.set_value(Seen{std::this_thread::get_id(), name.data()});
  });
  ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
  const Seen got = seen.get();
  EXPECT_NE(got.id, std::this_thread::get_id());
  EXPECT_EQ(got.name, "quarn-monitor");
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
        start_detached("quarn-test", [] {});
      },
      ::testing::ExitedWithCode(fatal_exit_status),
      "^failed to spawn thread: Resource temporarily unavailable\n$");
}

}  // namespace
}  // namespace quarn::app
