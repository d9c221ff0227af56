#pragma once
// Test pages compiled into an application context the way the packer does it: each file stored
// Brotli-compressed with its original size. The site owns the bytes the context points at, so it
// must outlive every application built from its context.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/context.hpp"

namespace quarn::gui_test {

inline constexpr const char* main_title = "Quarn \u2014 F+S support access";

// The control window as the configuration defines it, showing `url`.
[[nodiscard]] shell::WindowConfig main_window(std::string url = "index.html");
// A second, ordinary window.
[[nodiscard]] shell::WindowConfig other_window(std::string label, std::string url);

// The built-in calls the capability grants that this backend has, and a few it grants but lacks.
[[nodiscard]] std::set<std::string> granted_calls();

class TestSite {
 public:
  TestSite() = default;
  TestSite(TestSite&&) = default;
  TestSite(const TestSite&) = delete;  // the assets point into the stored files
  TestSite& operator=(const TestSite&) = delete;

  TestSite& file(std::string key, std::string mime, const std::string& body);
  TestSite& html(std::string key, const std::string& body) {
    return file(std::move(key), "text/html; charset=utf-8", body);
  }
  TestSite& script(std::string key, const std::string& body) {
    return file(std::move(key), "text/javascript; charset=utf-8", body);
  }

  // The policy is served as configured (no script hashes: the test pages use none).
  [[nodiscard]] shell::Context context(
      std::vector<shell::WindowConfig> windows,
      std::map<std::string, std::set<std::string>> permitted = {{"main", granted_calls()}},
      std::string policy = default_policy) const;

  static constexpr const char* default_policy =
      "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'none'; "
      "img-src 'self' data:";

 private:
  struct Stored {
    std::string key;
    std::string mime;
    std::vector<std::uint8_t> compressed;
    std::size_t size = 0;
  };
  std::deque<Stored> files_;  // stable addresses
  std::vector<shell::Asset> assets_;
};

}  // namespace quarn::gui_test
