// quarnctl run as a real process against a real fake agent.

#include <gtest/gtest.h>

#include <string>

#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"
#include "support/process_runner.hpp"
#include "support/temp_folder.hpp"

namespace quarn {
namespace {

using test::FakeAgent;
using test::FakeAnswer;
using test::run_process;
using Json = nlohmann::json;

// The path of the built program comes in as a macro when the test is compiled.
const std::string quarnctl = QUARNCTL_PATH;
const std::string usage = "usage: quarnctl status|pause|allow\n";

// request_start is compared with the beginning of the request and body with its end; the headers
// between them are left unchecked.
struct CommandCase {
  const char* name;
  const char* argument;
  std::string request_start;
  std::string body;
};

// Pause and allow post to the same path and differ only in the boolean they send.
const CommandCase command_cases[] = {
    {"Status", "status", "GET /v1/status HTTP/1.1\r\n", ""},
    {"Pause", "pause", "POST /v1/access HTTP/1.1\r\n", "{\"enabled\":false}"},
    {"Allow", "allow", "POST /v1/access HTTP/1.1\r\n", "{\"enabled\":true}"},
};

class QuarnctlCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(QuarnctlCommand, PrintsTheRecordAfterOneExchange) {
  const CommandCase& c = GetParam();
  // The extra member shows that the record is printed whole, not cut down to the fields quarnctl
  // knows.
  const Json record = {{"nodeId", test::test_node_id}, {"phase", "ready"}, {"extra", {1, 2}}};
  FakeAgent agent(FakeAnswer::ok(record));
  test::AgentHome home;
  home.publish(agent.port());

  const auto result = run_process({quarnctl, c.argument});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // Fatal, because back() on an empty string is undefined.
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');
  // Compared as parsed JSON, so key order and spacing in the output are free.
  EXPECT_EQ(Json::parse(result.out), record);
  EXPECT_EQ(result.out.find(test::test_token), std::string::npos);

  const auto received = agent.received();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_TRUE(received[0].starts_with(c.request_start)) << received[0];
  // The blank line is part of the expected ending, so the body must be exactly this. For status
  // the body is empty and the request has to stop right after its headers.
  EXPECT_TRUE(received[0].ends_with("\r\n\r\n" + c.body)) << received[0];
}

INSTANTIATE_TEST_SUITE_P(Table, QuarnctlCommand, testing::ValuesIn(command_cases),
                         test::CaseName());

// Where the descriptor leads, for a failure case.
enum class Setting {
  refusing_agent,     // an agent that answers 401
  token_echo,         // an agent whose record carries the descriptor's token
  nothing_listening,  // a stale descriptor
  no_descriptor,      // a Quarn folder without one
  no_home,            // neither QUARN_HOME nor HOME set
};

// The message is held without the line end, which the test adds when it compares.
struct FailureCase {
  const char* name;
  const char* command;
  Setting setting;
  std::string_view message;
};

const FailureCase failure_cases[] = {
    {"Refused", "pause", Setting::refusing_agent, agent::messages::agent_refused},
    {"TokenEchoed", "status", Setting::token_echo, agent::messages::invalid_status},
    {"NothingListening", "allow", Setting::nothing_listening, agent::messages::cannot_verify},
    {"NotRunning", "status", Setting::no_descriptor, agent::messages::agent_not_running},
    {"NoHome", "status", Setting::no_home, agent::messages::home_unavailable},
};

class QuarnctlFailure : public testing::TestWithParam<FailureCase> {};

// Every failure ends alike: status 1, nothing on standard output, the exchange's message alone
// on standard error. The fault and canary tests run quarnctl too and rely on this.
TEST_P(QuarnctlFailure, PrintsTheMessageAloneOnStandardError) {
  const FailureCase& c = GetParam();
  // Only the refusing_agent case meets this 401: token_echo replaces the answer, and the other
  // cases never publish this agent's port.
  FakeAgent agent(FakeAnswer::raw("HTTP/1.1 401 Unauthorized\r\n\r\n"));
  test::AgentHome home;
  test::ProcessResult result;
  switch (c.setting) {
    case Setting::refusing_agent:
      home.publish(agent.port());
      result = run_process({quarnctl, c.command});
      break;
    case Setting::token_echo:
      // The record has a node id and a phase like a good one, and the command test shows that an
      // additional member is accepted. The token inside note is therefore what makes this answer
      // invalid.
      agent.set_answer(FakeAnswer::ok({{"nodeId", std::string(test::test_node_id)},
                                       {"phase", "ready"},
                                       {"note", std::string(test::test_token)}}));
      home.publish(agent.port());
      result = run_process({quarnctl, c.command});
      break;
    case Setting::nothing_listening:
      // The descriptor itself is well formed here; only the connection to its port can fail.
      home.publish(test::unused_loopback_port());
      result = run_process({quarnctl, c.command});
      break;
    case Setting::no_descriptor:
      // Nothing was published, so the home folder exists but holds no descriptor.
      result = run_process({quarnctl, c.command});
      break;
    case Setting::no_home:
      // An empty optional removes the variable from the child's environment, so the folder made by
      // AgentHome cannot be found.
      result = run_process({quarnctl, c.command},
                           {{"QUARN_HOME", std::nullopt}, {"HOME", std::nullopt}});
      break;
  }
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string(c.message) + "\n");
  EXPECT_EQ(result.err.find(test::test_token), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, QuarnctlFailure, testing::ValuesIn(failure_cases),
                         test::CaseName());

// With QUARN_HOME removed, the descriptor has to be found at .quarn/local-control.json under HOME.
// The connection count shows that the port came from that very file.
TEST(Quarnctl, FindsTheDescriptorThroughHome) {
  FakeAgent agent(FakeAnswer::ok_record());
  test::TempFolder home;
  std::filesystem::create_directory(home.path() / ".quarn");
  test::write_file(home.path() / ".quarn" / "local-control.json",
                   test::descriptor_json(agent.port()));
  const auto result = run_process({quarnctl, "status"},
                                  {{"QUARN_HOME", std::nullopt}, {"HOME", home.path().string()}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(agent.connections(), 1U);
}

// The descriptor names the agent's local socket: quarnctl goes there alone, as the app does.
TEST(Quarnctl, UsesTheLocalSocketAloneWhenTheDescriptorNamesOne) {
  // This agent works and its port is in the descriptor. If quarnctl fell back to the port when the
  // socket failed, the first run would succeed instead of ending with status 1.
  FakeAgent on_port(FakeAnswer::ok_record());
  test::AgentHome home;
  nlohmann::ordered_json descriptor =
      nlohmann::ordered_json::parse(test::descriptor_json(on_port.port()));
  // The name is relative; the second agent below listens on that name inside the home folder.
  descriptor["socket"] = "local-control.sock";
  home.publish_raw(descriptor.dump());

  const auto missing = run_process({quarnctl, "pause"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, std::string(agent::messages::cannot_verify) + "\n");

  // The socket appears only now, after the failed run. The descriptor is unchanged, so the agent
  // behind the socket is the only difference between the two runs.
  FakeAgent on_socket(FakeAnswer::ok_record(), home.folder() / "local-control.sock");
  const auto paused = run_process({quarnctl, "pause"});
  EXPECT_EQ(paused.exit_code, 0) << paused.err;
  EXPECT_EQ(Json::parse(paused.out).at("phase"), "paused");
  ASSERT_EQ(on_socket.received().size(), 1U);
  EXPECT_TRUE(on_socket.received()[0].ends_with("\r\n\r\n{\"enabled\":false}"));
  // Zero here covers both runs, the failed one as well as the one that succeeded.
  EXPECT_EQ(on_port.connections(), 0U);
}

// The arguments leave out the program's own path, which the test puts in front.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
};

// Commands match in exact case, and an empty argument is no better than none. The options count
// only when they stand alone: together, or beside a command in either order, they are a usage
// error.
const UsageCase usage_cases[] = {
    {"NoArgument", {}},
    {"Unknown", {"stop"}},
    {"WrongCase", {"Status"}},
    {"Empty", {""}},
    {"ShortHelp", {"-h"}},
    {"HelpWithCommand", {"--help", "status"}},
    {"VersionAfterCommand", {"status", "--version"}},
    {"HelpAndVersion", {"--help", "--version"}},
    {"ExtraArgument", {"status", "now"}},
    {"TwoCommands", {"pause", "allow"}},
};

class QuarnctlUsage : public testing::TestWithParam<UsageCase> {};

// A working agent is published so that zero connections means quarnctl did not try, not that it
// could not. Status 2 keeps a wrong call apart from a failed exchange, which ends with 1.
TEST_P(QuarnctlUsage, PrintsUsageAndTalksToNoOne) {
  FakeAgent agent(FakeAnswer::ok_record());
  test::AgentHome home;
  home.publish(agent.port());
  std::vector<std::string> argv = {quarnctl};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const auto result = run_process(argv);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, usage);
  EXPECT_EQ(agent.connections(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Table, QuarnctlUsage, testing::ValuesIn(usage_cases), test::CaseName());

// As command-line tools answer them: on standard output, status 0, and no exchange.
struct OptionCase {
  const char* name;
  const char* argument;
  std::vector<std::string> lines_in_order;  // each starts a line of the output
};

// The spaces around each name matter: "  status " matches the line that describes the command, but
// not "status|" in the usage line.
const OptionCase option_cases[] = {
    {"Help",
     "--help",
     {"usage: quarnctl status|pause|allow\n", "  status ", "  pause ", "  allow ", "  --help ",
      "  --version "}},
    {"Version", "--version", {"quarnctl 0.1.0\n"}},
};

class QuarnctlOption : public testing::TestWithParam<OptionCase> {};

TEST_P(QuarnctlOption, PrintsToStandardOutputAndTalksToNoOne) {
  FakeAgent agent(FakeAnswer::ok_record());
  test::AgentHome home;
  home.publish(agent.port());
  const auto result = run_process({quarnctl, GetParam().argument});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');
  // Each search starts where the last match ended, which enforces the order. For --help the usage
  // line matches at 0 and is 35 characters long, so "  status " is looked for from 35 onwards.
  std::size_t from = 0;
  for (const auto& line : GetParam().lines_in_order) {
    const std::size_t at = result.out.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing " << line << " in:\n" << result.out;
    // A match must begin a line. The test for 0 comes first so that out[at - 1] is never read
    // before the start of the text.
    EXPECT_TRUE(at == 0 || result.out[at - 1] == '\n') << line;
    from = at + line.size();
  }
  EXPECT_EQ(agent.connections(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Table, QuarnctlOption, testing::ValuesIn(option_cases), test::CaseName());

}  // namespace
}  // namespace quarn
