#include "without_socket_diagnostics.hpp"

#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <thread>

#include "support/seccomp_filter.hpp"

namespace quarn::test {

namespace {

// For the calling thread alone: socket(AF_NETLINK, ...) fails, every other call goes on. The
// first argument's low word is the family (both machines are little-endian).
bool refuse_netlink_sockets() {
  return install_seccomp_filter(
      {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, test::seccomp_fails_with(EAFNOSUPPORT)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      },
      test::FilterScope::this_thread);
}

// Only this thread's view changes: it leaves the process's filesystem attributes and mount
// namespace, and its mounts are kept from propagating back before anything is mounted.
bool hide_proc() {
  return ::unshare(CLONE_FS | CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") == 0;
}

bool run_on_thread(bool without_proc, const std::function<void()>& body) {
  bool refused = false;
  std::thread thread([&] {
    refused = (!without_proc || hide_proc()) && refuse_netlink_sockets();
    if (refused) body();
  });
  thread.join();
  return refused;
}

}  // namespace

bool run_without_socket_diagnostics(const std::function<void()>& body) {
  return run_on_thread(false, body);
}

bool run_without_any_owner_table(const std::function<void()>& body) {
  return run_on_thread(true, body);
}

}  // namespace quarn::test
