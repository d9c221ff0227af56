#pragma once
// Reading the packer's JSON inputs, with failures that name the file and the field at fault.
// A field's place is written as in JavaScript: "windows[0].title".
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace quarn::packer {

using Json = shell::Json;

[[nodiscard]] std::expected<Json, std::string> read_json(const std::filesystem::path& path);

// One JSON object of a file, and where it lies in that file ("" for the top level).
struct JsonObject {
  const Json& value;
  std::string file;
  std::string where;

  [[nodiscard]] std::string place_of(std::string_view key) const;

  // Fails unless the value is an object whose keys are all in `allowed`.
  [[nodiscard]] std::expected<void, std::string> check_keys(
      std::initializer_list<std::string_view> allowed) const;

  // A required, non-empty string.
  [[nodiscard]] std::expected<std::string, std::string> text(std::string_view key) const;
  // A required string, which may be empty.
  [[nodiscard]] std::expected<std::string, std::string> any_text(std::string_view key) const;
  // An optional boolean.
  [[nodiscard]] std::expected<bool, std::string> flag(std::string_view key, bool fallback) const;
  // A required whole number from `low` to `high`.
  [[nodiscard]] std::expected<int, std::string> number(std::string_view key, int low,
                                                       int high) const;
  // A required array of non-empty strings.
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> texts(
      std::string_view key) const;
  // A required array; its elements are checked by the caller.
  [[nodiscard]] std::expected<std::reference_wrapper<const Json>, std::string> array(
      std::string_view key) const;
};

}  // namespace quarn::packer
