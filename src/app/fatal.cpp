/*
 * Assembles the whole diagnostic line in memory, writes it out and ends the process.
 */
#include "app/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/exit_status.hpp"

namespace quarn::app {

void fatal(std::string_view text, std::string_view detail) {
  std::string line(text);
  line += ": ";
  for (char c : detail) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Skips atexit handlers and static destructors, so nothing registered there runs.
  std::_Exit(fatal_exit_status);
}

}  // namespace quarn::app
