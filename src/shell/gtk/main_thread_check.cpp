#include "shell/gtk/main_thread_check.hpp"

#if defined(QUARN_THREAD_CHECKS) && QUARN_THREAD_CHECKS

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace quarn::shell::gtk {
namespace {

// True when the default context is ours, or nobody's (then taken and given back at once).
bool may_act_as_main_thread() {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return true;
  if (!g_main_context_acquire(context)) return false;  // another thread runs the loop
  g_main_context_release(context);
  return true;
}

}  // namespace

void check_main_thread(const char* function) {
  if (may_act_as_main_thread()) return;
  std::fprintf(stderr, "quarn: %s: called on another thread; only the main thread may call it\n",
               function);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quarn::shell::gtk

#endif
