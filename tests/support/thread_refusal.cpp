#include "support/thread_refusal.hpp"

#include <linux/seccomp.h>
#include <sched.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <system_error>
#include <thread>

#include "support/seccomp_filter.hpp"

namespace quarn::test {

bool refuse_new_threads() {
  // clone3 is refused as unknown, so the C library falls back to clone, whose flags can be read:
  // clone with CLONE_THREAD (a new thread) fails as a full task table makes it fail, any other
  // clone (fork, posix_spawn) passes. Every thread of the process at once.
  const bool installed = install_seccomp_filter(
      {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, seccomp_fails_with(ENOSYS)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
          // The flags' low 32 bits (args[0] on a little-endian machine).
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
          BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, seccomp_fails_with(EAGAIN)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      },
      FilterScope::every_thread);
  if (!installed) return false;
  try {
    std::thread([] {}).join();
    return false;  // a thread was still given
  } catch (const std::system_error& refused) {
    return refused.code().value() == EAGAIN;
  }
}

}  // namespace quarn::test
