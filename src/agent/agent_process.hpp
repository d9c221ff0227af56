#pragma once
// Owner of the launched agent for the whole application run: one per run, in managed state.
//
// The agent lives as long as its parent pipe stays open: closing the write end (here, or by the
// kernel when this process ends however it ends) gives the agent end of file on its standard
// input. The agent is never signalled, killed or waited for. All members are safe to call from
// any thread; a lock serialises every access to the child handle, so the pipe is closed once.

#include <sys/types.h>

#include <mutex>
#include <optional>

#include "agent/child_handle.hpp"

namespace quarn::agent {

class AgentProcess {
 public:
  // No child when an agent was already answering and none was started.
  explicit AgentProcess(std::optional<ChildHandle> child);
  // Closes the parent pipe like close_parent_pipe(), then drops the handle; the agent runs on.
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // Closes the parent pipe if a child is held and its pipe is still open. Never fails.
  void close_parent_pipe();

  [[nodiscard]] bool has_child() const;
  [[nodiscard]] std::optional<pid_t> child_pid() const;
  [[nodiscard]] bool parent_pipe_open() const;

 private:
  mutable std::mutex mutex_;
  std::optional<ChildHandle> child_;
};

}  // namespace quarn::agent
