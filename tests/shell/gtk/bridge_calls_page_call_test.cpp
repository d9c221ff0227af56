// Pure pieces of the page bridge: reading a page call, writing an event delivery, the page
// address of an asset.
#include <gtest/gtest.h>

#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/bridge_calls.hpp"
#include "shell/gtk/bridge_script.hpp"

namespace quarn::shell::gtk {
namespace {

// One message and what reading it must give. With a call set, the name and arguments are compared
// and the refusal text is not looked at; with std::nullopt, only the refusal text counts.
struct CallCase {
  const char* name;
  std::string message;
  std::optional<PageCall> call;  // or the refusal below
  std::string refusal;
};

// GoogleTest finds this by argument type and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class ParsePageCall : public testing::TestWithParam<CallCase> {};

TEST_P(ParsePageCall, ReadsTheBridgeMessage) {
  const CallCase& c = GetParam();
  auto parsed = parse_page_call(c.message);
  if (c.call) {
    // Stops here on a refusal, and shows its text, because the lines below read the parsed call.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->name, c.call->name);
    EXPECT_EQ(parsed->args, c.call->args);
  } else {
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.refusal);
  }
}

// Missing and null arguments both become an empty object, so a command need not tell them apart.
// An array is refused with the command's name in the text, since the name was readable; where the
// name is missing or not a string, the text is the general one. The lambda at the end names each
// test after its case, so those names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePageCall,
    testing::Values(
        CallCase{"WithArguments", R"({"name":"set_access","args":{"enabled":true}})",
                 PageCall{"set_access", Json{{"enabled", true}}}, ""},
        CallCase{"NoArguments", R"({"name":"get_status"})", PageCall{"get_status", Json::object()},
                 ""},
        CallCase{"NullArguments", R"({"name":"get_status","args":null})",
                 PageCall{"get_status", Json::object()}, ""},
        CallCase{"ArgumentsNotAnObject", R"({"name":"set_access","args":[true]})", std::nullopt,
                 "invalid args for command `set_access`: expected an object"},
        CallCase{"NameNotAString", R"({"name":5,"args":{}})", std::nullopt, "malformed page call"},
        CallCase{"NoName", R"({"args":{}})", std::nullopt, "malformed page call"},
        CallCase{"NotAnObject", R"("get_status")", std::nullopt, "malformed page call"},
        CallCase{"NotJson", "{name:", std::nullopt, "malformed page call"},
        CallCase{"Empty", "", std::nullopt, "malformed page call"}),
    [](const testing::TestParamInfo<CallCase>& param) { return std::string(param.param.name); });

TEST(EventDelivery, WritesNameAndPayloadAsAsciiJson) {
  Json payload{{"text", "Access: checking\u2026 \u2014 \u2028 </script>"}, {"n", 1}};
  std::string script = event_delivery_script("quarn-status", payload);
  for (char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << script;
  EXPECT_EQ(script,
            "window.quarnBridge && window.quarnBridge.__dispatch(\"quarn-status\", "
            "{\"n\":1,\"text\":\"Access: checking\\u2026 \\u2014 \\u2028 </script>\"});");
}

// The byte 0xff never occurs in UTF-8. The delivery must still be written, with U+FFFD in its
// place, instead of failing on the whole payload.
TEST(EventDelivery, ReplacesBytesThatAreNotUtf8) {
  std::string script = event_delivery_script("quarn-error", Json(std::string("bad \xff byte")));
  EXPECT_NE(script.find("bad \\ufffd byte"), std::string::npos) << script;
}

// A leading slash makes no difference: both spellings of index.html give the same address.
TEST(AssetUrl, IsOnTheShellsOwnOrigin) {
  EXPECT_EQ(asset_url("index.html"), "quarn://localhost/index.html");
  EXPECT_EQ(asset_url("/index.html"), "quarn://localhost/index.html");
  EXPECT_EQ(asset_url("pages/a.html"), "quarn://localhost/pages/a.html");
}

struct UriCase {
  const char* uri;
  bool own;
};

void PrintTo(const UriCase& c, std::ostream* out) { *out << '"' << c.uri << '"'; }

class IsAssetUri : public testing::TestWithParam<UriCase> {};

// The address is streamed on failure because the compared values are only true and false.
TEST_P(IsAssetUri, AcceptsOnlyTheShellsOwnPages) {
  EXPECT_EQ(is_asset_uri(GetParam().uri), GetParam().own) << GetParam().uri;
}

// Scheme and host must both match. An upper-case scheme, a query, a fragment or no path at all is
// accepted; a user name, a port, or a longer host that merely begins with localhost is not. The
// empty string and text that is no address give false like the rest.
INSTANTIATE_TEST_SUITE_P(Uris, IsAssetUri,
                         testing::Values(UriCase{"quarn://localhost/index.html", true},
                                         UriCase{"quarn://localhost/pages/a.html?x=1#top", true},
                                         UriCase{"QUARN://localhost/index.html", true},
                                         UriCase{"quarn://localhost", true},
                                         UriCase{"quarn://elsewhere/index.html", false},
                                         UriCase{"quarn://localhost.example/index.html", false},
                                         UriCase{"quarn://user@localhost/index.html", false},
                                         UriCase{"quarn://localhost:8080/index.html", false},
                                         UriCase{"quarn:index.html", false},
                                         UriCase{"http://localhost/index.html", false},
                                         UriCase{"http://127.0.0.1:9/", false},
                                         UriCase{"about:blank", false},
                                         UriCase{"data:text/html,<title>x</title>", false},
                                         UriCase{"", false}, UriCase{"not a uri", false}));

}  // namespace
}  // namespace quarn::shell::gtk
