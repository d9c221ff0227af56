#pragma once
// What the control app's tests share: the app's handlers wired as start-up wires them, answers
// of the loopback fake agent, reading what the agent was asked, and running a test in a process
// of its own.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake/fake_app.hpp"
#include "shell/builder.hpp"
#include "support/fake_agent.hpp"

namespace quarn::app::test_support {

using namespace std::chrono_literals;
using shell::Json;

// The dispatcher and window-event handler; the setup step too when `with_setup`.
[[nodiscard]] shell::Handlers app_handlers(bool with_setup);

// A run-event handler that holds every exit request, so the loop goes on and the test sees the
// requests in the fake's record. Stands in for the exit policy where that is not under test.
void hold_every_exit(shell::AppHandle& app, shell::RunEvent& event);

// A status record of the agent under test: its nodeId plus `members`.
[[nodiscard]] Json record_with(const Json& members);
[[nodiscard]] test::FakeAnswer answer_with(const Json& members);
// The agent refuses every request (HTTP 500).
[[nodiscard]] test::FakeAnswer refusal();

// What the agent was asked, one entry per connection, in order.
enum class Asked { status_query, pause, allow, other };
[[nodiscard]] std::vector<Asked> asked(const test::FakeAgent& agent);
[[nodiscard]] std::size_t count(const std::vector<Asked>& asked, Asked what);

// A menu item made by the fake shell on its main thread, as the setup step makes it.
[[nodiscard]] std::shared_ptr<shell::fake::FakeMenuItem> make_item(shell::fake::FakeApp& app,
                                                                   std::string id,
                                                                   std::string text);

// Lets every request already queued to the fake's main thread be carried out.
void drain_main_thread(shell::fake::FakeApp& app);

// Runs `body` in a forked child process and expects it to end without a failed assertion within
// `limit`. For behaviours that leave process-wide traces: EXIT_ALLOWED, once set, stays set, and
// the status monitor's thread never ends. The child ends without unwinding, like the product.
void run_isolated(const std::function<void()>& body, std::chrono::seconds limit = 60s);

// Objects that must live until the isolated process ends, because threads that are never joined
// use them (the application, the agent that the monitor keeps asking, QUARN_HOME).
template <class T, class... Args>
T& keep(Args&&... args) {
  return *new T(std::forward<Args>(args)...);
}

}  // namespace quarn::app::test_support
