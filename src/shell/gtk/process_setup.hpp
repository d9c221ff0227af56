#pragma once
// What the GTK backend sets up once per process, before the application object: signals, the
// session bus (a bus that does not answer within bus_answer_limit is done without, with one
// line on stderr, until it answers), the web engine's environment, the program and application
// names, and GTK itself. Main thread, before any other thread starts.
#include <expected>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace quarn::shell::gtk {

struct ProcessSetUp {
  // The address of a session bus that did not answer in time: the application waits for it.
  std::optional<std::string> silent_bus;
};

// Fails when GTK cannot start (no display). `product_name` names the application where nothing
// named it before.
[[nodiscard]] Result<ProcessSetUp> set_up_process(const std::string& product_name);

}  // namespace quarn::shell::gtk
