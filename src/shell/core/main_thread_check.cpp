/*
 * Compares the calling thread with the queue's main thread and aborts on a mismatch; compiled only
 * when thread checks are on.
 */
#include "shell/core/main_thread_check.hpp"

#if defined(QUARN_THREAD_CHECKS) && QUARN_THREAD_CHECKS

#include <cstdio>
#include <cstdlib>

namespace quarn::shell {

void check_main_thread(const MainThreadQueue& queue, const char* function) {
  if (!queue.bound() || !queue.accepting() || queue.on_main_thread()) return;
  std::fprintf(stderr, "quarn: %s: called on another thread; only the main thread may call it\n",
               function);
  // Flushed first because abort need not flush streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace quarn::shell

#endif
