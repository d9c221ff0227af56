// The single-instance claim where no session bus can be used: the process runs alone, and the
// main thread waits no longer than the claim's limit, even for a bus that never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "shell/gtk/session_instance.hpp"
#include "support/case_name.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quarn::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Far more than a claim that gives up at its limit needs, even on two busy cores.
constexpr auto slack = 5s;

// A Unix socket that takes connections (into its backlog) and never reads or answers.
class SilentListener {
 public:
  explicit SilentListener(const std::filesystem::path& path)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bound_ = fd_ >= 0 &&
             ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
             ::listen(fd_, 8) == 0;
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  [[nodiscard]] bool listening() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

enum class Bus { nothing_listens, never_answers, not_configured };

struct NoBusCase {
  const char* name;
  Bus bus;
};

class ClaimWithoutBus : public testing::TestWithParam<NoBusCase> {};

TEST_P(ClaimWithoutBus, RunsAloneWithinTheLimit) {
  test::TempFolder folder;
  const auto socket_path = folder.path() / "bus-socket";
  SilentListener silent(socket_path);
  ASSERT_TRUE(silent.listening());
  std::optional<std::string> address = "unix:path=" + (folder.path() / "no-socket").string();
  if (GetParam().bus == Bus::never_answers) address = "unix:path=" + socket_path.string();
  if (GetParam().bus == Bus::not_configured) address.reset();
  // A runtime folder with no bus in it (GLib keeps the first one it reads for the process).
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
  test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", address);

  bool activated = false;
  const auto started = std::chrono::steady_clock::now();
  const auto instance =
      SessionInstance::claim("com.fernsilo.quarn.control.test", [&] { activated = true; });
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(instance.role(), SessionInstance::Role::alone);
  EXPECT_LT(waited, claim_limit + slack);
  EXPECT_FALSE(activated);
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimWithoutBus,
                         testing::Values(NoBusCase{"NothingListens", Bus::nothing_listens},
                                         NoBusCase{"NeverAnswers", Bus::never_answers},
                                         NoBusCase{"NotConfigured", Bus::not_configured}),
                         test::CaseName());

}  // namespace
}  // namespace quarn::shell::gtk
