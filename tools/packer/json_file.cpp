/*
 * Parses JSON files and gives typed, checked access to the members of one object. read_json
 * supplies the document, and callers wrap it or a nested value in a JsonObject with its file and
 * position. They call check_keys first, which settles that the value is an object without unknown
 * keys; the readers then report members that are missing or of the wrong type. Failures come back
 * as text built from the file, the place and what was expected.
 */
#include "packer/json_file.hpp"

#include <algorithm>
#include <string_view>

#include "packer/file_io.hpp"
#include "packer/messages.hpp"

namespace quarn::packer {

std::expected<Json, std::string> read_json(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected(text.error());
  try {
    // An empty file is a parse error too, and so is text after the end of the document.
    return Json::parse(*text);
  } catch (const Json::parse_error& error) {
    return std::unexpected(messages::invalid_json(path.string(), error.what()));
  }
}

std::string JsonObject::place_of(std::string_view key) const {
  // With `where` "windows[0]" the key "label" gives "windows[0].label"; at the top level the key
  // stands alone.
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::expected<void, std::string> JsonObject::check_keys(
    std::initializer_list<std::string_view> allowed) const {
  if (!value.is_object()) {
    return std::unexpected(
        messages::bad_value(file, where.empty() ? "(top level)" : where, "an object"));
  }
  // Only surplus keys are found here. A missing key passes and is left to the reader of that key.
  for (const auto& [key, unused] : value.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return std::unexpected(messages::unknown_key(file, place_of(key)));
    }
  }
  return {};
}

std::expected<std::string, std::string> JsonObject::any_text(std::string_view key) const {
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) {
    return std::unexpected(messages::bad_value(file, place_of(key), "a string"));
  }
  return it->get<std::string>();
}

std::expected<std::string, std::string> JsonObject::text(std::string_view key) const {
  auto it = value.find(key);
  if (it == value.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(messages::bad_value(file, place_of(key), "a non-empty string"));
  }
  return it->get<std::string>();
}

std::expected<bool, std::string> JsonObject::flag(std::string_view key, bool fallback) const {
  auto it = value.find(key);
  // Only absence gives the fallback; a null or a string such as "true" is an error.
  if (it == value.end()) return fallback;
  if (!it->is_boolean()) {
    return std::unexpected(messages::bad_value(file, place_of(key), "true or false"));
  }
  return it->get<bool>();
}

std::expected<int, std::string> JsonObject::number(std::string_view key, int low, int high) const {
  auto it = value.find(key);
  auto fail = [&] {
    return std::unexpected(messages::bad_value(
        file, place_of(key),
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high)));
  };
  // A number written with a fraction is refused even when it is whole, such as 800.0.
  if (it == value.end() || !it->is_number_integer()) return fail();
  // The range is tested before narrowing: 4294967297 cast straight to a 32-bit int would become 1
  // and pass.
  auto number = it->get<long long>();
  if (number < low || number > high) return fail();
  return static_cast<int>(number);
}

std::expected<std::reference_wrapper<const Json>, std::string> JsonObject::array(
    std::string_view key) const {
  auto it = value.find(key);
  if (it == value.end() || !it->is_array()) {
    return std::unexpected(messages::bad_value(file, place_of(key), "an array"));
  }
  // Refers into `value` without copying, so the result must not outlive the JSON it came from.
  return std::cref(*it);
}

// An empty array is accepted and gives an empty vector. A bad element is reported under the
// array's key, without its index.
std::expected<std::vector<std::string>, std::string> JsonObject::texts(std::string_view key) const {
  auto list = array(key);
  if (!list) return std::unexpected(list.error());
  std::vector<std::string> result;
  for (const auto& element : list->get()) {
    if (!element.is_string() || element.get_ref<const std::string&>().empty()) {
      return std::unexpected(
          messages::bad_value(file, place_of(key), "an array of non-empty strings"));
    }
    result.push_back(element.get<std::string>());
  }
  return result;
}

}  // namespace quarn::packer
