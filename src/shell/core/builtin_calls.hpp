#pragma once
// The shell's built-in page calls: event listening and emitting, application metadata, and
// queries about the calling window. Admission is done before (see shell/page_calls.hpp); a call
// admitted but not listed here is "not found". Main thread.
#include "shell/context.hpp"
#include "shell/core/page_route.hpp"
#include "shell/invocation.hpp"

namespace quarn::shell {

// Runs the built-in `call.name` for the page in `call.window_label` and completes its reply.
// False when there is no built-in of that name (the reply is left untouched).
[[nodiscard]] bool run_builtin(const Context& context, PageHost& host, const Invocation& call);

}  // namespace quarn::shell
