// Quarn Control: assembles the control app from the shell and hands the main thread to the
// shell's event loop. Reads no command line and no environment variable of its own.
#include <pthread.h>

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

#include "agent/agent_spawn.hpp"
#include "app/commands.hpp"
#include "app/exit_policy.hpp"
#include "app/fatal.hpp"
#include "app/messages.hpp"
#include "app/setup.hpp"
#include "base/result.hpp"
#include "config/application_context.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/public/gtk_backend.hpp"

namespace {

using namespace quarn;

constexpr std::size_t context_stack_size = std::size_t{8} * 1024 * 1024;

struct ContextSlot {
  Result<shell::Context> result = fail("");
};

void* build_context(void* slot) {
  static_cast<ContextSlot*>(slot)->result = config::application_context();
  return nullptr;
}

// The compiled-in context is built on a thread of its own with an 8 MiB stack; the main thread
// waits for it. Any failure here ends the process.
shell::Context application_context_on_own_thread() {
  ContextSlot slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failed = pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread{};
  if (failed == 0) failed = pthread_create(&thread, &attributes, build_context, &slot);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    app::fatal(app::messages::context_thread_failed, std::system_category().message(failed));
  }
  pthread_join(thread, nullptr);
  if (!slot.result) app::fatal(app::messages::context_failed, slot.result.error());
  return std::move(*slot.result);
}

}  // namespace

int main() {
  // Before the shell sets its web engine switches: the agent inherits the environment that this
  // process was started with, changed in QUARN_SERVICE_ORIGIN alone.
  agent::keep_start_environment();
  shell::Builder builder;
  builder.invoke_handler(app::dispatch).setup(app::setup).on_window_event(app::on_window_event);

  auto built = std::move(builder).build(shell::gtk_backend, application_context_on_own_thread());
  if (!built) app::fatal(app::messages::start_failed, built.error());

  // The status monitor and the action workers hold shared handles, dead once the loop has
  // ended and no call of theirs is in progress: the application can go before the process does.
  const int status = (*built)->run(app::on_run_event);
  built->reset();
  return status;
}
