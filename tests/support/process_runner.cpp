/*
 * Spawns the child with its output and error on two pipes, drains both together until each reaches
 * end of file, then collects the exit status. One deadline covers both phases, and passing it
 * kills the child. Reading both pipes in one poll loop matters: a child blocked on a full pipe
 * that nobody reads would never finish.
 */
#include "support/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace quarn::test {

namespace {

// Inherited entries named in `changes` are dropped first and the new values appended after.
// Matching on name plus "=" keeps "PATH" from also removing "PATH_X=1".
std::vector<std::string> changed_environment(const EnvChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : changes) {
      if (text.starts_with(name + "=")) replaced = true;
    }
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// The pointers borrow from `strings`, which must stay alive and unchanged while they are used. The
// final null ends the list, as exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const EnvChanges& env_changes,
                          std::chrono::milliseconds time_limit) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the child, except the copies that dup2 makes as
  // descriptors 1 and 2.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = changed_environment(env_changes);
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(env);
  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno, hence the throw from `spawned`
  // below.
  const int spawned = ::posix_spawn(&pid, args.at(0).c_str(), &actions, nullptr,
                                    arg_pointers.data(), env_pointers.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::system_error(spawned, std::generic_category(), "posix_spawn " + args.at(0));
  }

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  pollfd entries[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // This can also happen after the child has exited, if a process it started still holds a pipe
    // open.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    const int ready = ::poll(entries, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (entries[i].fd < 0 || entries[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(entries[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(entries[i].fd);
        // poll() skips negative descriptors, so a finished stream stays in the array without
        // waking the loop.
        entries[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (const pollfd& entry : entries) {
    if (entry.fd >= 0) ::close(entry.fd);
  }

  // The child may have closed its output and still be running: keep to the time limit.
  int status = 0;
  // WNOHANG with short sleeps lets the deadline be checked between tries, which a blocking wait
  // would not.
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    // The timed_out test keeps the kill from being sent again on each pass.
    if (std::chrono::steady_clock::now() >= deadline && !result.timed_out) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
    }
    ::usleep(2000);
  }
  // A child killed at the limit normally shows exit_code -1 and term_signal SIGKILL.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

}  // namespace quarn::test
