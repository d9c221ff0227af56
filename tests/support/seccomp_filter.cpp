/*
 * Puts a fixed architecture check in front of the caller's BPF instructions and installs the whole
 * through the raw seccomp system call.
 */
#include "support/seccomp_filter.hpp"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace quarn::test {
namespace {

#if defined(__x86_64__)
constexpr unsigned this_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_architecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned this_architecture = 0;
#endif

}  // namespace

unsigned seccomp_fails_with(unsigned error) {
  return SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA);
}

bool install_seccomp_filter(std::initializer_list<sock_filter> body, FilterScope scope) {
  if (this_architecture == 0) return false;
  // System call numbers differ between architectures, so the body must not judge a foreign one. On
  // a match the jump skips one instruction, the ALLOW, and lands on the body's first; otherwise it
  // falls into ALLOW.
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_architecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  filter.insert(filter.end(), body);
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  // Without this bit only root may install a filter; it only keeps exec() from raising
  // privileges.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  // With TSYNC, a thread that cannot take the filter makes the call return that thread's id, a
  // positive number, so only 0 counts as success.
  const unsigned flags = scope == FilterScope::every_thread ? SECCOMP_FILTER_FLAG_TSYNC : 0;
  return ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program) == 0;
}

}  // namespace quarn::test
