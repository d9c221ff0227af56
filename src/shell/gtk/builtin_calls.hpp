#pragma once
// The shell's built-in page calls that this backend has: event listening and emitting,
// application metadata, and queries about the calling window. Admission is done before (see
// shell/page_calls.hpp); a call admitted but not listed here is "not found". Main thread.
#include <optional>
#include <string>
#include <string_view>

#include "shell/context.hpp"
#include "shell/invocation.hpp"

namespace quarn::shell::gtk {

class WebWindow;

class BuiltinHost {
 public:
  virtual ~BuiltinHost() = default;
  [[nodiscard]] virtual const Context& context() const = 0;
  // Delivers an event to the page of the window `label`, or to every page.
  virtual void emit_to_pages(const std::optional<std::string>& label, std::string_view event,
                             const Json& payload) = 0;
};

// Runs the built-in `call.name` for the page in `caller` and completes its reply. False when
// the backend has no built-in of that name (the reply is left untouched).
[[nodiscard]] bool run_builtin(BuiltinHost& host, WebWindow& caller, const Invocation& call);

}  // namespace quarn::shell::gtk
