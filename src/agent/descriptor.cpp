// Finding and reading the descriptor file. The content checks are in descriptor_parser.cpp.

#include "agent/descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "agent/messages.hpp"
#include "agent/unique_fd.hpp"

namespace quarn::agent {

namespace {

bool is_acceptable_file(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_size >= 0 &&
         static_cast<std::size_t>(status.st_size) <= descriptor_size_limit;
}

}  // namespace

// Reads at most one byte past the limit, so a file that grew after it was checked is noticed.
// A short read that brings exactly the size the file's status gave is its end: a file that grew
// since would have given more. The buffer is left uninitialised: only bytes read are looked at.
Result<Descriptor> read_descriptor(int fd, std::size_t size_from_status) {
  std::array<char, descriptor_size_limit + 1> bytes;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(messages::cannot_read_descriptor);
    }
    if (got == 0) break;
    const bool short_read = static_cast<std::size_t>(got) < bytes.size() - filled;
    filled += static_cast<std::size_t>(got);
    if (short_read && filled == size_from_status) break;
  }
  if (filled > descriptor_size_limit) return fail(messages::invalid_descriptor);
  return parse_descriptor(std::string_view(bytes.data(), filled));
}

namespace {

// Why the descriptor could not be opened, told from the status of the path itself: gone or
// unreachable, not a regular file (a link, a socket, ...), or a file we may not read.
std::unexpected<std::string> open_failure(const std::filesystem::path& path) {
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0) return fail(messages::agent_not_running);
  if (!is_acceptable_file(link_status)) return fail(messages::invalid_descriptor);
  return fail(messages::cannot_read_descriptor);
}

}  // namespace

std::optional<std::filesystem::path> quarn_folder() {
  if (const char* quarn_home = std::getenv("QUARN_HOME")) return std::filesystem::path(quarn_home);
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home) / ".quarn";
  return std::nullopt;
}

std::optional<std::filesystem::path> descriptor_path() {
  std::optional<std::filesystem::path> folder = quarn_folder();
  if (!folder) return std::nullopt;
  return *folder / "local-control.json";
}

Result<Descriptor> load_descriptor() {
  const std::optional<std::filesystem::path> path = descriptor_path();
  if (!path) return fail(messages::home_unavailable);

  // One open file is checked and read, so nothing can be swapped in between. O_NOFOLLOW
  // refuses a final symbolic link, O_NONBLOCK keeps a FIFO from hanging the open, O_NOCTTY keeps
  // a terminal from becoming ours. Only when the open fails is the path itself looked at.
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return open_failure(*path);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(messages::cannot_read_descriptor);
  if (!is_acceptable_file(status)) return fail(messages::invalid_descriptor);
  // Only our own agent writes our descriptor. A file of another user's, reached through a folder
  // or link that user controls, would hand our token to whoever listens on its port.
  if (status.st_uid != ::geteuid()) return fail(messages::invalid_descriptor);
  return read_descriptor(fd.get(), static_cast<std::size_t>(status.st_size));
}

}  // namespace quarn::agent
