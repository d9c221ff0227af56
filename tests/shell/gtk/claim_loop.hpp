#pragma once
// Runs the test thread's main loop until a condition holds, as the application's loop would run
// while its single-instance claim is under way. No limit of its own: each test states the limit
// it checks, and ctest's timeout ends a loop that never gets there.
#include <glib.h>

#include <functional>

namespace quarn::shell::gtk {

inline void spin_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace quarn::shell::gtk
