#pragma once
// The tray menu's shape as the tests know it, read from tests/support/tray_menu.json, the one
// table that the C++, end-to-end and desktop tests all check the menu against.
#include <string>
#include <vector>

namespace quarn::test {

struct TrayMenuEntry {
  std::string id;
  std::string label;  // for the status line, the text it has before the first answer
  bool enabled = false;
};

// The entries in menu order; empty (and the test fails on it) when the table cannot be read.
[[nodiscard]] const std::vector<TrayMenuEntry>& tray_menu_table();

}  // namespace quarn::test
