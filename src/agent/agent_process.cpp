/*
 * Guards an optional child handle with one mutex and answers questions about it.
 */
#include "agent/agent_process.hpp"

namespace quarn::agent {

AgentProcess::AgentProcess(std::optional<ChildHandle> child) : child_(std::move(child)) {}

AgentProcess::~AgentProcess() {
  // Called before locking: it takes mutex_ itself, and std::mutex is not recursive.
  close_parent_pipe();
  const std::lock_guard lock(mutex_);
  child_.reset();
}

void AgentProcess::close_parent_pipe() {
  const std::lock_guard lock(mutex_);
  // The handle stays after closing, so child_pid() still gives the pid.
  if (child_ && child_->parent_pipe_open()) child_->close_parent_pipe();
}

bool AgentProcess::has_child() const {
  const std::lock_guard lock(mutex_);
  return child_.has_value();
}

std::optional<pid_t> AgentProcess::child_pid() const {
  const std::lock_guard lock(mutex_);
  if (!child_) return std::nullopt;
  return child_->pid();
}

bool AgentProcess::parent_pipe_open() const {
  const std::lock_guard lock(mutex_);
  return child_ && child_->parent_pipe_open();
}

}  // namespace quarn::agent
