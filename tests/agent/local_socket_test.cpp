// The exchange over the agent's local socket, against real sockets in a real Quarn folder: the
// same bytes as over loopback, the port never touched while a socket is named, and every socket
// that is not what it should be refused before a byte goes out, with no way back to the port.
// (How each misbehaving agent ends, and within which time, is the fault matrix, which runs over
// both ways: tests/faults/agent_faults_test.cpp.)

#include "agent/local_socket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "agent/unique_fd.hpp"
#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"
#include "support/foreign_listener.hpp"
#include "support/loopback_listener.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"

namespace quarn::agent {
namespace {

namespace fs = std::filesystem;
using test::AgentHome;
using test::FakeAgent;
using test::FakeAnswer;

constexpr std::string_view socket_name = "local-control.sock";

// A descriptor for an agent on `port` whose "socket" member holds `socket_json` (JSON text).
std::string descriptor_naming(std::uint16_t port, const std::string& socket_json) {
  nlohmann::ordered_json descriptor = nlohmann::ordered_json::parse(test::descriptor_json(port));
  descriptor["socket"] = nlohmann::ordered_json::parse(socket_json);
  return descriptor.dump();
}

// The failure message of an exchange, or what it answered instead.
std::string outcome(const Result<Json>& result) {
  return result ? "answered " + result->dump() : result.error();
}

std::string json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

TEST(LocalSocket, CarriesExactlyTheLoopbackBytesAndThePortGetsNone) {
  FakeAgent on_port(FakeAnswer::ok_record());
  AgentHome home;
  FakeAgent on_socket(FakeAnswer::ok_record(), home.folder() / socket_name);
  home.publish_raw(descriptor_naming(on_port.port(), json_text(socket_name)));
  const std::string common = "Host: 127.0.0.1:" + std::to_string(on_port.port()) +
                             "\r\nAuthorization: Bearer " + std::string(test::test_token) +
                             "\r\nContent-Type: application/json\r\n";

  for (const std::optional<bool> access : {std::optional<bool>{}, std::optional{false}, {true}}) {
    const Result<Json> result = request(access);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->at("nodeId"), test::test_node_id);
  }
  const std::vector<std::string> received = on_socket.received();
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(received[0], "GET /v1/status HTTP/1.1\r\n" + common +
                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(received[1], "POST /v1/access HTTP/1.1\r\n" + common +
                             "Content-Length: 17\r\nConnection: close\r\n\r\n{\"enabled\":false}");
  EXPECT_EQ(received[2], "POST /v1/access HTTP/1.1\r\n" + common +
                             "Content-Length: 16\r\nConnection: close\r\n\r\n{\"enabled\":true}");
  EXPECT_EQ(on_socket.connections(), 3U);
  EXPECT_EQ(on_port.connections(), 0U);
}

// A Quarn folder whose path is far longer than a socket address can hold: the socket is reached
// through the opened folder.
TEST(LocalSocket, AQuarnFolderOfAnyLengthServes) {
  FakeAgent on_port(FakeAnswer::ok_record());
  AgentHome home;
  const fs::path deep = home.folder() / std::string(100, 'd') / std::string(100, 'e');
  fs::create_directories(deep);
  const UniqueFd opened(::open(deep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(opened.valid());
  FakeAgent on_socket(FakeAnswer::ok_record(), "/proc/self/fd/" + std::to_string(opened.get()) +
                                                   "/" + std::string(socket_name));
  const test::ScopedEnv quarn_home("QUARN_HOME", deep.string());
  test::write_file(deep / "local-control.json",
                   descriptor_naming(on_port.port(), json_text(socket_name)));

  const Result<Json> result = request(false);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(on_socket.received().size(), 1U);
  EXPECT_EQ(on_port.connections(), 0U);
}

// Where the named socket leads. Beside each, the port serves and a good socket of ours listens
// outside the Quarn folder: whatever is not refused reaches one of them.
struct WrongSocket {
  const char* name;
  // Makes the row's socket in `folder` (the Quarn folder) and returns the "socket" member's
  // JSON; `outside` is the path of a good socket of ours outside the folder.
  std::string (*make)(const fs::path& folder, const fs::path& outside);
};

void PrintTo(const WrongSocket& row, std::ostream* out) { *out << row.name; }

std::string stale_socket(const fs::path& folder, const fs::path& /*outside*/) {
  ::close(test::listen_on_local_socket(folder / socket_name, 1));  // the file stays, unserved
  return json_text(socket_name);
}

const WrongSocket wrong_sockets[] = {
    {"NoSuchSocket", [](const fs::path&, const fs::path&) { return json_text(socket_name); }},
    {"StaleSocket", stale_socket},
    {"RegularFile",
     [](const fs::path& folder, const fs::path&) {
       test::write_file(folder / socket_name, "");
       return json_text(socket_name);
     }},
    {"LinkToASocketOutside",
     [](const fs::path& folder, const fs::path& outside) {
       fs::create_symlink(outside, folder / socket_name);
       return json_text(socket_name);
     }},
    {"AbsolutePathOutside",
     [](const fs::path&, const fs::path& outside) { return json_text(outside.string()); }},
    {"RelativePathOutside",
     [](const fs::path&, const fs::path& outside) {
       return json_text("../" + outside.parent_path().filename().string() + "/" +
                        outside.filename().string());
     }},
    {"PathInASubfolder",
     [](const fs::path& folder, const fs::path& outside) {
       fs::create_directory(folder / "sub");
       fs::create_symlink(outside, folder / "sub" / socket_name);
       return json_text("sub/" + std::string(socket_name));
     }},
    {"Empty", [](const fs::path&, const fs::path&) { return json_text(""); }},
    {"Dot", [](const fs::path&, const fs::path&) { return json_text("."); }},
    {"DotDot", [](const fs::path&, const fs::path&) { return json_text(".."); }},
    {"Number", [](const fs::path&, const fs::path&) { return std::string("5"); }},
    {"Null", [](const fs::path&, const fs::path&) { return std::string("null"); }},
    {"Object",
     [](const fs::path&, const fs::path&) { return "{\"name\":" + json_text(socket_name) + "}"; }},
};

class WrongLocalSocket : public testing::TestWithParam<WrongSocket> {};

TEST_P(WrongLocalSocket, IsRefusedWithoutFallingBackToThePort) {
  FakeAgent on_port(FakeAnswer::ok_record());
  const test::TempFolder elsewhere;
  FakeAgent outside(FakeAnswer::ok_record(), elsewhere.path() / socket_name);
  AgentHome home;
  home.publish_raw(descriptor_naming(
      on_port.port(), GetParam().make(home.folder(), elsewhere.path() / socket_name)));

  for (const std::optional<bool> access : {std::optional<bool>{}, std::optional{false}, {true}}) {
    const Result<Json> result = request(access);
    ASSERT_FALSE(result.has_value()) << result->dump();
    EXPECT_EQ(result.error(), messages::cannot_verify);
  }
  EXPECT_EQ(on_port.connections(), 0U) << "the exchange fell back to the port";
  EXPECT_EQ(outside.connections(), 0U) << "a socket outside the Quarn folder was used";
}

INSTANTIATE_TEST_SUITE_P(Table, WrongLocalSocket, testing::ValuesIn(wrong_sockets),
                         test::CaseName());

TEST(LocalSocket, ASocketNamedTwiceIsNoSocket) {
  FakeAgent on_port(FakeAnswer::ok_record());
  AgentHome home;
  FakeAgent on_socket(FakeAnswer::ok_record(), home.folder() / socket_name);
  std::string text = descriptor_naming(on_port.port(), json_text(socket_name));
  text.insert(1, "\"socket\":" + json_text(socket_name) + ",");
  home.publish_raw(text);
  EXPECT_EQ(outcome(request(false)), messages::cannot_verify);
  EXPECT_EQ(on_socket.connections() + on_port.connections(), 0U);
}

// Another user's part in the socket: the file, or the process that listens on it. Each is
// refused on its own, before a byte is sent.
class LocalSocketOfAnotherUser : public testing::Test {
 protected:
  void SetUp() override { QUARN_NEEDS_ANOTHER_USER(); }
  FakeAgent on_port_{FakeAnswer::ok_record()};
  AgentHome home_;
};

TEST_F(LocalSocketOfAnotherUser, AFileOfAnotherUserIsRefused) {
  // Our own listener, but the file in the folder is another user's.
  FakeAgent on_socket(FakeAnswer::ok_record(), home_.folder() / socket_name);
  ASSERT_EQ(
      ::lchown((home_.folder() / socket_name).c_str(), test::another_user, test::another_user), 0);
  home_.publish_raw(descriptor_naming(on_port_.port(), json_text(socket_name)));
  EXPECT_EQ(outcome(request(false)), messages::cannot_verify);
  EXPECT_EQ(on_socket.connections(), 0U);
  EXPECT_EQ(on_port_.connections(), 0U);
}

TEST_F(LocalSocketOfAnotherUser, AListenerOfAnotherUserGetsNoByte) {
  // The file is ours, but the process listening on it runs as another user.
  test::ForeignListener listener(FakeAnswer::ok_record().bytes, test::ForeignListener::Mode::answer,
                                 home_.folder() / socket_name);
  home_.publish_raw(descriptor_naming(on_port_.port(), json_text(socket_name)));
  for (const std::optional<bool> access : {std::optional<bool>{}, std::optional{false}, {true}}) {
    EXPECT_EQ(outcome(request(access)), messages::cannot_verify);
  }
  const std::optional<std::vector<std::string>> received = listener.finish();
  ASSERT_TRUE(received.has_value()) << "the other user's listener failed";
  ASSERT_EQ(received->size(), 3U) << "every exchange reached the listener";
  for (const std::string& bytes : *received) EXPECT_EQ(bytes, "");
  EXPECT_EQ(on_port_.connections(), 0U);
}

TEST(LocalSocketName, OnlyAPlainNameInTheFolder) {
  EXPECT_TRUE(is_socket_name("local-control.sock"));
  EXPECT_TRUE(is_socket_name(".hidden"));
  EXPECT_TRUE(is_socket_name(std::string(64, 'n')));
  EXPECT_FALSE(is_socket_name(std::string(65, 'n')));
  const std::string_view wrong_names[] = {
      "", ".", "..", "a/b", "/abs", "a/", std::string_view("a\0b", 3)};
  for (const std::string_view wrong : wrong_names) {
    EXPECT_FALSE(is_socket_name(wrong)) << wrong;
  }
}

}  // namespace
}  // namespace quarn::agent
