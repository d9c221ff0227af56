/*
 * Builds a packaged agent in temporary folders and reads back what the fixture program recorded.
 * The constructor passes the record folder on through an environment variable, so a PackagedAgent
 * has to exist before the child is started. Marks and records are plain files: the wait functions
 * poll until a mark exists, and the readers parse a record's bytes. The free functions reap a
 * child and inspect this process's own descriptors.
 */
#include "packaged_agent_fixture.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/descriptor_files.hpp"

namespace quarn::agent::testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// records_ is declared before record_env_ and therefore built first, which is why its path can be
// used here.
PackagedAgent::PackagedAgent() : record_env_("QUARN_FIXTURE_RECORD", records_.path().string()) {
  // Creates agent/ together with agent/dist; make() relies on both and creates no parent folders.
  fs::create_directories(agent_folder() / "dist");
}

void PackagedAgent::make_runtime(Shape shape) const {
  make(agent_folder() / "node", shape, /*program=*/true);
}

void PackagedAgent::make_entry(Shape shape) const {
  make(agent_folder() / "dist" / "cli.js", shape, /*program=*/false);
}

// `program` matters only for link_to_file. copy_file and create_symlink throw when `path` already
// exists, so give each path its shape once.
void PackagedAgent::make(const fs::path& path, Shape shape, bool program) const {
  const fs::path fixture = QUARN_FIXTURE_AGENT;
  switch (shape) {
    case Shape::fixture_program:
      fs::copy_file(fixture, path);
      fs::permissions(path, fs::perms(0755));
      break;
    case Shape::plain_file:
      test::write_file(path, "// the agent's scripts would be here\n");
      fs::permissions(path, fs::perms(0644));
      break;
    case Shape::executable_text:
      test::write_file(path, "not a program\n");
      fs::permissions(path, fs::perms(0755));
      break;
    case Shape::link_to_file: {
      // For dist/cli.js the target is cli.js.target, directly in the resource folder and outside
      // agent/.
      fs::path target = resources() / (path.filename().string() + ".target");
      if (program) {
        target = fixture;
      } else {
        test::write_file(target, "// linked entry\n");
      }
      fs::create_symlink(target, path);
      break;
    }
    case Shape::folder:
      fs::create_directory(path);
      break;
    case Shape::broken_link:
      fs::create_symlink(resources() / "nowhere", path);
      break;
    case Shape::missing:
      break;
  }
}

// The mark is looked for before the clock is read, so even a zero timeout gets one look.
bool PackagedAgent::wait_for(const std::string& mark, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!fs::exists(records_.path() / mark)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool PackagedAgent::wait_started(std::chrono::milliseconds timeout) const {
  return wait_for("started", timeout);
}
bool PackagedAgent::wait_eof(std::chrono::milliseconds timeout) const {
  return wait_for("eof", timeout);
}
bool PackagedAgent::has_started() const { return fs::exists(records_.path() / "started"); }
bool PackagedAgent::has_seen_eof() const { return fs::exists(records_.path() / "eof"); }

// A record that cannot be opened reads as an empty string, so the list readers then return an
// empty list.
std::string PackagedAgent::read_record(const std::string& name) const {
  std::ifstream in(records_.path() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Every item must end in NUL: "a\0\0b\0" gives "a", "" and "b", which keeps empty arguments, while
// text after the last NUL is dropped.
std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t end = text.find('\0'); end != std::string::npos;
       start = end + 1, end = text.find('\0', start)) {
    items.push_back(text.substr(start, end - start));
  }
  return items;
}

}  // namespace

std::vector<std::string> PackagedAgent::recorded_argv() const {
  return split_at_nul(read_record("argv"));
}
std::vector<std::string> PackagedAgent::recorded_environment() const {
  return split_at_nul(read_record("environ"));
}
std::string PackagedAgent::recorded_cwd() const { return read_record("cwd"); }

std::vector<std::pair<int, std::string>> PackagedAgent::recorded_descriptors() const {
  std::vector<std::pair<int, std::string>> result;
  std::istringstream lines(read_record("fds"));
  std::string line;
  while (std::getline(lines, line)) {
    // Splitting at the first space keeps targets that contain spaces whole: "3 /tmp/a b" becomes 3
    // and "/tmp/a b".
    const std::size_t space = line.find(' ');
    result.emplace_back(std::stoi(line.substr(0, space)), line.substr(space + 1));
  }
  return result;
}

// A successful wait reaps the child, so a second call for the same pid returns nothing. After a
// timeout the child is still unreaped and can be waited for again.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

std::vector<int> open_descriptors() {
  std::vector<int> numbers;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    numbers.push_back(std::stoi(entry.path().filename().string()));
  }
  // The iterator's own descriptor is listed too; it is closed again by now.
  std::erase_if(numbers, [](int fd) { return ::fcntl(fd, F_GETFD) < 0; });
  // Directory order is unspecified; sorting makes results comparable and lets
  // descriptor_with_target return the lowest match.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::optional<int> descriptor_with_target(const std::string& target) {
  for (const int fd : open_descriptors()) {
    std::error_code error;
    // With the error code, a link that cannot be read is skipped instead of throwing.
    const fs::path link = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (!error && link.string() == target) return fd;
  }
  return std::nullopt;
}

}  // namespace quarn::agent::testing_support
