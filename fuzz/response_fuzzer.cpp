// Fuzzes process_response and carries_token: from the bytes an agent sent back to the status
// record or failure, then whether that record carries the descriptor's token.
//
// Input layout: the first line (up to the first line feed) is the descriptor's nodeId, the rest
// is the bytes received. Without a line feed the nodeId is empty and everything is received.
// A tab in the first line ends the nodeId; what follows it is the token. Without a tab the
// token is a fixed credential of 64 hexadecimal digits.
//
// Besides crashes and undefined behaviour, every outcome is checked against an oracle that
// follows the exchange's steps on its own (size, UTF-8, head and body, status line, JSON body
// and its nesting, identity, the token in any ASCII letter case), so a wrong message, a record
// that should not have been accepted or a token that slipped through is a finding too.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "agent/messages.hpp"
#include "agent/response.hpp"
#include "oracle_support.hpp"

namespace {

namespace messages = quarn::agent::messages;
using quarn::agent::Json;
using quarn::fuzz::check;
using quarn::fuzz::contains_ignoring_ascii_case;
using quarn::fuzz::independent_utf8;
using quarn::fuzz::nesting_depth;

using quarn::fuzz::WideJson;

constexpr std::string_view fixed_token =
    "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

// A record read with the wide parser as the exchange must give it: a number beyond a double's
// range as the largest double of its sign, every other value as read.
Json narrowed(const WideJson& wide) {
  switch (wide.type()) {
    case WideJson::value_t::object: {
      Json object = Json::object();
      for (const auto& [name, value] : wide.items()) object[name] = narrowed(value);
      return object;
    }
    case WideJson::value_t::array: {
      Json array = Json::array();
      for (const auto& value : wide) array.push_back(narrowed(value));
      return array;
    }
    case WideJson::value_t::number_float: {
      const long double value = wide.get<long double>();
      const long double largest = std::numeric_limits<double>::max();
      return static_cast<double>(std::clamp(value, -largest, largest));
    }
    default:
      return Json::parse(wide.dump());
  }
}

// Equal, except that a double read through a long double may differ from one read directly in
// its last place (rounding twice).
bool same_record(const Json& got, const Json& want) {
  if (got.is_number_float() && want.is_number_float()) {
    const double a = got.get<double>();
    const double b = want.get<double>();
    return a == b || std::fabs(a - b) <= std::fabs(b) * 4 * std::numeric_limits<double>::epsilon();
  }
  if (got.type() != want.type() || got.size() != want.size()) return got == want;
  if (got.is_object()) {
    for (const auto& [name, value] : want.items()) {
      if (!got.contains(name) || !same_record(got.at(name), value)) return false;
    }
    return true;
  }
  if (got.is_array()) {
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (!same_record(got.at(i), want.at(i))) return false;
    }
    return true;
  }
  return got == want;
}

// What the exchange must give for `received`: a failure message, or nullopt for a record.
// `judged` is false when the body holds a number beyond even a long double's range.
std::optional<std::string_view> expected_failure(std::string_view received,
                                                 std::string_view node_id,
                                                 std::optional<Json>& record, bool& judged) {
  if (received.size() > quarn::agent::response_size_limit) return messages::response_too_large;
  if (!independent_utf8(received)) return messages::invalid_response;

  const std::size_t split = received.find("\r\n\r\n");
  if (split == std::string_view::npos) return messages::invalid_response;
  const std::string_view head = received.substr(0, split);
  const std::string_view body = received.substr(split + 4);

  if (head.size() < 13 || head.substr(0, 13) != "HTTP/1.1 200 ") return messages::agent_refused;

  // A byte-order mark is not JSON white space, and a raw NUL byte is never part of JSON text
  // (nlohmann's parser takes it for the end of the input), whatever a lenient parser makes of
  // either.
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string_view::npos) {
    return messages::invalid_status;
  }
  // JSON sets no limit on a number: one beyond a double's range is read with the wide parser.
  Json value;
  if (!quarn::fuzz::stops_at_huge_number<Json>(body)) {
    value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  } else if (!quarn::fuzz::stops_at_huge_number<WideJson>(body)) {
    const WideJson wide = WideJson::parse(body.begin(), body.end(), nullptr, false);
    // Refused either way; checked first here because narrowed() recurses.
    if (wide.is_discarded() || nesting_depth(body) > quarn::agent::record_nesting_limit) {
      return messages::invalid_status;
    }
    value = narrowed(wide);
  } else {
    judged = false;
    return std::nullopt;
  }
  if (value.is_discarded()) return messages::invalid_status;
  // A record nested deeper than this would overflow the stack of whoever copies or serialises it.
  if (nesting_depth(body) > quarn::agent::record_nesting_limit) return messages::invalid_status;

  if (!value.is_object()) return messages::identity_mismatch;
  const auto member = value.find("nodeId");
  if (member == value.end() || !member->is_string() ||
      member->get_ref<const std::string&>() != node_id) {
    return messages::identity_mismatch;
  }
  record = std::move(value);
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string_view first_line =
      line_end == std::string_view::npos ? std::string_view() : input.substr(0, line_end);
  const std::string_view received =
      line_end == std::string_view::npos ? input : input.substr(line_end + 1);
  const std::size_t tab = first_line.find('\t');
  const std::string_view node_id = first_line.substr(0, tab);
  const std::string_view token =
      tab == std::string_view::npos ? fixed_token : first_line.substr(tab + 1);

  const quarn::Result<Json> result = quarn::agent::process_response(received, node_id);

  std::optional<Json> expected_record;
  bool judged = true;
  const std::optional<std::string_view> failure =
      expected_failure(received, node_id, expected_record, judged);
  if (!judged) return 0;

  if (failure) {
    check(!result.has_value(), "a record was accepted where the exchange must fail");
    check(result.error() == *failure, "the failure message differs from the expected step's");
    return 0;
  }
  check(result.has_value(), "a valid answer was refused");
  const auto member = result->find("nodeId");
  check(result->is_object() && member != result->end() && member->is_string() &&
            member->get_ref<const std::string&>() == node_id,
        "the record does not name the descriptor's node");
  check(same_record(*result, *expected_record), "the record differs from the body sent");

  // The record as it would go on to the page: the token must be found in any letter case.
  check(quarn::agent::carries_token(*result, token) ==
            contains_ignoring_ascii_case(result->dump(), token),
        "the token check differs from a search that ignores ASCII letter case");
  return 0;
}
