// Parses the descriptor's bytes with nlohmann's SAX interface, which shows how each number was
// written, so fractions, exponents, negative and quoted numbers and repeated keys can be refused.

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "agent/descriptor.hpp"
#include "agent/json_numbers.hpp"
#include "agent/messages.hpp"

namespace quarn::agent {

namespace {

using Json = nlohmann::json;

// The four members every descriptor has, then "socket", which it may have, then every other key.
enum class Field : std::uint8_t { version, port, token, node_id, socket, other };
constexpr std::size_t required_fields = 4;

// Collects the four members of the top-level object. Returns false (stopping the parser) on the
// first rule broken; only members of the top-level object are looked at, nested values are
// skipped whatever they hold.
class DescriptorSax final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return scalar_is_allowed(); }
  bool boolean(bool /*value*/) override { return scalar_is_allowed(); }
  bool number_integer(number_integer_t /*value*/) override {
    return scalar_is_allowed();  // only negative integers arrive here
  }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
    return scalar_is_allowed();  // fractions, exponents, integers beyond 64 bits
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (!at_member_value()) return true;
    const Field field = take_pending();
    if (field == Field::socket) return name_unusable_socket();
    if (field == Field::version) {
      if (value > std::numeric_limits<std::uint32_t>::max()) return false;
      version_ = static_cast<std::uint32_t>(value);
      return true;
    }
    if (field == Field::port) {
      if (value > std::numeric_limits<std::uint16_t>::max()) return false;
      port_ = static_cast<std::uint16_t>(value);
      return true;
    }
    return field == Field::other;
  }
  bool string(string_t& value) override {
    if (!at_member_value()) return true;
    const Field field = take_pending();
    if (field == Field::token) {
      token_ = std::move(value);
      return true;
    }
    if (field == Field::node_id) {
      node_id_ = std::move(value);
      return true;
    }
    if (field == Field::socket) {
      // Given twice, it names no socket for certain: kept as a name that fails.
      socket_ = socket_named_twice_ ? std::string() : std::move(value);
      return true;
    }
    return field == Field::other;
  }
  bool binary(binary_t& /*value*/) override { return false; }  // never produced by JSON text

  bool start_object(std::size_t /*size*/) override { return open_container(true); }
  bool end_object() override { return close_container(); }
  bool start_array(std::size_t /*size*/) override { return open_container(false); }
  bool end_array() override { return close_container(); }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    const Field field = field_named(name);
    if (field == Field::socket && socket_.has_value()) {
      socket_named_twice_ = true;
      socket_ = std::string();
    } else if (field != Field::other && field != Field::socket) {
      auto& seen = seen_[static_cast<std::size_t>(field)];
      if (seen) return false;  // a key given twice
      seen = true;
    }
    pending_ = field;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

  [[nodiscard]] std::optional<Descriptor> result() const {
    for (const bool seen : seen_) {
      if (!seen) return std::nullopt;
    }
    return Descriptor{version_, port_, token_, node_id_, socket_};
  }

 private:
  static Field field_named(const std::string& name) {
    if (name == "version") return Field::version;
    if (name == "port") return Field::port;
    if (name == "token") return Field::token;
    if (name == "nodeId") return Field::node_id;
    if (name == "socket") return Field::socket;
    return Field::other;
  }

  // A value directly inside the top-level object (the value of the key just read).
  [[nodiscard]] bool at_member_value() const { return depth_ == 1; }

  Field take_pending() { return std::exchange(pending_, Field::other); }

  bool scalar_is_allowed() {
    if (!at_member_value()) return true;
    const Field field = take_pending();
    if (field == Field::socket) return name_unusable_socket();
    return field == Field::other;
  }

  // "socket" holds something other than a string: the descriptor still stands, but the socket
  // it names can never be reached.
  bool name_unusable_socket() {
    socket_ = std::string();
    return true;
  }

  bool open_container(bool is_object) {
    if (depth_ == 0) {
      if (!is_object) return false;  // the document must be one object
    } else if (at_member_value()) {
      const Field field = take_pending();
      if (field == Field::socket) {
        name_unusable_socket();
      } else if (field != Field::other) {
        return false;  // one of the four members holds an object or array
      }
    }
    ++depth_;
    return true;
  }

  bool close_container() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  Field pending_ = Field::other;
  std::array<bool, required_fields> seen_{};
  std::uint32_t version_ = 0;
  std::uint16_t port_ = 0;
  std::string token_;
  std::string node_id_;
  std::optional<std::string> socket_;
  bool socket_named_twice_ = false;
};

bool starts_with_byte_order_mark(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF");
}

// ASCII only, whatever the process locale says.
bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_hex_token(std::string_view token) {
  constexpr std::size_t token_length = 64;
  if (token.size() != token_length) return false;
  for (const char c : token) {
    if (!is_ascii_hex_digit(c)) return false;
  }
  return true;
}

}  // namespace

Result<Descriptor> parse_descriptor(std::string_view bytes) {
  // nlohmann skips a byte-order mark without a word, and takes a NUL byte for the end of the
  // input (so "{...}\0junk" would pass); neither is JSON text.
  if (starts_with_byte_order_mark(bytes) || bytes.find('\0') != std::string_view::npos) {
    return fail(messages::invalid_descriptor);
  }

  // A number beyond a double's range may stand in an ignored key; the parser would stop at it.
  // Clamped, it is still a number with an exponent, so `version` or `port` holding one is still
  // refused.
  const std::optional<std::string> clamped = clamp_huge_numbers(bytes);
  const std::string_view text = clamped ? std::string_view(*clamped) : bytes;

  DescriptorSax sax;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                             /*strict=*/true);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) return fail(messages::invalid_descriptor);
  std::optional<Descriptor> descriptor = sax.result();
  if (!descriptor) return fail(messages::invalid_descriptor);

  // Credential rules, in this order; they all share one message.
  if (descriptor->version != 1 || descriptor->port == 0 || !is_hex_token(descriptor->token)) {
    return fail(messages::invalid_credential);
  }
  return std::move(*descriptor);
}

}  // namespace quarn::agent
