#pragma once
// Every text of the control app's own layer: failures it reports to the page, the tray's texts,
// and the lines written to standard error when the process cannot go on. Failure messages of the
// local control client come from agent/messages.hpp and pass through unchanged.
#include <string_view>

namespace quarn::app::messages {

// Page command failures.
inline constexpr std::string_view status_worker_failed = "Local status worker failed";
inline constexpr std::string_view control_worker_failed = "Local control worker failed";
inline constexpr std::string_view still_stopping =
    "Still stopping active operations. Keep controls open and check status.";

// The exit confirmation refused an exit.
inline constexpr std::string_view exit_not_confirmed =
    "Access is not yet confirmed paused; keep controls open.";

// The tray.
inline constexpr std::string_view tray_tooltip = "Quarn \u2014 verify access in controls";
inline constexpr std::string_view status_checking = "Access: checking\u2026";
inline constexpr std::string_view status_prefix = "Access: ";
inline constexpr std::string_view status_unverified = "Access: unverified";
inline constexpr std::string_view pause_access = "Pause F+S access";
inline constexpr std::string_view allow_access = "Allow F+S access";
inline constexpr std::string_view open_controls = "Open controls";
inline constexpr std::string_view pause_and_quit = "Pause access and quit";

// The desktop notice while access is active; its button pauses as the tray's pause does.
inline constexpr std::string_view active_notice_title = "F+S support is active";
inline constexpr std::string_view active_notice_body =
    "An F+S administrator can now run commands and transfer files as your current user.";
inline constexpr std::string_view active_notice_action = pause_access;

// The desktop notice when a newer package is installed under the running app.
inline constexpr std::string_view upgrade_notice_title_before = "Quarn Control ";
inline constexpr std::string_view upgrade_notice_title_after = " is installed";
inline constexpr std::string_view upgrade_notice_body =
    "The new version takes effect when the controls start again: after \u201cPause access and "
    "quit\u201d, or at your next login. This one keeps working until then.";

// Fatal: each is one line on standard error, then exit status 101. The OS error follows ": ".
inline constexpr std::string_view thread_spawn_failed = "failed to spawn thread";
inline constexpr std::string_view context_thread_failed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view context_failed =
    "the generated application context failed while it was being created";
inline constexpr std::string_view start_failed = "Quarn controls failed to start";

}  // namespace quarn::app::messages
