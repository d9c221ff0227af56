// The descriptor's content rules: JSON format first, then the credential.

#include <gtest/gtest.h>

#include <string>

#include "agent/descriptor.hpp"
#include "agent/messages.hpp"
#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

// Sixteen hex digits four times over, 64 characters, the length that the Token63 and Token65 cases
// miss by one.
constexpr std::string_view token =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view upper_token =
    "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// A descriptor with the given raw JSON values.
std::string with(std::string_view version, std::string_view port, std::string_view token_value,
                 std::string_view node_id) {
  // The values go in unquoted and unescaped, so a caller can pass 8e3, null or {} as a port; text
  // must come through json_string first.
  return "{\"version\":" + std::string(version) + ",\"port\":" + std::string(port) +
         ",\"token\":" + std::string(token_value) + ",\"nodeId\":" + std::string(node_id) + "}";
}
// Adds the quotes but escapes nothing: a backslash sequence in the text reaches the parser as a
// JSON escape, and a raw tab or NUL stays raw.
std::string json_string(std::string_view text) { return "\"" + std::string(text) + "\""; }
std::string valid() { return with("1", "8080", json_string(token), json_string("node-1")); }

struct Case {
  const char* name;
  std::string content;
  std::string_view failure;  // empty: accepted
};

// Malformed JSON, a missing or repeated known key and a value of the wrong type or range give the
// first message; a well-formed descriptor whose version, port or token has an unusable value gives
// the second.
const std::string_view descriptor_failure = messages::invalid_descriptor;
const std::string_view credential_failure = messages::invalid_credential;

// valid().substr(1) drops the opening brace, so a case can put its own keys in front and keep the
// rest intact. Numbers are split by whether they fit the field: port 65536 and version 4294967296
// (2 to the 32nd) are format failures, whereas port 0 and version 4294967295 fit and fail as
// credentials. The form matters too: 8080.0, 8e3 and -0 are refused as ports although their values
// are whole.
std::vector<Case> cases() {
  // Where a rule other than length is under test, the bad tokens near the end of the table still
  // come to 64: g plus 63 digits, the two bytes of an accented letter plus 62, and an escape that
  // decodes to one space plus 63. Their refusal thus cannot come from the length.
  const std::string t = json_string(token);
  // NUL bytes are added as std::string(1, '\0') because a literal would end at them when
  // converted. They check that the parser goes by the content's length: a NUL after the closing
  // brace is refused like other trailing text.
  const std::string n = json_string("node-1");
  return {
      {"Minimal", valid(), ""},
      {"KeysInAnyOrder", "{\"nodeId\":" + n + ",\"token\":" + t + ",\"port\":1,\"version\":1}", ""},
      {"ExtraKeysOfEveryKindIgnored",
       "{\"x\":{\"port\":\"no\",\"version\":[1.5,-2]},\"y\":[{\"token\":1}],\"z\":null,"
       "\"w\":-3.5e7,\"v\":true," +
           valid().substr(1),
       ""},
      {"RepeatedUnknownKeyIgnored", "{\"extra\":1,\"extra\":2," + valid().substr(1), ""},
      {"NumbersBeyondADoubleInExtraKeysIgnored",
       "{\"x\":1e400,\"y\":[-1E+999,0.5e309],\"z\":{\"w\":" + std::string(400, '9') + "}," +
           valid().substr(1),
       ""},
      {"UpperCaseToken", with("1", "8080", json_string(upper_token), n), ""},
      {"EmptyNodeId", with("1", "8080", t, "\"\""), ""},
      {"PortLimits", with("1", "65535", t, n), ""},
      {"WhiteSpaceEverywhere",
       " \t\r\n{ \"version\" : 1 ,\n\"port\":\t2, \"token\" : " + t + ", \"nodeId\" : " + n +
           " } \r\n\t ",
       ""},

      {"ByteOrderMark", "\xEF\xBB\xBF" + valid(), descriptor_failure},
      {"Empty", "", descriptor_failure},
      {"NotAnObject", "[" + valid() + "]", descriptor_failure},
      {"Null", "null", descriptor_failure},
      {"TextAfterObject", valid() + "x", descriptor_failure},
      {"SecondObject", valid() + valid(), descriptor_failure},
      {"FormFeedAfterObject", valid() + "\f", descriptor_failure},
      {"NulAfterObject", valid() + std::string(1, '\0'), descriptor_failure},
      {"NulThenTextAfterObject", valid() + std::string(1, '\0') + "junk", descriptor_failure},
      {"NulInsideNodeId", with("1", "8080", t, "\"a" + std::string(1, '\0') + "b\""),
       descriptor_failure},
      {"Comment", "/* c */" + valid(), descriptor_failure},
      {"Truncated", valid().substr(0, valid().size() - 1), descriptor_failure},
      {"RepeatedPort", "{\"port\":1," + valid().substr(1), descriptor_failure},
      {"RepeatedNodeIdSameValue", "{\"nodeId\":" + n + "," + valid().substr(1), descriptor_failure},
      {"MissingVersion", "{\"port\":1,\"token\":" + t + ",\"nodeId\":" + n + "}",
       descriptor_failure},
      {"MissingPort", "{\"version\":1,\"token\":" + t + ",\"nodeId\":" + n + "}",
       descriptor_failure},
      {"MissingToken", "{\"version\":1,\"port\":1,\"nodeId\":" + n + "}", descriptor_failure},
      {"MissingNodeId", "{\"version\":1,\"port\":1,\"token\":" + t + "}", descriptor_failure},
      {"PortWithCapitalP", "{\"version\":1,\"Port\":1,\"token\":" + t + ",\"nodeId\":" + n + "}",
       descriptor_failure},
      {"PortTooLarge", with("1", "65536", t, n), descriptor_failure},
      {"PortNegative", with("1", "-1", t, n), descriptor_failure},
      {"PortNegativeZero", with("1", "-0", t, n), descriptor_failure},
      {"PortFraction", with("1", "8080.5", t, n), descriptor_failure},
      {"PortWholeFraction", with("1", "8080.0", t, n), descriptor_failure},
      {"PortExponent", with("1", "8e3", t, n), descriptor_failure},
      {"PortQuoted", with("1", "\"8080\"", t, n), descriptor_failure},
      {"PortBoolean", with("1", "true", t, n), descriptor_failure},
      {"PortNull", with("1", "null", t, n), descriptor_failure},
      {"PortObject", with("1", "{}", t, n), descriptor_failure},
      {"PortBeyond64Bits", with("1", "18446744073709551616", t, n), descriptor_failure},
      {"PortBeyondADouble", with("1", "1e400", t, n), descriptor_failure},
      {"PortOf400Digits", with("1", std::string(400, '9'), t, n), descriptor_failure},
      {"VersionBeyondADouble", with("-1e400", "8080", t, n), descriptor_failure},
      {"HugeNumberThenTextAfterObject", "{\"x\":1e400," + valid().substr(1) + "x",
       descriptor_failure},
      {"VersionFraction", with("1.0", "8080", t, n), descriptor_failure},
      {"VersionQuoted", with("\"1\"", "8080", t, n), descriptor_failure},
      {"VersionBeyond32Bits", with("4294967296", "8080", t, n), descriptor_failure},
      {"VersionLeadingZero", with("01", "8080", t, n), descriptor_failure},
      {"TokenNumber", with("1", "8080", "7", n), descriptor_failure},
      {"TokenArray", with("1", "8080", "[" + t + "]", n), descriptor_failure},
      {"NodeIdNumber", with("1", "8080", t, "5"), descriptor_failure},
      {"NodeIdNull", with("1", "8080", t, "null"), descriptor_failure},
      {"NodeIdInvalidUtf8", with("1", "8080", t, "\"a\xC0\xAF\""), descriptor_failure},
      {"NodeIdLoneSurrogate", with("1", "8080", t, "\"\\ud800\""), descriptor_failure},
      {"NodeIdRawControlCharacter", with("1", "8080", t, "\"a\tb\""), descriptor_failure},

      {"VersionTwo", with("2", "8080", t, n), credential_failure},
      {"VersionZero", with("0", "8080", t, n), credential_failure},
      {"VersionLargest", with("4294967295", "8080", t, n), credential_failure},
      {"PortZero", with("1", "0", t, n), credential_failure},
      {"Token63", with("1", "8080", json_string(token.substr(1)), n), credential_failure},
      {"Token65", with("1", "8080", json_string(std::string(token) + "a"), n), credential_failure},
      {"TokenNonHexLetter", with("1", "8080", json_string("g" + std::string(token.substr(1))), n),
       credential_failure},
      {"TokenNonAscii",
       with("1", "8080", json_string("\xC3\xA9" + std::string(token.substr(2))), n),
       credential_failure},
      {"TokenEscapedSpace",
       with("1", "8080", json_string("\\u0020" + std::string(token.substr(1))), n),
       credential_failure},
  };
}

// The table's tests register as Table/DescriptorContent, which lets the plain tests below use the
// same suite name without a clash.
class DescriptorContent : public testing::TestWithParam<Case> {};

TEST_P(DescriptorContent, IsAcceptedOrRefusedWithItsMessage) {
  const Case& c = GetParam();
  const auto result = parse_descriptor(c.content);
  if (c.failure.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.failure);
  }
}

// cases() returns a temporary; ValuesIn copies the rows, so they outlive it.
INSTANTIATE_TEST_SUITE_P(Table, DescriptorContent, testing::ValuesIn(cases()), test::CaseName());

TEST(DescriptorContent, DeeplyNestedExtraValueIsSkipped) {
  // As deep as 8 KiB allows: the value is only skipped, never built or copied.
  const std::size_t depth = 4000;
  // The size works out at 8127 bytes: 9 for the opening brace and key, 8000 brackets, a comma, and
  // the 117 that valid() has left without its brace. Under a limit of 8192 that leaves room for 32
  // more pairs of brackets.
  const std::string content =
      "{\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + "," + valid().substr(1);
  EXPECT_TRUE(parse_descriptor(content).has_value());
}

TEST(DescriptorContent, FieldsAreTakenAsWritten) {
  const auto result =
      parse_descriptor(with("1", "65535", json_string(upper_token), json_string("Node A")));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->version, 1U);
  EXPECT_EQ(result->port, 65535);
  EXPECT_EQ(result->token, upper_token);
  EXPECT_EQ(result->nodeId, "Node A");
}

TEST(DescriptorContent, EscapesAreDecodedBeforeTheChecks) {
  // The token spelled with escapes is still 64 hex digits; nodeId keeps every decoded byte,
  // an embedded NUL included, so that the agent's answers can be compared byte for byte.
  const std::string escaped_token = "\\u0030\\u0031" + std::string(token.substr(2));
  // The first two digits are spelled as six-character escapes, so the raw token text is 74
  // characters long: a length check made before decoding would refuse it.
  const auto result = parse_descriptor(with("1", "80", json_string(escaped_token),
                                            json_string("caf\\u00e9\\u0000\\n\\ud83d\\ude00")));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->token, token);
  // The length is given because the constructor would otherwise stop at the NUL: 3 bytes for caf,
  // 2 for the accented letter, 1 NUL, 1 newline and 4 for the surrogate pair decoded to one
  // character make 11.
  EXPECT_EQ(result->nodeId, std::string("caf\xC3\xA9\0\n\xF0\x9F\x98\x80", 11));
}

}  // namespace
}  // namespace quarn::agent
