#include "shell/gtk/process_setup.hpp"

#include <gtk/gtk.h>

#include <csignal>
#include <iostream>
#include <string_view>

#include "base/result.hpp"
#include "shell/gtk/engine_environment.hpp"
#include "shell/gtk/library_notices.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/gtk/paths.hpp"
#include "shell/gtk/session_bus.hpp"

namespace quarn::shell::gtk {

Result<ProcessSetUp> set_up_process(const std::string& product_name) {
  ProcessSetUp done;
  // A peer that hangs up must fail the write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Before GTK, whose first use of the bus waits without a deadline.
  const auto address = session_bus_address();
  const SessionBusState bus =
      address ? probe_session_bus(*address, bus_answer_limit) : SessionBusState::absent;
  if (bus == SessionBusState::silent) {
    done.silent_bus = address;
    do_without_session_bus();
    std::cerr << messages::session_bus_silent << std::endl;
  }
  // The one line above, or none without any bus, is all the person is told of it.
  if (bus != SessionBusState::answers) drop_no_session_bus_notices();
  // Before the shell starts any thread: setenv is not thread-safe.
  prepare_engine_environment();
  // Desktop services (window class, accessibility) know the application by its program name.
  if (!g_get_prgname()) {
    if (auto executable = executable_path()) g_set_prgname(executable->filename().c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail(messages::no_display);
  // GLib answers the program name while no application name was set, so a name equal to it is
  // that fallback: the product name replaces it (notices show it as their sender).
  const char* name = g_get_application_name();
  const char* program = g_get_prgname();
  if (!name || !*name || (program && std::string_view(name) == program)) {
    g_set_application_name(product_name.c_str());
  }
  return done;
}

}  // namespace quarn::shell::gtk
