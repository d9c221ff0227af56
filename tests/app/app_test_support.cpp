/*
 * Helpers shared by the app tests: they build handlers and agent answers, sort the requests a fake
 * agent received into kinds, run work on the fake app's main thread, and run a test body in a
 * child process with a time limit.
 */
#include "app_test_support.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/commands.hpp"
#include "app/exit_policy.hpp"
#include "app/setup.hpp"
#include "support/descriptor_files.hpp"

namespace quarn::app::test_support {

shell::Handlers app_handlers(bool with_setup) {
  shell::Handlers handlers;
  handlers.dispatcher = dispatch;
  handlers.window_events = on_window_event;
  if (with_setup) handlers.setup = setup;
  return handlers;
}

void hold_every_exit(shell::AppHandle&, shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::exit_requested) event.hold();
}

Json record_with(const Json& members) {
  Json record = {{"nodeId", std::string(test::test_node_id)}};
  // Members given by the caller win over the default, so a test can replace the nodeId as well.
  record.update(members);
  return record;
}

test::FakeAnswer answer_with(const Json& members) {
  return test::FakeAnswer::ok(record_with(members));
}

test::FakeAnswer refusal() {
  return test::FakeAnswer::raw("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
}

// Keeps the order of arrival. A pause or allow must match both the request line and the exact
// body: {"enabled": false} with a space counts as `other`.
std::vector<Asked> asked(const test::FakeAgent& agent) {
  std::vector<Asked> kinds;
  for (const auto& request : agent.received()) {
    std::string_view text = request;
    if (text.starts_with("GET /v1/status HTTP/1.1\r\n")) {
      kinds.push_back(Asked::status_query);
    } else if (text.starts_with("POST /v1/access HTTP/1.1\r\n") &&
               text.ends_with("\r\n\r\n{\"enabled\":false}")) {
      kinds.push_back(Asked::pause);
    } else if (text.starts_with("POST /v1/access HTTP/1.1\r\n") &&
               text.ends_with("\r\n\r\n{\"enabled\":true}")) {
      kinds.push_back(Asked::allow);
    } else {
      kinds.push_back(Asked::other);
    }
  }
  return kinds;
}

std::size_t count(const std::vector<Asked>& asked, Asked what) {
  return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), what));
}

std::shared_ptr<shell::fake::FakeMenuItem> make_item(shell::fake::FakeApp& app, std::string id,
                                                     std::string text) {
  std::shared_ptr<shell::fake::FakeMenuItem> item;
  // Created on the main thread; if that fails or gives another type, the test fails and the caller
  // gets null.
  bool ran = app.run_and_wait([&] {
    auto created = app.create_menu_item(std::move(id), std::move(text), false);
    if (created) item = std::dynamic_pointer_cast<shell::fake::FakeMenuItem>(*created);
  });
  EXPECT_TRUE(ran);
  EXPECT_NE(item, nullptr);
  return item;
}

void drain_main_thread(shell::fake::FakeApp& app) {
  // The empty task returns only after its turn, so work queued before it is done, provided tasks
  // run in order.
  EXPECT_TRUE(app.run_and_wait([] {}));
}

void run_isolated(const std::function<void()>& body, std::chrono::seconds limit) {
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_NE(child, -1) << "fork failed";
  if (child == 0) {
    body();
    // _Exit flushes no streams, so the child's messages would be lost without this.
    std::fflush(nullptr);
    // Gtest has printed any failure already; the exit status carries the verdict.
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Does not block, so that the deadline is looked at between polls; a child that hangs is
    // killed and reaped.
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the isolated test did not end within " << limit.count() << " s";
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the isolated test was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the isolated test failed (its failures are printed above)";
}

}  // namespace quarn::app::test_support
