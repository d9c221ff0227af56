#pragma once
// The process-wide settings the web engine reads from the environment, made once by
// set_up_process before GTK or the engine starts a thread (setenv is not thread-safe).
#include <array>
#include <string_view>

namespace quarn::shell::gtk {

// Engine switches that open a listening port: a remote inspector through which anyone on this
// computer could read and drive the page, with no authentication. Removed before the engine
// starts, whatever the person's environment says. Of the WEBKIT_* variables the engine here
// (WebKitGTK 2.50) reads, these two are the ones that open a port.
inline constexpr std::array<std::string_view, 2> inspector_switches = {
    "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

// The engine's switch that turns its sandbox off, whatever the application asked for. Removed
// too: the sandbox is decided by whether this machine can run it (engine_sandbox.hpp).
inline constexpr std::string_view sandbox_switch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

void prepare_engine_environment();

}  // namespace quarn::shell::gtk
