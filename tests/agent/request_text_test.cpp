/*
 * Compares request_text with complete expected requests, one table row for each state of the
 * optional access flag: unset gives a GET without a body, false and true give a POST with a JSON
 * body. A separate test checks the body lengths that the Content-Length values rely on.
 */
#include "agent/request_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_name.hpp"

namespace quarn::agent {
namespace {

// Defined ahead of `cases`, whose initializers copy it. Its mixed case would reveal any change of
// letter case.
const std::string token = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

struct Case {
  const char* name;
  std::optional<bool> access;
  std::string expected;
};

const Case cases[] = {
    {"StatusQuery", std::nullopt,
     "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:65535\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
    {"Pause", false,
     "POST /v1/access HTTP/1.1\r\nHost: 127.0.0.1:65535\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: 17\r\nConnection: close\r\n\r\n"
         "{\"enabled\":false}"},
    {"Allow", true,
     "POST /v1/access HTTP/1.1\r\nHost: 127.0.0.1:65535\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
         "{\"enabled\":true}"},
};

class RequestText : public testing::TestWithParam<Case> {};

TEST_P(RequestText, IsExactlyTheseBytes) {
  const Descriptor descriptor{1, 65535, token, "node"};
  EXPECT_EQ(request_text(descriptor, GetParam().access), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestText, testing::ValuesIn(cases), test::CaseName());

TEST(AccessBody, HasNoWhiteSpace) {
  // {"enabled":true} is 1 + 9 + 1 + 4 + 1 = 16 bytes; a single added space would break the count.
  EXPECT_EQ(access_body(true).size(), 16U);
  EXPECT_EQ(access_body(false).size(), 17U);
}

}  // namespace
}  // namespace quarn::agent
