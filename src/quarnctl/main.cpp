// quarnctl: one local control exchange from the command line, for scripts and support staff.
//
//   quarnctl status | pause | allow
//   quarnctl --help | --version
//
// Success: the agent's status record as JSON on standard output, exit 0. Failure: the failure
// message on standard error, exit 1. Help and version: on standard output, exit 0, no exchange.
// Any other arguments: a usage line on standard error, exit 2. It reads only
// QUARN_HOME and HOME (to find the descriptor) and never prints the token.

#include <cstdio>
#include <exception>
#include <span>
#include <string>

#include "agent/exchange.hpp"
#include "agent/messages.hpp"
#include "quarnctl/command.hpp"
#include "quarnctl/messages.hpp"

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

void print_line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

// Standard output may be a closed pipe or a full disk: only a flushed text counts as printed.
int print_result(std::string_view text) {
  print_line(stdout, text);
  return std::fflush(stdout) == 0 ? exit_success : exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarn;
  const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  if (const auto option = quarnctl::parse_option(arguments)) {
    return print_result(*option == quarnctl::Option::help ? quarnctl::messages::help
                                                          : quarnctl::messages::version);
  }
  const auto command = quarnctl::parse_command(arguments);
  if (!command) {
    print_line(stderr, quarnctl::messages::usage);
    return exit_usage;
  }

  const Result<agent::Json> result = agent::request(quarnctl::access_flag(*command));
  if (!result) {
    print_line(stderr, result.error());
    return exit_failure;
  }
  std::string text;
  try {
    text = result->dump();
  } catch (const std::exception&) {
    // Cannot happen for a checked answer (its text was valid UTF-8); kept as a failure anyway.
    print_line(stderr, agent::messages::invalid_status);
    return exit_failure;
  }
  return print_result(text);
}
