// Pure pieces of the GTK page bridge: writing an event delivery, the page address of an asset.
#include "shell/gtk/bridge_script.hpp"

#include <gtest/gtest.h>

#include "shell/gtk/asset_scheme.hpp"

namespace quarn::shell::gtk {
namespace {

// Compares the whole script, so the guard in front counts too: in a page without
// window.quarnBridge the expression stops there and dispatches nothing. The expected text shows
// the dashes and U+2028 as escapes, while </script> stays as it is.
TEST(EventDelivery, WritesNameAndPayloadAsAsciiJson) {
  Json payload{{"text", "Access: checking\u2026 \u2014 \u2028 </script>"}, {"n", 1}};
  std::string script = event_delivery_script("quarn-status", payload);
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // the comparison.
  for (char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << script;
  EXPECT_EQ(script,
            "window.quarnBridge && window.quarnBridge.__dispatch(\"quarn-status\", "
            "{\"n\":1,\"text\":\"Access: checking\\u2026 \\u2014 \\u2028 </script>\"});");
}

TEST(EventDelivery, ReplacesBytesThatAreNotUtf8) {
  std::string script = event_delivery_script("quarn-error", Json(std::string("bad \xff byte")));
  EXPECT_NE(script.find("bad \\ufffd byte"), std::string::npos) << script;
}

// Folders in the asset path are kept, and the host is always localhost, whichever of these forms
// the path has.
TEST(AssetUrl, IsOnTheShellsOwnOrigin) {
  EXPECT_EQ(asset_url("index.html"), "quarn://localhost/index.html");
  EXPECT_EQ(asset_url("/index.html"), "quarn://localhost/index.html");
  EXPECT_EQ(asset_url("pages/a.html"), "quarn://localhost/pages/a.html");
}

struct UriCase {
  const char* uri;
  bool own;
};

// Puts quotes around the address so that the empty case is still visible in a failure.
void PrintTo(const UriCase& c, std::ostream* out) { *out << '"' << c.uri << '"'; }

class IsAssetUri : public testing::TestWithParam<UriCase> {};

TEST_P(IsAssetUri, AcceptsOnlyTheShellsOwnPages) {
  EXPECT_EQ(is_asset_uri(GetParam().uri), GetParam().own) << GetParam().uri;
}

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
