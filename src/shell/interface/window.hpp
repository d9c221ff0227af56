#pragma once
// A web-view window found by its label. Every request may be made from any thread: on the main
// thread it is carried out before the call returns; from another thread it is queued to the
// event loop in order and the call returns at once. A request fails only when the event loop no
// longer takes requests (shutdown).
#include <expected>
#include <string>

#include "base/result.hpp"

namespace quarn::shell {

class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  virtual Result<void> show() = 0;   // visible and ordered to the front
  virtual Result<void> focus() = 0;  // active and key, when visible
  virtual Result<void> hide() = 0;
};

}  // namespace quarn::shell
