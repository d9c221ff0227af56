// Turning the bytes received from the agent into its status record, step by step, and the
// check that the record does not carry the token on.

#include "agent/response.hpp"

#include <algorithm>

#include "agent/json_numbers.hpp"
#include "agent/messages.hpp"
#include "agent/utf8.hpp"

namespace quarn::agent {

namespace {

constexpr std::string_view head_end = "\r\n\r\n";
constexpr std::string_view accepted_status = "HTTP/1.1 200 ";  // the space is part of it

// Checks the JSON grammar and the nesting depth without building anything.
class NestingCheck final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return false; }
  bool key(string_t& /*name*/) override { return true; }
  bool start_object(std::size_t /*size*/) override { return ++depth_ <= record_nesting_limit; }
  bool start_array(std::size_t /*size*/) override { return ++depth_ <= record_nesting_limit; }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

// One JSON value, optionally followed by JSON white space. nlohmann skips a leading byte-order
// mark and stops at a NUL byte as if the input ended there; neither is JSON text (a NUL inside
// a string must be escaped), so both are refused here. A number beyond a double's range is
// still JSON: it reaches the record as the largest double of its sign (json_numbers.hpp).
std::optional<Json> parse_body(std::string_view received_body) {
  if (received_body.starts_with("\xEF\xBB\xBF") ||
      received_body.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::string> clamped = clamp_huge_numbers(received_body);
  const std::string_view body = clamped ? std::string_view(*clamped) : received_body;
  try {
    NestingCheck check;
    if (!Json::sax_parse(body.begin(), body.end(), &check, nlohmann::json::input_format_t::json,
                         /*strict=*/true)) {
      return std::nullopt;
    }
    Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool names_node(const Json& value, std::string_view node_id) {
  if (!value.is_object()) return false;
  const auto member = value.find("nodeId");
  return member != value.end() && member->is_string() &&
         member->get_ref<const std::string&>() == node_id;
}

// Folds A-Z only. std::tolower would follow the locale GTK sets for the whole process.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_folded(std::string_view text) {
  std::string folded(text);
  std::ranges::transform(folded, folded.begin(), ascii_lower);
  return folded;
}

}  // namespace

Result<Json> process_response(std::string_view received, std::string_view node_id) {
  if (received.size() > response_size_limit) return fail(messages::response_too_large);
  if (!is_valid_utf8(received)) return fail(messages::invalid_response);

  const std::size_t split = received.find(head_end);
  if (split == std::string_view::npos) return fail(messages::invalid_response);
  const std::string_view head = received.substr(0, split);
  const std::string_view body = received.substr(split + head_end.size());

  // Only the start of the status line is examined; no header is parsed.
  if (!head.starts_with(accepted_status)) return fail(messages::agent_refused);

  std::optional<Json> record = parse_body(body);
  if (!record) return fail(messages::invalid_status);
  if (!names_node(*record, node_id)) return fail(messages::identity_mismatch);
  return std::move(*record);
}

bool carries_token(const Json& record, std::string_view token) {
  return ascii_folded(record.dump()).find(ascii_folded(token)) != std::string::npos;
}

}  // namespace quarn::agent
