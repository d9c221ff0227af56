// The bearer token never leaves the exchange that loaded it: with a recognisable canary token in
// the descriptor, every path of the control app that produces page events, command results,
// tray texts or standard error is driven (commands with good and failing agents, menu actions,
// the monitor, close and exit refusal, a confirmed quit, agents that echo the Authorization
// header back), and the canary shows up in none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_policy.hpp"
#include "app_test_support.hpp"
#include "base/result.hpp"
#include "fake/running_app.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_folder.hpp"

namespace quarn::app::test_support {
namespace {

using shell::fake::RunningApp;
using test::FakeAnswer;
using test::StderrCapture;

// A valid credential, written nowhere but in the descriptor.
constexpr std::string_view canary_token =
    "feedc0dedeadbeef0badcafe5ca1ab1ec0ffee00d15ea5e5acce55edba5eba11";

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The whole token, or any quarter of it, in any letter case.
bool leaks(std::string_view text) {
  const std::string haystack = lower(text);
  for (std::size_t start = 0; start < canary_token.size(); start += 16) {
    if (haystack.find(canary_token.substr(start, 16)) != std::string::npos) return true;
  }
  return false;
}

// The request's Authorization line, without its line end.
std::string authorization_of(std::string_view request) {
  const std::string_view name = "Authorization: ";
  auto start = request.find(name);
  if (start == std::string_view::npos) return "";
  auto end = request.find("\r\n", start);
  return std::string(request.substr(start, end - start));
}

std::string record_body(std::string_view phase) {
  return record_with({{"phase", std::string(phase)}}).dump();
}

std::string answer_of(std::string_view status_line, std::string_view extra_headers,
                      std::string_view body) {
  return std::string(status_line) + "\r\nContent-Type: application/json\r\n" +
         std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

FakeAnswer echoing(std::function<std::string(const std::string& authorization)> make) {
  FakeAnswer answer;
  answer.respond = [make = std::move(make)](std::string_view request) {
    return make(authorization_of(request));
  };
  return answer;
}

struct CanaryCase {
  const char* name;
  std::optional<FakeAnswer> answer;  // none: the descriptor names a port where nothing listens
  bool confirms_pause;               // the agent answers "paused" to every request
};
void PrintTo(const CanaryCase& row, std::ostream* out) { *out << row.name; }

std::vector<CanaryCase> cases() {
  return {
      {"Paused", answer_with({{"phase", "paused"}}), true},
      {"Stopping", answer_with({{"phase", "stopping"}, {"activeOperations", 2}}), false},
      {"Refused", refusal(), false},
      {"NotRunning", std::nullopt, false},
      // The header echoed in the status line of an accepted answer, with a good record.
      {"EchoInAcceptedStatusLine", echoing([](const std::string& authorization) {
         return answer_of("HTTP/1.1 200 " + authorization, "", record_body("paused"));
       }),
       true},
      {"EchoInRefusedStatusLine", echoing([](const std::string& authorization) {
         return answer_of("HTTP/1.1 401 " + authorization, "", "{}");
       }),
       false},
      {"EchoAsHeader", echoing([](const std::string& authorization) {
         return answer_of("HTTP/1.1 200 OK", "X-Echo-" + authorization + "\r\n",
                          record_body("stopping"));
       }),
       false},
      {"EchoAsBody", echoing([](const std::string& authorization) {
         return answer_of("HTTP/1.1 200 OK", "", authorization);
       }),
       false},
      {"EchoAsJsonString", echoing([](const std::string& authorization) {
         return answer_of("HTTP/1.1 200 OK", "", Json(authorization).dump());
       }),
       false},
      {"EchoInRecordOfAnotherNode", echoing([](const std::string& authorization) {
         Json record = {{"nodeId", "another-node"}, {"phase", "paused"}, {"echo", authorization}};
         return answer_of("HTTP/1.1 200 OK", "", record.dump());
       }),
       false},
  };
}

// Everything the app produced that a person or the page could see.
struct Produced {
  std::vector<std::string> texts;
  void add(std::string where, std::string_view text) {
    texts.push_back(std::move(where) + ": " + std::string(text));
  }
};

void collect(shell::fake::FakeApp& app, std::vector<std::future<Result<shell::Json>>>& calls,
             Produced& produced) {
  for (const auto& event : app.events().items()) produced.add(event.name, event.payload.dump());
  for (auto& call : calls) {
    auto result = call.get();  // each was waited for before
    produced.add("call", result ? result->dump() : result.error());
  }
  for (const auto& item : app.menu_items()) {
    produced.add("tray item", item->text());
    for (const auto& text : item->text_changes().items()) produced.add("status line", text);
  }
  if (auto tray = app.tray_icon()) produced.add("tooltip", tray->tooltip);
}

class AppCanary : public ::testing::TestWithParam<CanaryCase> {};

// The app as start-up assembles it (setup step, tray, monitor, exit policy), driven through every
// path; in a process of its own, since the monitor never ends and a confirmed quit sets the flag.
TEST_P(AppCanary, NeverInEventsResultsTrayTextsOrStandardError) {
  const CanaryCase row = GetParam();
  run_isolated([row] {
    auto& home = keep<test::AgentHome>();
    test::FakeAgent* agent = row.answer ? &keep<test::FakeAgent>(*row.answer) : nullptr;
    home.publish(agent ? agent->port() : test::unused_loopback_port(), test::test_node_id,
                 canary_token);

    // Where no agent answers the probe, start-up starts the packaged one: a fixture that waits
    // for the end of its input.
    auto& resources = keep<test::TempFolder>();
    std::filesystem::create_directories(resources.path() / "agent" / "dist");
    test::write_file(resources.path() / "agent" / "dist" / "cli.js", "// entry\n");
    std::filesystem::create_symlink(QUARN_FIXTURE_AGENT, resources.path() / "agent" / "node");

    StderrCapture capture;
    auto& running = keep<RunningApp>(
        app_handlers(true), shell::fake::context_with_main_window(), on_run_event,
        [&](shell::fake::FakeApp& app) { app.set_resource_dir(resources.path()); });
    auto& app = running.fake();
    ASSERT_TRUE(app.wait_until_ready(10s));
    ASSERT_TRUE(app.menu_item("status")->text_changes().wait_for_count(1, 10s));

    // Page commands, including ones the bridge refuses.
    std::vector<std::future<Result<shell::Json>>> calls;
    calls.push_back(app.invoke("main", "get_status", Json::object()));
    calls.push_back(app.invoke("main", "get_status", {{"token", "x"}}));
    calls.push_back(app.invoke("main", "set_access", {{"enabled", true}}));
    calls.push_back(app.invoke("main", "set_access", {{"enabled", false}}));
    calls.push_back(app.invoke("main", "set_access", {{"enabled", "yes"}}));
    calls.push_back(app.invoke("main", "set_access", Json::object()));
    calls.push_back(app.invoke("main", "no_such_command", Json::object()));
    for (auto& call : calls) ASSERT_EQ(call.wait_for(15s), std::future_status::ready);

    // Menu items; each action sends the page one event.
    const std::size_t before_menu = app.events().size();
    for (const char* id : {"status", "open", "pause", "resume"})
      (void)app.click_menu_item(id).get();
    ASSERT_TRUE(app.events().wait_for_count(before_menu + 2, 15s));

    // Closing the window, then an exit request that the agent's answer decides.
    EXPECT_TRUE(app.request_close("main").get());
    app.request_exit(4);
    if (row.confirms_pause) {
      EXPECT_EQ(running.wait_for_end(15s), std::optional<int>(0));
    } else {
      ASSERT_TRUE(app.events().wait_until(
          [](const auto& events) {
            return std::any_of(events.begin(), events.end(), [](const auto& event) {
              return event.payload ==
                     Json("Access is not yet confirmed paused; keep controls open.");
            });
          },
          15s));
      // Quits from the page and the tray that the agent does not let through.
      calls.push_back(app.invoke("main", "pause_and_quit", Json::object()));
      ASSERT_EQ(calls.back().wait_for(15s), std::future_status::ready);
      const std::size_t before_quit = app.events().size();
      EXPECT_TRUE(app.click_menu_item("quit").get());
      ASSERT_TRUE(app.events().wait_for_count(before_quit + 1, 15s));
      // A further monitor cycle, so its answer is among what is checked.
      const std::size_t lines = app.menu_item("status")->text_changes().size();
      ASSERT_TRUE(app.menu_item("status")->text_changes().wait_for_count(lines + 1, 10s));
      drain_main_thread(app);
      // Only the test's own exit request, held: the refused quits asked for none.
      const auto exits = app.exit_requests().items();
      ASSERT_EQ(exits.size(), 1u);
      EXPECT_EQ(exits[0].status, 4);
      EXPECT_TRUE(exits[0].held);
    }

    const std::string written = capture.finish();
    EXPECT_EQ(written, "") << "nothing is logged";
    EXPECT_FALSE(leaks(written)) << written;

    Produced produced;
    collect(app, calls, produced);
    ASSERT_GT(produced.texts.size(), calls.size());
    for (const auto& text : produced.texts) EXPECT_FALSE(leaks(text)) << text;

    // The canary did reach the agent, or its absence elsewhere would prove nothing.
    if (agent) {
      ASSERT_GT(agent->received().size(), 0u);
      for (const auto& request : agent->received()) {
        EXPECT_NE(request.find("Authorization: Bearer " + std::string(canary_token)),
                  std::string::npos);
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Agents, AppCanary, ::testing::ValuesIn(cases()), test::CaseName());

// An agent of the right node that echoes the header inside its record: the record is passed to
// the page whole and unchanged otherwise, so the exchange refuses a record that carries it.
INSTANTIATE_TEST_SUITE_P(
    TokenInRecord, AppCanary,
    ::testing::Values(CanaryCase{
        "EchoInRecord", echoing([](const std::string& authorization) {
          Json record = record_with({{"phase", "stopping"}, {"echo", authorization}});
          return answer_of("HTTP/1.1 200 OK", "", record.dump());
        }),
        false}),
    test::CaseName());

}  // namespace
}  // namespace quarn::app::test_support
