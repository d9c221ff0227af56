/*
 * Turns app.json into an AppConfig, or into the text of the first problem found. read_app_config
 * parses the file and refuses unknown keys before it reads any value, then hands the top-level
 * object to read_windows and read_policy for the nested parts. A failed check ends the run of its
 * helper, and the callers pass the error on unchanged, so a half-filled configuration never gets
 * out. JsonObject carries the file name and the position in the document, so a failure deep inside
 * a window can still name its place.
 */
#include "packer/app_config.hpp"

#include <set>

#include "packer/json_file.hpp"
#include "packer/messages.hpp"

namespace quarn::packer {
namespace {

// Window sizes are logical pixels; anything beyond this is a mistake, not a window.
constexpr int max_window_side = 100000;

// Only the flags may be left out. The title may be an empty string, but label and url may not.
std::expected<shell::WindowConfig, std::string> read_window(const JsonObject& object) {
  if (auto keys = object.check_keys(
          {"label", "create", "url", "title", "width", "height", "resizable", "visible", "focus"});
      !keys) {
    return std::unexpected(keys.error());
  }
  shell::WindowConfig window;
  auto label = object.text("label");
  auto url = object.text("url");
  auto title = object.any_text("title");
  auto width = object.number("width", 1, max_window_side);
  auto height = object.number("height", 1, max_window_side);
  // A missing flag keeps the value a fresh WindowConfig starts with, so the defaults live in that
  // type alone.
  auto create = object.flag("create", window.create);
  auto resizable = object.flag("resizable", window.resizable);
  auto visible = object.flag("visible", window.visible);
  auto focus = object.flag("focus", window.focus);
  // All values are read by now, so the order of these tests decides which error is reported when
  // several are wrong: a bad label hides a bad width.
  if (!label) return std::unexpected(label.error());
  if (!url) return std::unexpected(url.error());
  if (!title) return std::unexpected(title.error());
  if (!width) return std::unexpected(width.error());
  if (!height) return std::unexpected(height.error());
  if (!create) return std::unexpected(create.error());
  if (!resizable) return std::unexpected(resizable.error());
  if (!visible) return std::unexpected(visible.error());
  if (!focus) return std::unexpected(focus.error());
  window.label = *label;
  window.url = *url;
  window.title = *title;
  window.width = *width;
  window.height = *height;
  window.create = *create;
  window.resizable = *resizable;
  window.visible = *visible;
  window.focus = *focus;
  return window;
}

std::expected<std::vector<shell::WindowConfig>, std::string> read_windows(const JsonObject& top) {
  auto list = top.array("windows");
  if (!list) return std::unexpected(list.error());
  std::vector<shell::WindowConfig> windows;
  std::set<std::string> labels;
  for (std::size_t i = 0; i < list->get().size(); ++i) {
    // The index becomes part of the place, so a bad label in the second entry is reported for
    // "windows[1].label".
    JsonObject object{list->get()[i], top.file, "windows[" + std::to_string(i) + "]"};
    auto window = read_window(object);
    if (!window) return std::unexpected(window.error());
    // Capabilities refer to windows by label, so two windows with the same label could not be told
    // apart there.
    if (!labels.insert(window->label).second) {
      return std::unexpected(messages::duplicate_window(top.file, window->label));
    }
    windows.push_back(std::move(*window));
  }
  return windows;
}

// A directive name: lower-case letters and hyphens.
bool is_directive_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return true;
}

// Source lists go into an HTTP header: printable ASCII only, and no ';' or ',' that would end
// the directive or the policy.
bool is_source_list(const std::string& sources) {
  if (sources.empty()) return false;
  for (char c : sources) {
    // Bytes above 0x7f fail whether char is signed or not: they are either negative, and so below
    // 0x20, or above 0x7e.
    if (c < 0x20 || c > 0x7e || c == ';' || c == ',') return false;
  }
  return true;
}

std::expected<std::string, std::string> read_policy(const JsonObject& top) {
  auto security_it = top.value.find("security");
  if (security_it == top.value.end()) {
    return std::unexpected(messages::bad_value(top.file, "security", "an object"));
  }
  JsonObject security{*security_it, top.file, "security"};
  // This also refuses a "security" value that is not an object, because check_keys tests the type
  // first.
  if (auto keys = security.check_keys({"csp"}); !keys) return std::unexpected(keys.error());
  auto list = security.array("csp");
  if (!list) return std::unexpected(list.error());
  if (list->get().empty()) {
    return std::unexpected(messages::bad_value(top.file, "security.csp", "a non-empty array"));
  }
  std::string policy;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < list->get().size(); ++i) {
    const auto& pair = list->get()[i];
    auto where = "security.csp[" + std::to_string(i) + "]";
    // The type and size tests must come first: reading an element as a string throws when it holds
    // another type.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string() ||
        !is_directive_name(pair[0].get<std::string>()) ||
        !is_source_list(pair[1].get<std::string>())) {
      return std::unexpected(messages::bad_value(
          top.file, where,
          "a pair [directive, sources] of a lower-case directive name and a non-empty source "
          "list of printable characters without ';' or ','"));
    }
    auto name = pair[0].get<std::string>();
    if (!seen.insert(name).second) {
      return std::unexpected(messages::duplicate_directive(top.file, name));
    }
    // The policy is empty only before the first pair, so no separator leads or trails:
    // ["default-src", "'self'"] and ["img-src", "data:"] give "default-src 'self'; img-src data:".
    if (!policy.empty()) policy += "; ";
    policy += name + " " + pair[1].get<std::string>();
  }
  return policy;
}

}  // namespace

std::expected<AppConfig, std::string> read_app_config(const std::filesystem::path& config_dir) {
  auto path = config_dir / "app.json";
  auto json = read_json(path);
  if (!json) return std::unexpected(json.error());
  JsonObject top{*json, path.string(), ""};
  // frontendDist names the page folder for people; the build hands the packer the folder itself.
  if (auto keys = top.check_keys({"productName", "version", "identifier", "frontendDist", "windows",
                                  "security", "capabilities"});
      !keys) {
    return std::unexpected(keys.error());
  }
  AppConfig config;
  auto product_name = top.text("productName");
  if (!product_name) return std::unexpected(product_name.error());
  auto version = top.any_text("version");
  if (!version) return std::unexpected(version.error());
  auto identifier = top.text("identifier");
  if (!identifier) return std::unexpected(identifier.error());
  auto windows = read_windows(top);
  if (!windows) return std::unexpected(windows.error());
  auto policy = read_policy(top);
  if (!policy) return std::unexpected(policy.error());
  // Only the form is checked here. Whether each identifier names an existing capability is decided
  // in resolve_capabilities.
  auto capabilities = top.texts("capabilities");
  if (!capabilities) return std::unexpected(capabilities.error());
  config.product_name = std::move(*product_name);
  config.version = std::move(*version);
  config.identifier = std::move(*identifier);
  config.windows = std::move(*windows);
  config.policy = std::move(*policy);
  config.capabilities = std::move(*capabilities);
  return config;
}

}  // namespace quarn::packer
