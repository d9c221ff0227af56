#pragma once
// The main-thread rule of the shell's core and of any backend, checked against the main-thread
// queue: the main thread is the one the queue is bound to. QUARN_CORE_MAIN_THREAD_ONLY(queue) at
// the top of an entry that only the main thread may call aborts a build made with thread checks
// (QUARN_THREAD_CHECKS, set in the test and sanitizer builds) with one line on stderr naming the
// function, when another thread calls it. Before the queue is bound (a test making objects before
// it runs a loop) and once it stopped (the loop ended) every caller passes, as in the GTK
// backend's own check (shell/gtk/main_thread_check.hpp), which asks GLib instead. Elsewhere it is
// nothing at all.
#if defined(QUARN_THREAD_CHECKS) && QUARN_THREAD_CHECKS

#include "shell/main_thread_queue.hpp"

namespace quarn::shell {
// Returns when the calling thread may act as `queue`'s main thread; aborts otherwise.
void check_main_thread(const MainThreadQueue& queue, const char* function);
}  // namespace quarn::shell

#define QUARN_CORE_MAIN_THREAD_ONLY(queue) \
  ::quarn::shell::check_main_thread((queue), __PRETTY_FUNCTION__)

#else

#define QUARN_CORE_MAIN_THREAD_ONLY(queue) static_cast<void>(0)

#endif
