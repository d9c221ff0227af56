#pragma once
// The main-thread rule, checked. QUARN_MAIN_THREAD_ONLY() at the top of an entry that only the
// main thread may call aborts a build made with thread checks (the test and sanitizer builds set
// QUARN_THREAD_CHECKS) with one line on stderr naming the function, when another thread calls it.
// Elsewhere it is nothing at all: no call, no symbol.
//
// The main thread is the one that owns GLib's default main context: the thread that runs the
// loop, where the main-thread queue (MainLoopQueue) is bound and runs its work. While no thread
// owns the context (before the loop runs, after it ended) every caller passes, as a test may make
// backend objects before it runs a loop; a call from another thread while the loop runs, or while
// the main thread holds the context, is caught.
#if defined(QUARN_THREAD_CHECKS) && QUARN_THREAD_CHECKS

namespace quarn::shell::gtk {
// Returns when the calling thread may act as the main thread; aborts otherwise.
void check_main_thread(const char* function);
}  // namespace quarn::shell::gtk

#define QUARN_MAIN_THREAD_ONLY() ::quarn::shell::gtk::check_main_thread(__PRETTY_FUNCTION__)

#else

#define QUARN_MAIN_THREAD_ONLY() static_cast<void>(0)

#endif
