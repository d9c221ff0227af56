// quarn-packer: compiles the configuration folder and the page folder into the application
// context's C++ source, or prints the page's policy as the shell serves it.
// Exit status: 0 done, 1 packing failed, 2 bad command line; failures on standard error.
#include <iostream>
#include <string_view>
#include <vector>

#include "packer/command_line.hpp"
#include "packer/context_source.hpp"
#include "packer/file_io.hpp"
#include "packer/messages.hpp"
#include "packer/package.hpp"

namespace {

using namespace quarn::packer;

int fail(const std::string& text) {
  std::cerr << "quarn-packer: " << text << '\n';
  return 1;
}

int run_context(const CommandLine& line) {
  auto package = pack(PackInputs{line.config_dir, line.ui_dir, line.permissions_file});
  if (!package) return fail(package.error());
  auto written = write_if_changed(line.out_file, context_source(*package));
  if (!written) return fail(written.error());
  return 0;
}

int run_csp(const CommandLine& line) {
  auto policy = served_index_policy(line.config_dir, line.ui_dir);
  if (!policy) return fail(policy.error());
  std::cout << *policy << '\n';
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto line = parse_command_line(args);
  if (!line) {
    std::cerr << "quarn-packer: " << line.error() << '\n' << messages::usage << '\n';
    return 2;
  }
  return line->command == Command::context ? run_context(*line) : run_csp(*line);
}
