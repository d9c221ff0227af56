#pragma once
// Runs a program as a real child process and collects its exit status and output.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test {

struct ProcessResult {
  int exit_code = -1;      // -1 when the child did not exit normally
  int term_signal = 0;     // the signal that ended it, if one did
  bool timed_out = false;  // killed by run_process after the time limit
  std::string out;
  std::string err;
};

// Environment changes applied to this process's environment for the child: a value sets the
// variable, none removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs argv[0] (a path, not searched) with standard input from /dev/null.
[[nodiscard]] ProcessResult run_process(
    const std::vector<std::string>& argv, const EnvChanges& env_changes = {},
    std::chrono::milliseconds time_limit = std::chrono::seconds(60));

}  // namespace quarn::test
