#pragma once
// What every backend can show: the windows a context asks for are checked here, once, before
// any backend makes one, so that no backend accepts a set of windows another refuses.
#include <vector>

#include "base/result.hpp"
#include "shell/context.hpp"

namespace quarn::shell {

// The largest inner size, in logical pixels, that every backend can give a window (an X11
// window's size is a signed 16-bit number).
inline constexpr int largest_window_side = 32767;

// Each window to be created has a label no other has and a size within what backends accept.
// Fails with the text naming the first window that has not. Any thread.
[[nodiscard]] Result<void> check_window_configs(const std::vector<WindowConfig>& windows);

}  // namespace quarn::shell
