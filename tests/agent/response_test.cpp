// From the bytes received to the status record or the step's failure message, and the check
// that the record does not carry the token on. What only the wire can show (waits, resets,
// reading stopped at the size limit) is in the fault matrix, tests/faults/agent_faults_test.cpp.

#include "agent/response.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/messages.hpp"
#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

constexpr std::string_view node = "node-7";
const std::string record = R"({"nodeId":"node-7","phase":"ready"})";
const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

// A 200 response padded in a header to exactly `size` bytes.
std::string response_of_size(std::size_t size) {
  const std::string start = "HTTP/1.1 200 OK\r\nX-Pad: ";
  const std::string end = "\r\n\r\n" + record;
  return start + std::string(size - start.size() - end.size(), 'p') + end;
}

struct Case {
  const char* name;
  std::string received;
  std::string_view failure;  // empty: the body is the record
  std::string record = {};   // on success, the JSON the record must equal (empty: its nodeId only)
};

// `depth` nested arrays as the value of an extra member of the record.
std::string nested_record(std::size_t depth) {
  return R"({"nodeId":"node-7","extra":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

// `status_line` with the usual headers, then `body`.
std::string answer(std::string_view status_line, std::string_view body = record) {
  return std::string(status_line) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Each row is one way an answer can be written, grouped by the step that judges it; the first
// failing step's message is the one given.
std::vector<Case> cases() {
  const std::string invalid_in_string = R"({"nodeId":"node-7","phase":"pa)"
                                        "\xC3\x28"
                                        R"(used"})";
  return {
      {"Plain", ok + record, "", record},
      {"NoHeadersNoReason", "HTTP/1.1 200 \r\n\r\n" + record, ""},
      {"BodyFollowedByCrLf", ok + record + "\r\n", "", record},
      {"BodyInWhiteSpace", ok + " \t\n" + record + " \r\n\t", ""},
      // No header is read: a length that disagrees with the body changes nothing.
      {"ContentLengthIgnored", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" + record, "", record},
      // The body starts after the first blank line; the second is JSON white space before it.
      {"SecondEmptyLineIsBody", ok + "\r\n\r\n" + record, "", record},
      {"Utf8InHeaderAndBody",
       "HTTP/1.1 200 Bien s\xC3\xBBr\r\n\r\n"
       R"({"nodeId":"node-7","note":"caf\u00e9 \u2026"})",
       ""},
      {"Exactly65536", response_of_size(65536), ""},
      // Nesting is bounded, so that no later copy or serialisation can overflow a stack.
      {"NestedToTheLimit", ok + nested_record(record_nesting_limit), "",
       nested_record(record_nesting_limit)},
      {"NumbersBeyondADouble",
       ok + R"({"nodeId":"node-7","activeOperations":1e400,"x":[-1E999,)" + std::string(400, '9') +
           "]}",
       ""},
      // Escapes are decoded before the comparison: this names the same node.
      {"NodeIdWrittenWithEscapes", ok + R"({"nodeId":"node\u002D7"})", "",
       R"({"nodeId":"node-7"})"},

      {"Over65536", response_of_size(65537), messages::response_too_large},

      {"NonUtf8AtTheStart", "\xFF" + ok + record, messages::invalid_response},
      {"NonUtf8InHeader", "HTTP/1.1 200 OK\r\nX: \xE9\r\n\r\n" + record,
       messages::invalid_response},
      {"NonUtf8InBody", ok + R"({"nodeId":"node-7","x":")" + "\xFF" + "\"}",
       messages::invalid_response},
      {"BadContinuationInsideTheRecord", ok + invalid_in_string, messages::invalid_response},
      {"NonUtf8AtTheEnd", ok + record + "\x80", messages::invalid_response},
      {"TruncatedSequenceAtTheEnd", ok + record + "\xE2\x82", messages::invalid_response},
      {"EncodedSurrogate", ok + record + "\xED\xA0\x80", messages::invalid_response},
      {"OverlongInBody", ok + "\xC0\xAF" + record, messages::invalid_response},
      {"Empty", "", messages::invalid_response},
      {"NoEmptyLine", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + record,
       messages::invalid_response},
      {"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\n" + record,
       messages::invalid_response},

      {"NoSpaceAfter200", "HTTP/1.1 200\r\n\r\n" + record, messages::agent_refused},
      {"NoSpaceAfterCode", answer("HTTP/1.1 200OK"), messages::agent_refused},
      {"Http10", "HTTP/1.0 200 OK\r\n\r\n" + record, messages::agent_refused},
      {"Http2", answer("HTTP/2 200 OK"), messages::agent_refused},
      {"LowerCaseProtocol", "http/1.1 200 OK\r\n\r\n" + record, messages::agent_refused},
      {"Unauthorized", "HTTP/1.1 401 Unauthorized\r\n\r\n" + record, messages::agent_refused},
      {"Forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n" + record, messages::agent_refused},
      {"ServerError", "HTTP/1.1 500 Internal Server Error\r\n\r\n" + record,
       messages::agent_refused},
      {"Created201", answer("HTTP/1.1 201 Created"), messages::agent_refused},
      {"Status2000", "HTTP/1.1 2000 OK\r\n\r\n" + record, messages::agent_refused},
      {"TwoSpacesBeforeCode", answer("HTTP/1.1  200 OK"), messages::agent_refused},
      {"LeadingSpace", " HTTP/1.1 200 OK\r\n\r\n" + record, messages::agent_refused},
      {"InterimAnswerFirst", "HTTP/1.1 100 Continue\r\n\r\n" + answer("HTTP/1.1 200 OK"),
       messages::agent_refused},
      {"EmptyHead", "\r\n\r\n" + record, messages::agent_refused},

      {"EmptyBody", ok, messages::invalid_status},
      {"Chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::to_string(record.size()) +
           "\r\n" + record + "\r\n0\r\n\r\n",
       messages::invalid_status},
      {"TwoValues", ok + record + record, messages::invalid_status},
      {"TrailingText", ok + record + "x", messages::invalid_status},
      {"TruncatedRecord", ok + record.substr(0, record.size() - 1), messages::invalid_status},
      {"NulAfterBody", ok + record + std::string(1, '\0'), messages::invalid_status},
      {"NulThenTextAfterBody", ok + record + std::string(1, '\0') + "x", messages::invalid_status},
      {"ByteOrderMarkBeforeBody", ok + "\xEF\xBB\xBF" + record, messages::invalid_status},
      {"NotJson", ok + "paused", messages::invalid_status},
      {"HugeNumberThenTrailingText", ok + R"({"nodeId":"node-7","n":1e400}x)",
       messages::invalid_status},
      {"HugeNumberBadlyWritten", ok + R"({"nodeId":"node-7","n":01e400})",
       messages::invalid_status},
      {"NestedPastTheLimit", ok + nested_record(record_nesting_limit + 1),
       messages::invalid_status},
      {"NestedAsDeepAs64KiBAllows", ok + nested_record(32000), messages::invalid_status},
      {"UnclosedNesting", ok + std::string(60000, '['), messages::invalid_status},

      {"Null", ok + "null", messages::identity_mismatch},
      {"Array", ok + "[" + record + "]", messages::identity_mismatch},
      {"String", ok + R"("node-7")", messages::identity_mismatch},
      {"EmptyObject", ok + "{}", messages::identity_mismatch},
      {"OtherNode", ok + R"({"nodeId":"node-8","phase":"paused"})", messages::identity_mismatch},
      {"EmptyNodeId", ok + R"({"nodeId":"","phase":"paused"})", messages::identity_mismatch},
      {"MissingNodeId", ok + R"({"phase":"paused","enabled":false})", messages::identity_mismatch},
      {"NodeIdNumber", ok + R"({"nodeId":7})", messages::identity_mismatch},
      {"NodeIdNull", ok + R"({"nodeId":null,"phase":"paused"})", messages::identity_mismatch},
      {"NodeIdArray", ok + R"({"nodeId":["node-7"],"phase":"paused"})",
       messages::identity_mismatch},
      {"NodeIdOtherCase", ok + R"({"nodeId":"NODE-7"})", messages::identity_mismatch},
      {"NodeIdWithSpace", ok + R"({"nodeId":"node-7 "})", messages::identity_mismatch},
      {"NodeIdNested", ok + R"({"inner":{"nodeId":"node-7"}})", messages::identity_mismatch},
  };
}

class Response : public testing::TestWithParam<Case> {};

TEST_P(Response, GivesTheRecordOrItsStepsMessage) {
  const Case& c = GetParam();
  const Result<Json> result = process_response(c.received, node);
  if (c.failure.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->at("nodeId"), node);
    if (!c.record.empty()) {
      EXPECT_EQ(*result, Json::parse(c.record));
    }
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.failure);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Response, testing::ValuesIn(cases()), test::CaseName());

TEST(Response, RecordIsPassedOnWhole) {
  const std::string body =
      R"({"nodeId":"node-7","phase":"paused","fault":"x","extra":{"deep":[1,2.5,null]},"n":-4})";
  const Result<Json> result = process_response(ok + body, node);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json::parse(body));
}

// Such a number has no double to hold it: it reaches the page as the largest double of its
// sign, still a non-zero number, while every other member stays as sent.
TEST(Response, NumbersBeyondADoubleBecomeTheLargestDoubleOfTheirSign) {
  const std::string body =
      R"({"nodeId":"node-7","activeOperations":1e400,"n":[-2.5E+999,1e-400,7],"s":"1e400"})";
  const Result<Json> result = process_response(ok + body, node);
  ASSERT_TRUE(result.has_value()) << result.error();
  // What the page is sent: members in nlohmann's order, the string untouched.
  EXPECT_EQ(result->dump(),
            R"({"activeOperations":1.7976931348623157e+308,)"
            R"("n":[-1.7976931348623157e+308,0.0,7],"nodeId":"node-7","s":"1e400"})");
}

TEST(Response, NodeIdIsComparedByteForByte) {
  // Escapes in the answer decode to the same bytes as in the descriptor, an embedded NUL too.
  const std::string node_with_nul("a\0\xC3\xA9", 4);
  EXPECT_TRUE(process_response(ok + R"({"nodeId":"a\u0000\u00e9"})", node_with_nul).has_value());
  EXPECT_FALSE(process_response(ok + R"({"nodeId":"a"})", node_with_nul).has_value());
  EXPECT_TRUE(process_response(ok + R"({"nodeId":""})", "").has_value());
}

struct TokenCase {
  const char* name;
  Json record;
  std::string_view token;
  bool carried;
};

constexpr std::string_view token =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view upper_token =
    "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

std::vector<TokenCase> token_cases() {
  const std::string node_id(node);
  return {
      {"NoToken", {{"nodeId", node_id}, {"phase", "paused"}}, token, false},
      {"AsSent", {{"nodeId", node_id}, {"echo", token}}, token, true},
      {"InUpperCase", {{"nodeId", node_id}, {"echo", upper_token}}, token, true},
      {"TokenInUpperCase", {{"nodeId", node_id}, {"echo", token}}, upper_token, true},
      {"WithinLongerText",
       {{"nodeId", node_id}, {"echo", "Bearer " + std::string(token) + "!"}},
       token,
       true},
      {"AsAMemberName", {{"nodeId", node_id}, {upper_token, 1}}, token, true},
      {"NestedDeep",
       {{"nodeId", node_id}, {"a", {{"b", Json::array({upper_token})}}}},
       token,
       true},
      {"OneDigitShort", {{"nodeId", node_id}, {"echo", token.substr(1)}}, token, false},
      // Only A to Z are folded: no locale can make these two letters one.
      {"NonAsciiLettersKeepTheirCase",
       {{"nodeId", node_id}, {"echo", "\xC3\xA9t\xC3\xA9"}},
       "\xC3\x89T\xC3\x89",
       false},
      {"NonAsciiLettersAsSent",
       {{"nodeId", node_id}, {"echo", "\xC3\x89t\xC3\x89"}},
       "\xC3\x89T\xC3\x89",
       true},
  };
}

class TokenCheck : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenCheck, FindsTheTokenInAnyAsciiCase) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(carries_token(c.record, c.token), c.carried) << c.record.dump();
}

INSTANTIATE_TEST_SUITE_P(Table, TokenCheck, testing::ValuesIn(token_cases()), test::CaseName());

}  // namespace
}  // namespace quarn::agent
