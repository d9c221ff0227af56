// Fuzzes parse_descriptor: the content checks of "local-control.json" (JSON format rules, then
// the credential). The input is the file's bytes.
//
// Besides crashes and undefined behaviour, every outcome is checked against an oracle built on
// the whole-document parser (the code under test uses the event parser), so an accepted file
// that breaks a rule, a refused valid one, or a wrong message is a finding too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "agent/descriptor.hpp"
#include "agent/messages.hpp"
#include "oracle_support.hpp"

namespace {

namespace messages = quarn::agent::messages;
using quarn::agent::Descriptor;
using quarn::fuzz::check;
using Json = nlohmann::json;

constexpr std::array<std::string_view, 4> descriptor_keys = {"version", "port", "token", "nodeId"};

// Parses the whole document, noting whether one of the four keys appears twice in the
// top-level object (the document parser would silently keep the last), and how often the
// optional "socket" does.
template <class J>
J parse_noting_repeats(std::string_view bytes, bool& repeated, int& sockets) {
  std::array<int, descriptor_keys.size()> seen{};
  const typename J::parser_callback_t note_keys = [&](int depth, typename J::parse_event_t event,
                                                      J& parsed) {
    if (event == J::parse_event_t::key && depth == 1) {
      const auto& name = parsed.template get_ref<const std::string&>();
      for (std::size_t i = 0; i < descriptor_keys.size(); ++i) {
        if (name == descriptor_keys[i] && ++seen[i] > 1) repeated = true;
      }
      if (name == "socket") ++sockets;
    }
    return true;
  };
  return J::parse(bytes.begin(), bytes.end(), note_keys, /*allow_exceptions=*/false);
}

// An integer written without sign, fraction or exponent, at most `largest`.
template <class J>
bool is_plain_integer(const J& value, std::uint64_t largest) {
  return value.is_number_unsigned() && value.template get<std::uint64_t>() <= largest;
}

// What parse_descriptor must give: a failure message, or nullopt with `expected` filled.
template <class J>
std::optional<std::string_view> expected_failure(std::string_view bytes, Descriptor& expected) {
  // Neither a byte-order mark nor a raw NUL byte is JSON (nlohmann's parser skips the one and
  // takes the other for the end of the input).
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos) {
    return messages::invalid_descriptor;
  }
  bool repeated = false;
  int sockets = 0;
  const J document = parse_noting_repeats<J>(bytes, repeated, sockets);
  if (document.is_discarded() || !document.is_object() || repeated) {
    return messages::invalid_descriptor;
  }
  for (const std::string_view key : descriptor_keys) {
    if (!document.contains(key)) return messages::invalid_descriptor;
  }
  const J& version = document.at("version");
  const J& port = document.at("port");
  const J& token = document.at("token");
  const J& node_id = document.at("nodeId");
  if (!is_plain_integer(version, std::numeric_limits<std::uint32_t>::max()) ||
      !is_plain_integer(port, std::numeric_limits<std::uint16_t>::max()) || !token.is_string() ||
      !node_id.is_string()) {
    return messages::invalid_descriptor;
  }
  // A socket named once by a string is that name; named otherwise, it is kept as "", which no
  // socket can be called.
  std::optional<std::string> socket;
  if (sockets > 0) {
    const J& named = document.at("socket");
    socket = sockets == 1 && named.is_string() ? named.template get<std::string>() : std::string();
  }
  expected =
      Descriptor{version.template get<std::uint32_t>(), port.template get<std::uint16_t>(),
                 token.template get<std::string>(), node_id.template get<std::string>(), socket};
  if (expected.version != 1 || expected.port == 0 ||
      !quarn::fuzz::is_hex_credential(expected.token)) {
    return messages::invalid_credential;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto result = quarn::agent::parse_descriptor(bytes);

  // JSON sets no limit on a number: one beyond a double's range (in an ignored key, say) is
  // judged with the wide parser; one beyond even that is left unjudged.
  Descriptor expected{};
  std::optional<std::string_view> failure;
  if (!quarn::fuzz::stops_at_huge_number<Json>(bytes)) {
    failure = expected_failure<Json>(bytes, expected);
  } else if (!quarn::fuzz::stops_at_huge_number<quarn::fuzz::WideJson>(bytes)) {
    failure = expected_failure<quarn::fuzz::WideJson>(bytes, expected);
  } else {
    return 0;
  }
  if (failure) {
    check(!result.has_value(), "a descriptor was accepted that breaks a rule");
    check(result.error() == *failure, "the failure message differs from the broken rule's");
    return 0;
  }
  check(result.has_value(), "a valid descriptor was refused");
  check(result->version == expected.version && result->port == expected.port &&
            result->token == expected.token && result->nodeId == expected.nodeId &&
            result->socket == expected.socket,
        "the descriptor's fields differ from the file's");
  return 0;
}
