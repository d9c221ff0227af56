/*
 * Checks a context's windows in order and stops at the first one that cannot be made.
 */
#include "shell/core/window_configs.hpp"

#include <set>
#include <string>

#include "shell/messages.hpp"

namespace quarn::shell {

namespace {

// The limit itself is allowed: 32767 passes and 32768 does not.
bool too_large(const WindowConfig& config) {
  return config.width > largest_window_side || config.height > largest_window_side;
}

}  // namespace

Result<void> check_window_configs(const std::vector<WindowConfig>& windows) {
  std::set<std::string, std::less<>> labels;
  for (const auto& config : windows) {
    // Windows not to be created are skipped entirely, so their labels may repeat and their sizes
    // go unchecked.
    if (!config.create) continue;
    if (config.label.empty()) return fail(messages::window_without_label);
    // insert reports false when an earlier window took the label.
    if (!labels.insert(config.label).second) {
      return std::unexpected(messages::window_duplicate(config.label));
    }
    if (config.width <= 0 || config.height <= 0) {
      return std::unexpected(messages::window_bad_size(config.label));
    }
    if (too_large(config)) return std::unexpected(messages::window_too_large(config.label));
  }
  return {};
}

}  // namespace quarn::shell
