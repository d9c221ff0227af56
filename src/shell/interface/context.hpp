#pragma once
// The application context: everything compiled in at packaging time (identity, windows, the page's
// security policy, the packaged page assets and the permitted-call table). Built once, on the
// context thread at start-up, then immutable and shared read-only with every thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/semver.hpp"

namespace quarn::shell {

struct WindowConfig {
  std::string label;
  std::string url;  // an asset path relative to the page folder, e.g. "index.html"
  std::string title;
  int width = 0;  // inner size in logical pixels
  int height = 0;
  bool create = true;  // created when the event loop is ready
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

// One packaged page file, stored Brotli-compressed.
struct Asset {
  std::string_view key;   // "/index.html"
  std::string_view mime;  // "text/html; charset=utf-8"
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // the original size, which the one-shot decoder needs
};

struct Context {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string policy;                      // the configured policy text
  std::vector<std::string> script_hashes;  // for every page: "'sha256-...'"
  std::map<std::string, std::vector<std::string>> document_hashes;  // per document key
  std::span<const Asset> assets;
  // Window label -> names of the shell's built-in calls that the page in that window may make.
  // A window with an entry here may also call the application's own commands.
  std::map<std::string, std::set<std::string>> permitted_calls;
};

// The policy as served with the document `key`: the configured policy with the hash sources of
// the packaged scripts (all-pages list, then the document's own) added to script-src.
[[nodiscard]] std::string served_policy(const Context& context, std::string_view key);
[[nodiscard]] std::string add_script_sources(std::string_view policy,
                                             const std::vector<std::string>& sources);

}  // namespace quarn::shell
