#pragma once
// A resource folder with a packaged agent whose runtime is the recording fixture agent
// (tests/support/fixture_agent.cpp), and helpers to read what it recorded.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/descriptor_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quarn::agent::testing_support {

// What a path of the packaged layout is made of.
enum class Shape {
  fixture_program,  // a copy of the fixture agent, executable (only for the runtime)
  plain_file,       // a regular file, not executable
  executable_text,  // a regular executable file that is neither a binary nor a script
  link_to_file,     // a symbolic link to a regular file (the fixture agent, for the runtime)
  folder,
  broken_link,
  missing,
};

class PackagedAgent {
 public:
  // QUARN_HOME points at an empty Quarn folder, so the probe fails unless a test publishes.
  PackagedAgent();

  void make_runtime(Shape shape) const;
  void make_entry(Shape shape) const;

  [[nodiscard]] const std::filesystem::path& resources() const { return resources_.path(); }
  [[nodiscard]] std::filesystem::path agent_folder() const { return resources() / "agent"; }
  [[nodiscard]] const test::AgentHome& home() const { return home_; }

  // Waits for the fixture's "started" (or "eof") mark.
  [[nodiscard]] bool wait_started(std::chrono::milliseconds timeout) const;
  [[nodiscard]] bool wait_eof(std::chrono::milliseconds timeout) const;
  [[nodiscard]] bool has_started() const;
  [[nodiscard]] bool has_seen_eof() const;

  [[nodiscard]] std::vector<std::string> recorded_argv() const;
  [[nodiscard]] std::vector<std::string> recorded_environment() const;
  [[nodiscard]] std::string recorded_cwd() const;
  // Descriptor number and link target, one entry per open descriptor of the child.
  [[nodiscard]] std::vector<std::pair<int, std::string>> recorded_descriptors() const;

 private:
  void make(const std::filesystem::path& path, Shape shape, bool program) const;
  [[nodiscard]] bool wait_for(const std::string& mark, std::chrono::milliseconds timeout) const;
  [[nodiscard]] std::string read_record(const std::string& name) const;

  test::TempFolder resources_;
  test::TempFolder records_;
  test::ScopedEnv record_env_;
  test::AgentHome home_;
};

// Waits for our child `pid` to end and returns its exit status (nothing on timeout or when it
// did not exit normally).
[[nodiscard]] std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);

// Descriptor numbers open in this process right now.
[[nodiscard]] std::vector<int> open_descriptors();

// The number of the descriptor of this process whose link target is `target`, if any.
[[nodiscard]] std::optional<int> descriptor_with_target(const std::string& target);

}  // namespace quarn::agent::testing_support
