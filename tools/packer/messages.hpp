/*
 * Builds the packer's diagnostics as single pieces of text without the program name or a closing
 * newline, which main adds when it prints them. Texts without details are string_view constants,
 * and the others are functions that return an owned std::string, so their result can go straight
 * into std::unexpected and outlive the arguments. A constant has to be copied into a std::string
 * first.
 */
#pragma once
// Every failure text of the packer. They go to the standard error stream of the build, so unlike
// the application's own texts they name the file and the value that is wrong.
#include <string>
#include <string_view>

namespace quarn::packer::messages {

// The second literal starts with seven spaces, the width of "usage: ", so that both commands line
// up. The text is written by hand, so a change to the options has to be repeated here.
inline constexpr std::string_view usage =
    "usage: quarn-packer context --config DIR --ui DIR --permissions FILE --out FILE.cpp\n"
    "       quarn-packer csp --config DIR --ui DIR";

// The marks show where a value begins and ends, so an empty one is still visible as a pair of
// backquotes. The copy is needed because a literal and a string_view cannot be joined with + in
// C++23; the functions below copy for the same reason.
inline std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// The command line.
inline constexpr std::string_view no_command = "no command given";
inline std::string unknown_command(std::string_view name) {
  return "unknown command " + quoted(name);
}
inline std::string unknown_option(std::string_view name) {
  return "unknown option " + quoted(name);
}
inline std::string option_twice(std::string_view name) { return quoted(name) + " given twice"; }
inline std::string option_needs_value(std::string_view name) {
  return quoted(name) + " needs a value";
}
inline std::string option_missing(std::string_view name) { return quoted(name) + " is missing"; }

// Files and folders.
inline std::string cannot_read(std::string_view path, std::string_view reason) {
  // The reason is free text that ends the line: read_page_files passes "not a folder" or the
  // system's own message.
  return std::string(path) + ": cannot read: " + std::string(reason);
}
inline std::string cannot_write(std::string_view path, std::string_view reason) {
  return std::string(path) + ": cannot write: " + std::string(reason);
}
inline std::string invalid_json(std::string_view path, std::string_view detail) {
  return std::string(path) + ": not valid JSON: " + std::string(detail);
}
// `expected` completes the sentence after "must be": "app.json", "windows[0].title" and "a string"
// give "app.json: `windows[0].title` must be a string".
inline std::string bad_value(std::string_view path, std::string_view where,
                             std::string_view expected) {
  return std::string(path) + ": " + quoted(where) + " must be " + std::string(expected);
}
inline std::string unknown_key(std::string_view path, std::string_view where) {
  return std::string(path) + ": unknown key " + quoted(where);
}

// The configuration.
inline std::string duplicate_window(std::string_view path, std::string_view label) {
  return std::string(path) + ": window " + quoted(label) + " is defined twice";
}
inline std::string duplicate_directive(std::string_view path, std::string_view directive) {
  return std::string(path) + ": policy directive " + quoted(directive) + " is given twice";
}
inline std::string window_content_missing(std::string_view label, std::string_view url) {
  // No file path leads this text, because the fault lies between the configuration and the page
  // folder. The url appears as configured, without the "/" that check_window_content puts before
  // it.
  return "window " + quoted(label) + " shows " + quoted(url) + ", which is not a page file";
}

// Capabilities and permission sets.
inline std::string duplicate_capability(std::string_view identifier, std::string_view first,
                                        std::string_view second) {
  return "capability " + quoted(identifier) + " is defined twice: in " + std::string(first) +
         " and in " + std::string(second);
}
inline std::string unknown_capability(std::string_view identifier, std::string_view folder) {
  return "unknown capability " + quoted(identifier) + ": no file in " + std::string(folder) +
         " has that identifier";
}
inline std::string unknown_permission_set(std::string_view capability, std::string_view set) {
  return "capability " + quoted(capability) + " names unknown permission set " + quoted(set);
}
inline std::string unknown_window(std::string_view capability, std::string_view label) {
  return "capability " + quoted(capability) + " names window " + quoted(label) +
         ", which the configuration does not define";
}

// Page files.
inline std::string no_page_files(std::string_view folder) {
  return std::string(folder) + ": no page files";
}
inline std::string unsupported_page_file(std::string_view path) {
  // The extensions are listed by hand and have to match the cases in page_type.
  return std::string(path) +
         ": no MIME type for this kind of file (.html, .css and .js are packed)";
}
inline std::string not_a_regular_file(std::string_view path) {
  return std::string(path) + ": neither a regular file nor a folder";
}
// page_hashes appends ": " and the lower-level reason, so the full text reads "cannot compute the
// script hash source of /app.js: the SHA-256 digest failed".
inline std::string hash_failed(std::string_view key) {
  return "cannot compute the script hash source of " + std::string(key);
}
inline std::string compression_failed(std::string_view key) {
  return "cannot compress " + std::string(key) + " with Brotli";
}
// script_hash_source sees bytes and no file name, so this text and the next name just the failed
// step; page_hashes puts the key in front.
inline constexpr std::string_view digest_failed = "the SHA-256 digest failed";
inline constexpr std::string_view base64_failed = "the Base64 encoding failed";
inline constexpr std::string_view too_large_for_brotli = "too large for Brotli";
inline constexpr std::string_view brotli_failed = "the Brotli encoder failed";

}  // namespace quarn::packer::messages
