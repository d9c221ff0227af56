// Finding and reading the descriptor file. The content checks are in descriptor_parser.cpp.

#include "agent/descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "agent/messages.hpp"
#include "agent/unique_fd.hpp"

namespace quarn::agent {

namespace {

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view message) { return Failure(std::string(message)); }

bool is_acceptable_file(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_size >= 0 &&
         static_cast<std::size_t>(status.st_size) <= descriptor_size_limit;
}

// Reads at most one byte past the limit, so a file that grew after it was checked is noticed.
std::expected<std::string, std::string> read_bounded(int fd) {
  std::string bytes(descriptor_size_limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(messages::cannot_read_descriptor);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > descriptor_size_limit) return fail(messages::invalid_descriptor);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<std::filesystem::path> descriptor_path() {
  std::filesystem::path folder;
  if (const char* quarn_home = std::getenv("QUARN_HOME")) {
    folder = quarn_home;
  } else if (const char* home = std::getenv("HOME")) {
    folder = std::filesystem::path(home) / ".quarn";
  } else {
    return std::nullopt;
  }
  return folder / "local-control.json";
}

std::expected<Descriptor, std::string> load_descriptor() {
  const std::optional<std::filesystem::path> path = descriptor_path();
  if (!path) return fail(messages::home_unavailable);

  // The status of the path itself decides between "not running" and "not a regular file",
  // before anything is opened (opening a device or FIFO could have effects of its own).
  struct stat link_status {};
  if (::lstat(path->c_str(), &link_status) != 0) return fail(messages::agent_not_running);
  if (!is_acceptable_file(link_status)) return fail(messages::invalid_descriptor);

  // The file may be swapped between lstat and open: O_NOFOLLOW refuses a link that appeared,
  // O_NONBLOCK keeps a FIFO from hanging the open, and the checks are repeated on what opened.
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    return fail(errno == ELOOP ? messages::invalid_descriptor : messages::cannot_read_descriptor);
  }
  struct stat open_status {};
  if (::fstat(fd.get(), &open_status) != 0) return fail(messages::cannot_read_descriptor);
  if (!is_acceptable_file(open_status)) return fail(messages::invalid_descriptor);

  auto bytes = read_bounded(fd.get());
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return parse_descriptor(*bytes);
}

}  // namespace quarn::agent
