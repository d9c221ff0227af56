#pragma once
// The app's own threads. All are started by the setup step, before the first click or exit
// request can come, so that no click and no exit ever needs a new thread: when the system has
// no thread left to give (another user took the last task slots), a pause still lands. A thread
// that cannot be started at setup ends the process: "failed to spawn thread: <os error>" on
// standard error, exit status 101. None is ever joined (an agent exchange may take seconds, and
// nothing may hold up the end of the application); each holds the application only through a
// shared handle, which goes dead when the application ends.
#include <functional>
#include <memory>
#include <string>

#include "shell/app_handle.hpp"

namespace quarn::app {

// `name` (at most 15 bytes) is what the thread is called in process listings and profiles.
void start_detached(std::string name, std::function<void()> body);

// One thread, started here, that carries out the jobs handed to it one at a time, in the order
// they came. Handing it a job never starts a thread.
class Worker {
 public:
  explicit Worker(std::string name);
  // Jobs not yet begun are dropped; the one under way ends on its own thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Any thread; returns at once.
  void post(std::function<void()> job);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

// The workers of the actions that talk to the agent, kept in the managed state: one for every
// pause (the tray's pause and quit, the notice's button, the exit confirmation), one for
// allowing, so that a pause never waits behind an allow the agent is slow to answer (25 s per
// wait). Actions of one kind run one after the other, in the order asked for.
struct ActionWorkers {
  Worker pauses{"quarn-pause"};
  Worker allows{"quarn-allow"};
};

// Main thread, in the setup step: starts the workers and registers them.
void start_action_workers(shell::AppHandle& app);

// Hands `action` to the worker for pauses (`pauses`) or for allowing, with a shared handle of
// the application. Any thread; returns at once. False, and nothing runs, when no workers were
// started.
bool run_action(shell::AppHandle& app, bool pauses,
                std::function<void(shell::AppHandle& app)> action);

}  // namespace quarn::app
