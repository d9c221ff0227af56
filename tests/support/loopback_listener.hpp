#pragma once
// Plumbing shared by the test servers on 127.0.0.1 and on local sockets. Failures throw
// std::system_error: they are faults of the test machine, not outcomes under test.

#include <cstdint>
#include <filesystem>

namespace quarn::test {

// A listening socket on 127.0.0.1 at a port the system chose, which is stored in `port`.
// `socket_flags` is added to SOCK_STREAM | SOCK_CLOEXEC (SOCK_NONBLOCK, say).
int listen_on_loopback(int backlog, std::uint16_t& port, int socket_flags = 0);

// A Unix stream socket bound at `path` (made there, mode as the umask leaves it). With `listen`
// false it is bound only, for a caller that listens later (as another user, say).
int listen_on_local_socket(const std::filesystem::path& path, int backlog, int socket_flags = 0,
                           bool listen = true);

// A pipe whose write end, once closed, wakes every poll on its read end: how a server's loop is
// told to stop. `listener` is closed too when the pipe cannot be made.
struct StopPipe {
  int read_end = -1;
  int write_end = -1;
};
StopPipe make_stop_pipe(int listener);

}  // namespace quarn::test
