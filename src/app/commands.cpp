#include "app/commands.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/exchange.hpp"
#include "agent/status_record.hpp"
#include "app/messages.hpp"
#include "shell/page_calls.hpp"

namespace quarn::app {
namespace {

using Outcome = std::optional<Result<agent::Json>>;  // nothing: the job gave no result

// Runs `request(access)` on a worker of the blocking pool; `done` gets what it returned, or
// nothing when the job failed, could not be given a thread, or was dropped.
void exchange_on_worker(shell::AppHandle& app, std::optional<bool> access,
                        std::function<void(Outcome)> done) {
  app.blocking_pool().run<Result<agent::Json>>([access] { return agent::request(access); },
                                               std::move(done));
}

// Completes the page call with what the exchange returned, the record or its failure message
// unchanged, or with `worker_failed` when the job gave no result.
void pass_through(shell::AppHandle& app, std::optional<bool> access, std::string_view worker_failed,
                  const shell::Reply& reply) {
  exchange_on_worker(app, access, [worker_failed, reply](Outcome outcome) {
    if (outcome) {
      reply.complete(std::move(*outcome));
    } else {
      reply.reject(std::string(worker_failed));
    }
  });
}

}  // namespace

void get_status(shell::AppHandle& app, const shell::Reply& reply) {
  pass_through(app, std::nullopt, messages::status_worker_failed, reply);
}

void set_access(shell::AppHandle& app, bool enabled, const shell::Reply& reply) {
  pass_through(app, enabled, messages::control_worker_failed, reply);
}

void pause_and_quit(shell::AppHandle& app, const shell::Reply& reply) {
  exchange_on_worker(app, false, [app = app.share(), reply](Outcome outcome) {
    if (!outcome) {
      reply.reject(std::string(messages::control_worker_failed));
    } else if (!*outcome) {
      reply.reject(outcome->error());
    } else if (!agent::is_paused(**outcome)) {
      // The access change was sent all the same; the page learns that it is still stopping.
      reply.reject(std::string(messages::still_stopping));
    } else {
      // The exit policy pauses once more before it lets this exit through.
      app->request_exit(0);
      reply.resolve(nullptr);
    }
  });
}

bool dispatch(shell::AppHandle& app, shell::Invocation& call) {
  // Each command only hands its exchange to the pool, so it runs here without blocking; a
  // task thread of its own would add a second thread per call that could fail to start.
  if (call.name == command::get_status) {
    get_status(app, call.reply);
    return true;
  }
  if (call.name == command::set_access) {
    auto enabled = shell::bool_argument(call.args, command::set_access, "enabled");
    if (!enabled) {
      call.reply.reject(std::move(enabled.error()));
      return true;
    }
    set_access(app, *enabled, call.reply);
    return true;
  }
  if (call.name == command::pause_and_quit) {
    pause_and_quit(app, call.reply);
    return true;
  }
  return false;
}

}  // namespace quarn::app
