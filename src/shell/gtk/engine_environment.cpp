#include "shell/gtk/engine_environment.hpp"

#include <glib.h>

#include <string>

namespace quarn::shell::gtk {

void prepare_engine_environment() {
  for (std::string_view name : inspector_switches) g_unsetenv(std::string(name).c_str());
  g_unsetenv(std::string(sandbox_switch).c_str());
  // The engine's memory-pressure poller wakes a thread every few seconds to read /proc and has
  // the web process shed caches when memory runs low; our pages are a few static files with
  // nothing worth shedding. Only when not set already, so it can still be switched back on from
  // outside. The agent does not inherit it: it gets the environment the app started with.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
}

}  // namespace quarn::shell::gtk
