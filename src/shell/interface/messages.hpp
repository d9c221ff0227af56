/*
 * Gathers the shell's wording in one place: fixed texts are compile-time string views, and texts
 * that name a window, command or argument are built by small inline functions. The functions take
 * views but return an owned std::string, so the result stays valid after the caller's buffers are
 * gone. Nothing is stored between calls.
 */
#pragma once
// The shell's own texts, the same on every backend: start-up failures, refused calls and page
// calls.
#include <string>
#include <string_view>

namespace quarn::shell::messages {

// Ends in a colon and a space so that a cause can be appended directly, as does the setup hook
// text below.
inline constexpr std::string_view setup_failed = "Failed to setup app: ";
inline constexpr std::string_view setup_hook_failed = "error encountered during setup hook: ";
inline constexpr std::string_view setup_threw = "the setup step ended with an exception";

// Windows a context asks for that no backend can show.
inline constexpr std::string_view window_without_label = "a window has no label";
// The view is copied into a std::string first because a literal and a string_view cannot be joined
// with +.
inline std::string window_duplicate(std::string_view label) {
  return "a window labelled " + std::string(label) + " exists already";
}
inline std::string window_bad_size(std::string_view label) {
  return "the window " + std::string(label) + " has no size";
}
inline std::string window_too_large(std::string_view label) {
  return "the window " + std::string(label) + " is larger than a window can be";
}

// Calls the shell refuses.
inline constexpr std::string_view loop_stopped = "the event loop no longer takes requests";
inline constexpr std::string_view not_main_thread = "must be called on the main thread";
inline constexpr std::string_view tray_exists = "a tray icon exists already";
inline constexpr std::string_view bad_tray_image = "the tray image does not match its size";

// Page calls.
inline constexpr std::string_view malformed_call = "malformed page call";
inline std::string arguments_not_object(std::string_view command) {
  return "invalid args for command `" + std::string(command) + "`: expected an object";
}
inline std::string command_failed(std::string_view command) {
  return "Command " + std::string(command) + " failed";
}
inline std::string no_result(std::string_view command) {
  return "Command " + std::string(command) + " ended without a result";
}
inline std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}
inline std::string command_not_allowed(std::string_view name, std::string_view window) {
  return "Command " + std::string(name) + " not allowed on window " + std::string(window);
}
inline std::string window_gone(std::string_view window) {
  return "the window " + std::string(window) + " is gone";
}
// Takes the command first but prints the key first, and swapped views would still compile. Command
// "save", key "force" and expected "a boolean" read as: invalid args `force` for command `save`:
// expected a boolean.
inline std::string invalid_argument(std::string_view command, std::string_view key,
                                    std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: expected " + std::string(expected);
}

}  // namespace quarn::shell::messages
