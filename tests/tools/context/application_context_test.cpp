// The application's own compiled-in context, as start-up builds it.
#include "config/application_context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/json.hpp"
#include "shell/page_calls.hpp"
#include "support/case_name.hpp"
#include "tools/support/brotli_decode.hpp"
#include "tools/support/sha256_reference.hpp"

namespace quarn::config {
namespace {

const std::filesystem::path source_dir = QUARN_SOURCE_DIR;

// Opened in binary so that sizes and bytes can be compared exactly. A file that cannot be opened
// reads as an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

shell::Json json_file(const std::filesystem::path& path) {
  return shell::Json::parse(file_bytes(path));
}

// Builds a fresh context for each test. A failed ASSERT in SetUp keeps the test body from running,
// so the tests may use context_ without checking it again.
class ApplicationContext : public testing::Test {
 protected:
  void SetUp() override {
    auto built = application_context();
    ASSERT_TRUE(built.has_value()) << built.error();
    context_ = std::move(*built);
  }
  shell::Context context_;
};

TEST_F(ApplicationContext, CarriesTheIdentity) {
  EXPECT_EQ(context_.product_name, "Quarn Control");
  EXPECT_EQ(context_.version.major, 0u);
  EXPECT_EQ(context_.version.minor, 1u);
  EXPECT_EQ(context_.version.patch, 0u);
  EXPECT_EQ(context_.version.to_string(), "0.1.0");
  EXPECT_EQ(context_.identifier, "com.fernsilo.quarn.control");
  // The desktop's catalogue entry is found by the same identifier.
  const std::string metainfo =
      file_bytes(source_dir / "packaging" / (context_.identifier + ".metainfo.xml"));
  // The identifier is used twice, for the file's name and for the id element inside it, so a
  // change to one alone fails here. A missing file reads as empty and fails too.
  EXPECT_NE(metainfo.find("<id>" + context_.identifier + "</id>"), std::string::npos);
}

TEST_F(ApplicationContext, DefinesTheControlWindowOnly) {
  ASSERT_EQ(context_.windows.size(), 1u);
  const auto& window = context_.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  // The three escaped bytes are the UTF-8 form of an em dash.
  EXPECT_EQ(window.title, "Quarn \xE2\x80\x94 F+S support access");
  EXPECT_EQ(window.width, 440);
  EXPECT_EQ(window.height, 450);
  EXPECT_TRUE(window.create);
  EXPECT_FALSE(window.resizable);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focus);
}

// The policy is kept as configured, with the script hash held beside it; served_policy joins the
// two. The hash is computed here from ui/app.js, so editing the script needs no change to this
// test.
TEST_F(ApplicationContext, CarriesThePolicyAndTheScriptHash) {
  auto hash = test::reference_hash_source(source_dir / "ui/app.js");
  EXPECT_EQ(context_.policy,
            "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'none'; "
            "img-src 'self' data:");
  EXPECT_EQ(context_.script_hashes, std::vector<std::string>{hash});
  // The page must have an entry even though its list of hashes is empty.
  EXPECT_EQ(context_.document_hashes,
            (std::map<std::string, std::vector<std::string>>{{"/index.html", {}}}));
  // The hash goes at the end of the script-src sources, before the semicolon, and the other
  // directives keep their text and order.
  EXPECT_EQ(shell::served_policy(context_, "/index.html"),
            "default-src 'self'; script-src 'self' " + hash +
                "; style-src 'self'; connect-src 'none'; img-src 'self' data:");
}

TEST_F(ApplicationContext, PacksThePageFilesToTheirExactBytes) {
  struct Expected {
    const char* key;
    const char* mime;
  };
  // Listed in the order the context must hold them, since the loop compares by index. A new page
  // file needs a row here at its place in that order.
  const Expected expected[] = {{"/app.js", "text/javascript; charset=utf-8"},
                               {"/index.html", "text/html; charset=utf-8"},
                               {"/style.css", "text/css; charset=utf-8"}};
  // Must stop the test on a mismatch, because the loop indexes assets by the length of the
  // expected table.
  ASSERT_EQ(context_.assets.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& asset = context_.assets[i];
    EXPECT_EQ(asset.key, expected[i].key);
    EXPECT_EQ(asset.mime, expected[i].mime);
    // Drops the key's leading slash, so "/app.js" becomes ui/app.js. With the slash kept, the path
    // operator would take the key as absolute and discard the source folder.
    auto original = file_bytes(source_dir / "ui" / std::string(asset.key.substr(1)));
    EXPECT_EQ(asset.size, original.size()) << asset.key;
    EXPECT_EQ(test::brotli_decode(asset.brotli, asset.size), original) << asset.key;
  }
}

// Compares addresses, not contents: a second context must refer to the same asset table and the
// same compressed bytes instead of holding copies.
TEST_F(ApplicationContext, PointsIntoTheSameConstantAssetsEveryTime) {
  auto again = application_context();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->assets.data(), context_.assets.data());
  EXPECT_EQ(again->assets[0].brotli.data(), context_.assets[0].brotli.data());
}

// The table is the union of the shell's default sets that local-control names, read here from
// the two files directly.
TEST_F(ApplicationContext, GrantsTheWindowMainTheDefaultSetsOfLocalControl) {
  auto capability = json_file(source_dir / "config/capabilities/local-control.json");
  auto sets = json_file(source_dir / "src/shell/permission_sets.json")["sets"];
  // A set, so a call that several permission sets name counts once, as in a union.
  std::set<std::string> expected;
  for (const auto& set : capability["permissions"]) {
    for (const auto& call : sets.at(set.get<std::string>()))
      expected.insert(call.get<std::string>());
  }
  ASSERT_EQ(context_.permitted_calls.size(), 1u);
  EXPECT_EQ(context_.permitted_calls.at("main"), expected);
  // A lower bound on the expectation itself: without it, permission files that yielded hardly any
  // calls could still match an equally small table.
  EXPECT_GT(expected.size(), 80u);
}

// One question to the admission check: may the window with this label make this call?
struct CallCase {
  const char* name;
  const char* window;
  const char* call;
  bool admitted;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const CallCase& row, std::ostream* out) { *out << row.name; }

// Inherits SetUp, so each row is asked against a newly built application context.
class ApplicationContextCalls : public ApplicationContext,
                                public testing::WithParamInterface<CallCase> {};

TEST_P(ApplicationContextCalls, AdmitsOnlyWhatTheCapabilityGrants) {
  auto admitted = shell::admit_call(context_, GetParam().window, GetParam().call);
  EXPECT_EQ(admitted.has_value(), GetParam().admitted);
}

// The admitted rows cover events, a window query and one of the application's own commands. The
// refused ones change one side at a time: calls that main lacks, then calls from a label that has
// no grants. "Main" is refused event:listen although "main" has it, so labels are matched by exact
// case.
INSTANTIATE_TEST_SUITE_P(
    Calls, ApplicationContextCalls,
    testing::Values(CallCase{"event_listen", "main", "event:listen", true},
                    CallCase{"event_unlisten", "main", "event:unlisten", true},
                    CallCase{"window_title", "main", "window:title", true},
                    CallCase{"own_command", "main", "set_access", true},
                    CallCase{"window_hide", "main", "window:hide", false},
                    CallCase{"window_show", "main", "window:show", false},
                    CallCase{"window_close", "main", "window:close", false},
                    CallCase{"window_set_size", "main", "window:set_size", false},
                    CallCase{"window_set_focus", "main", "window:set_focus", false},
                    CallCase{"window_set_position", "main", "window:set_position", false},
                    CallCase{"window_minimize", "main", "window:minimize", false},
                    CallCase{"webview_set_size", "main", "webview:set_webview_size", false},
                    CallCase{"other_window_event", "second", "event:listen", false},
                    CallCase{"other_window_command", "second", "get_status", false},
                    CallCase{"label_in_other_case", "Main", "event:listen", false}),
    test::CaseName{});

}  // namespace
}  // namespace quarn::config
