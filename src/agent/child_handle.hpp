#pragma once
// The started agent as the control app holds it: its process id and the write end of its
// parent pipe (the agent's standard input). Move-only. Not locked: AgentProcess serialises
// every access to the handle it owns.

#include <sys/types.h>

#include "agent/unique_fd.hpp"

namespace quarn::agent {

class ChildHandle {
 public:
  ChildHandle(pid_t pid, UniqueFd parent_pipe) : pid_(pid), parent_pipe_(std::move(parent_pipe)) {}
  ChildHandle(ChildHandle&&) noexcept = default;
  ChildHandle& operator=(ChildHandle&&) noexcept = default;
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  ~ChildHandle() = default;  // closes the pipe if still open; the process is left alone

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool parent_pipe_open() const { return parent_pipe_.valid(); }

  // Closes the write end once and marks it closed; later calls do nothing.
  void close_parent_pipe() { parent_pipe_.reset(); }

 private:
  pid_t pid_;
  UniqueFd parent_pipe_;
};

}  // namespace quarn::agent
