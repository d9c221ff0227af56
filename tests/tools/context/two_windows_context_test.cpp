// A context packed from the fixture folders: two windows, capabilities that overlap, texts that
// need escaping, and page files in a subfolder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/application_context.hpp"
#include "tools/support/brotli_decode.hpp"
#include "tools/support/sha256_reference.hpp"

namespace quarn::config {
namespace {

// The folder of original page files that the packed assets are compared with.
const std::filesystem::path pages = std::filesystem::path(QUARN_TOOLS_FIXTURES) / "pages";

// Each test gets its own context; when building fails, SetUp reports the error and the test body
// does not run.
class TwoWindowsContext : public testing::Test {
 protected:
  void SetUp() override {
    auto built = application_context();
    ASSERT_TRUE(built.has_value()) << built.error();
    context_ = std::move(*built);
  }
  shell::Context context_;
};

TEST_F(TwoWindowsContext, KeepsEveryByteOfTheConfiguredTexts) {
  // The literal is split after each dash because a hex escape takes in every hex digit that
  // follows: joined up, \x94 and F0 would read as the single escape \x94F0, which does not fit in
  // a char.
  EXPECT_EQ(context_.product_name,
            "Quote \" backslash \\ tab\t dash \xE2\x80\x94"
            "F0 and \xE2\x80\x94"
            "012");
  EXPECT_EQ(context_.identifier, "example.quarn.fixture");
  EXPECT_EQ(context_.version.to_string(), "1.2.3-beta.1+build.5");
  EXPECT_EQ(context_.version.pre_release, "beta.1");
  EXPECT_EQ(context_.version.build, "build.5");
  EXPECT_EQ(context_.policy, "default-src 'none'; img-src data:; style-src 'self'");
}

// The two windows differ in every flag, so a flag that was ignored or fixed to one value would
// show in one of them.
TEST_F(TwoWindowsContext, KeepsTheWindowsInTheirOrderWithTheirSettings) {
  ASSERT_EQ(context_.windows.size(), 2u);
  const auto& main = context_.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Fixture \xE2\x80\x94 main");
  EXPECT_EQ(main.width, 440);
  EXPECT_EQ(main.height, 450);
  EXPECT_TRUE(main.create);
  EXPECT_FALSE(main.resizable);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focus);
  const auto& second = context_.windows[1];
  EXPECT_EQ(second.label, "second");
  EXPECT_EQ(second.url, "second.html");
  EXPECT_EQ(second.title, "");
  // 1 and 100000 are the smallest and largest sizes the configuration reader accepts.
  EXPECT_EQ(second.width, 1);
  EXPECT_EQ(second.height, 100000);
  EXPECT_FALSE(second.create);
  EXPECT_TRUE(second.resizable);
  EXPECT_FALSE(second.visible);
  EXPECT_FALSE(second.focus);
}

TEST_F(TwoWindowsContext, PacksEveryPageFileIncludingEmptyAndNestedOnes) {
  std::vector<std::string> keys;
  for (const auto& asset : context_.assets) {
    keys.emplace_back(asset.key);
    // The key without its leading slash is the path below the pages folder, so "/lib/extra.js" is
    // read from lib/extra.js.
    std::ifstream in(pages / std::string(asset.key.substr(1)), std::ios::binary);
    std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(asset.size, original.size()) << asset.key;
    EXPECT_EQ(test::brotli_decode(asset.brotli, asset.size), original) << asset.key;
  }
  // The keys are in byte order over the whole path, which puts the nested "/lib/extra.js" between
  // "/index.html" and "/second.html".
  EXPECT_EQ(keys, (std::vector<std::string>{"/app.js", "/empty.css", "/index.html", "/lib/extra.js",
                                            "/second.html", "/style.css"}));
  // Index 1 is "/empty.css": an empty file is kept as an asset of size 0, not left out.
  EXPECT_EQ(context_.assets[1].size, 0u);
  // Scripts in subfolders are hashed as well, in the order of their keys.
  EXPECT_EQ(context_.script_hashes,
            (std::vector<std::string>{test::reference_hash_source(pages / "app.js"),
                                      test::reference_hash_source(pages / "lib/extra.js")}));
  EXPECT_EQ(context_.document_hashes, (std::map<std::string, std::vector<std::string>>{
                                          {"/index.html", {}}, {"/second.html", {}}}));
}

TEST_F(TwoWindowsContext, GrantsEachWindowWhatItsEnabledCapabilitiesGrant) {
  ASSERT_EQ(context_.permitted_calls.size(), 2u);
  const auto& main = context_.permitted_calls.at("main");
  const auto& second = context_.permitted_calls.at("second");
  EXPECT_TRUE(main.contains("event:listen"));
  EXPECT_TRUE(main.contains("app:version"));
  EXPECT_TRUE(main.contains("window:title"));
  EXPECT_TRUE(second.contains("window:title"));
  // main has event:listen and second does not, so grants are kept per window and not pooled.
  EXPECT_FALSE(second.contains("event:listen"));
  // not-enabled.json grants menus and trays to second, but the configuration does not enable it.
  for (const auto& [label, calls] : context_.permitted_calls) {
    for (const auto& call : calls) {
      // rfind with start position 0 can match only at the beginning, so this tests for a prefix: 0
      // would mean that the call starts with "menu:".
      EXPECT_NE(call.rfind("menu:", 0), 0u) << label << " " << call;
      EXPECT_NE(call.rfind("tray:", 0), 0u) << label << " " << call;
    }
  }
}

}  // namespace
}  // namespace quarn::config
