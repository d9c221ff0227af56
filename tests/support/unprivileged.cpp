/*
 * Runs a callback as an unprivileged user in a forked child and brings its string back through a
 * pipe; the child's exit status decides whether that string counts.
 */
#include "support/unprivileged.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quarn::test {

namespace {

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

bool another_user_available() { return ::geteuid() == 0; }

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(ends[0]);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(another_user) != 0 ||
        ::setuid(another_user) != 0) {
      ::_exit(3);
    }
    write_all(ends[1], body());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string result;
  char buffer[512];
  // Reads to end of file before waiting: a child with more text than the pipe holds would block in
  // write while the parent blocked in waitpid. The end comes only because the parent has closed
  // its own write end.
  for (;;) {
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

}  // namespace quarn::test
