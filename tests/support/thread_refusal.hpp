#pragma once
// A process that the system gives no new thread, as when another user has taken the last task
// slots: from the call on, every thread's request for a new thread fails with EAGAIN ("Resource
// temporarily unavailable"), as a full pids cgroup makes it fail, while new processes may still
// be started. Irreversible: call it in a process of the test's own (a forked child).
namespace quarn::test {

// True once it holds for every thread of the process; false when the system offers no way to
// refuse (no seccomp filter, another architecture).
[[nodiscard]] bool refuse_new_threads();

}  // namespace quarn::test
