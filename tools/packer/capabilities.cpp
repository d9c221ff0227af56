/*
 * Reads capability files and permission sets and combines them into the calls each window may
 * make. read_capabilities and read_permission_sets check only the form of their own files; the
 * names that link them are followed in resolve_capabilities, which therefore needs both results
 * first. It goes from an enabled capability to its permission sets, collects their calls, and adds
 * them to each window the capability names. The first broken link or malformed file stops the work
 * with an error.
 */
#include "packer/capabilities.hpp"

#include <algorithm>
#include <system_error>

#include "packer/json_file.hpp"
#include "packer/messages.hpp"

namespace quarn::packer {
namespace {

// The description is accepted as a key but neither read nor type-checked.
std::expected<Capability, std::string> read_capability(const std::filesystem::path& path) {
  auto json = read_json(path);
  if (!json) return std::unexpected(json.error());
  JsonObject top{*json, path.string(), ""};
  if (auto keys = top.check_keys({"identifier", "description", "windows", "permissions"}); !keys) {
    return std::unexpected(keys.error());
  }
  auto identifier = top.text("identifier");
  if (!identifier) return std::unexpected(identifier.error());
  auto windows = top.texts("windows");
  if (!windows) return std::unexpected(windows.error());
  auto permissions = top.texts("permissions");
  if (!permissions) return std::unexpected(permissions.error());
  return Capability{std::move(*identifier), path.string(), std::move(*windows),
                    std::move(*permissions)};
}

// A built-in call is named "module:call"; names without ':' are the application's own commands,
// which no permission set lists.
bool is_builtin_call(const std::string& name) {
  auto colon = name.find(':');
  // Both sides of the first colon must be non-empty: "event:listen" passes, while "listen",
  // ":listen" and "event:" do not.
  return colon != std::string::npos && colon > 0 && colon + 1 < name.size();
}

}  // namespace

std::expected<Capabilities, std::string> read_capabilities(const std::filesystem::path& folder) {
  Capabilities capabilities;
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) return capabilities;
  std::vector<std::filesystem::path> files;
  // The error_code forms keep a folder failure from throwing. A failed step ends the loop, and the
  // test after it tells that apart from a normal end.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
  }
  if (error) return std::unexpected(messages::cannot_read(folder.string(), error.message()));
  // Directory order is unspecified; sorting makes the same file the first one on every run, and so
  // the same error the one reported.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto capability = read_capability(file);
    if (!capability) return std::unexpected(capability.error());
    // Copied because the capability is moved into the map below, while the duplicate message still
    // needs the identifier.
    auto identifier = capability->identifier;
    auto [it, inserted] = capabilities.emplace(identifier, std::move(*capability));
    if (!inserted) {
      // On a duplicate, `it` points at the entry stored earlier, so the message can give both
      // files.
      return std::unexpected(
          messages::duplicate_capability(identifier, it->second.file, file.string()));
    }
  }
  return capabilities;
}

std::expected<PermissionSets, std::string> read_permission_sets(const std::filesystem::path& file) {
  auto json = read_json(file);
  if (!json) return std::unexpected(json.error());
  JsonObject top{*json, file.string(), ""};
  if (auto keys = top.check_keys({"description", "sets"}); !keys) {
    return std::unexpected(keys.error());
  }
  auto sets_it = json->find("sets");
  if (sets_it == json->end() || !sets_it->is_object()) {
    return std::unexpected(messages::bad_value(file.string(), "sets", "an object"));
  }
  PermissionSets sets;
  for (const auto& [name, calls] : sets_it->items()) {
    auto place = "sets." + name;
    bool valid = calls.is_array();
    for (const auto& call : calls) {
      // Once `valid` is false the rest is skipped, so an element that is not a string is never
      // read as one, which would throw.
      valid = valid && call.is_string() && is_builtin_call(call.get<std::string>());
    }
    if (!valid) {
      return std::unexpected(
          messages::bad_value(file.string(), place, "an array of call names \"module:call\""));
    }
    sets[name] = calls.get<std::vector<std::string>>();
  }
  return sets;
}

std::expected<PermittedCalls, std::string> resolve_capabilities(
    const std::vector<std::string>& enabled, const Capabilities& capabilities,
    const PermissionSets& sets, const std::set<std::string>& window_labels,
    const std::filesystem::path& folder) {
  PermittedCalls permitted;
  for (const auto& identifier : enabled) {
    auto capability = capabilities.find(identifier);
    if (capability == capabilities.end()) {
      return std::unexpected(messages::unknown_capability(identifier, folder.string()));
    }
    // Gathered once per capability, since each of its windows gets the same calls. A call listed
    // in two sets is kept once.
    std::set<std::string> calls;
    for (const auto& set_name : capability->second.permissions) {
      auto set = sets.find(set_name);
      if (set == sets.end()) {
        return std::unexpected(messages::unknown_permission_set(identifier, set_name));
      }
      calls.insert(set->second.begin(), set->second.end());
    }
    for (const auto& label : capability->second.windows) {
      if (!window_labels.contains(label)) {
        return std::unexpected(messages::unknown_window(identifier, label));
      }
      // Adds to what earlier capabilities granted: {a:x} and then {a:x, a:y} for one window leave
      // {a:x, a:y}. A capability without permissions still creates an empty entry for its windows.
      permitted[label].insert(calls.begin(), calls.end());
    }
  }
  return permitted;
}

}  // namespace quarn::packer
