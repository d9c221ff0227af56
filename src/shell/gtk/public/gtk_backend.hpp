#pragma once
// The GTK backend (linked as quarn_shell_gtk), named by the program that runs it:
// `std::move(builder).build(shell::gtk_backend, context)`. The backend's one header that what
// links it sees; the app layer builds on the interface and never names a backend.
#include <memory>

#include "base/result.hpp"
#include "shell/builder.hpp"

namespace quarn::shell {

// Main thread, once: sets up the process for GTK and the web engine, then makes the application.
[[nodiscard]] Result<std::unique_ptr<App>> gtk_backend(Handlers handlers, Context context);

}  // namespace quarn::shell
