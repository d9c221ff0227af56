/*
 * Checks the packing step as a library call, without a child process. pack takes a configuration
 * folder, a page folder and a permission sets file, and returns the compressed assets, script
 * hashes, permitted calls and application data in one Package; served_index_policy needs just the
 * two folders and returns the policy text. Expected hashes and decompressed bytes come from
 * separate test helpers, so the packer is not measured against its own results. The OwnConfig
 * tests edit a copy of the configuration to reach the error paths.
 */
#include "packer/package.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "packer/file_io.hpp"
#include "support/temp_folder.hpp"
#include "tools/support/brotli_decode.hpp"
#include "tools/support/sha256_reference.hpp"

namespace quarn::packer {
namespace {

const std::filesystem::path source_dir = QUARN_SOURCE_DIR;
const std::filesystem::path fixtures = QUARN_TOOLS_FIXTURES;

// The order is configuration folder, page folder, permission sets file. All three are paths, so
// the compiler would not notice a swap.
PackInputs application_inputs() {
  return {source_dir / "config", source_dir / "ui", source_dir / "src/shell/permission_sets.json"};
}

TEST(Package, PacksEachPageFileCompressedWithItsSize) {
  auto package = pack(application_inputs());
  ASSERT_TRUE(package.has_value()) << package.error();
  // Guards the indexing below. A page file added to the application needs a new entry in both
  // arrays, at its place in key order.
  ASSERT_EQ(package->assets.size(), 3u);
  const char* keys[] = {"/app.js", "/index.html", "/style.css"};
  const char* mimes[] = {"text/javascript; charset=utf-8", "text/html; charset=utf-8",
                         "text/css; charset=utf-8"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& asset = package->assets[i];
    EXPECT_EQ(asset.key, keys[i]);
    EXPECT_EQ(asset.mime, mimes[i]);
    // Drops the leading slash, so `/app.js` becomes `app.js`. Joined with the slash, the key would
    // count as an absolute path and replace the folder in front of it.
    auto original = read_file(source_dir / "ui" / asset.key.substr(1));
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(asset.size, original->size()) << asset.key;
    // The recorded size is handed to the decoder, so the size and the compressed bytes have to
    // agree with each other as well as with the file.
    EXPECT_EQ(test::brotli_decode(asset.brotli, asset.size), *original) << asset.key;
  }
}

TEST(Package, CarriesTheHashListsAndThePermittedCalls) {
  auto package = pack(application_inputs());
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(package->hashes.all_pages,
            std::vector<std::string>{test::reference_hash_source(source_dir / "ui/app.js")});
  // A document without hashes of its own still has an entry, with an empty list.
  EXPECT_EQ(package->hashes.per_document,
            (std::map<std::string, std::vector<std::string>>{{"/index.html", {}}}));
  ASSERT_EQ(package->permitted_calls.size(), 1u);
  EXPECT_TRUE(package->permitted_calls.at("main").contains("event:listen"));
}

// `app.js` comes before `lib/extra.js` because `/app.js` sorts before `/lib/extra.js`. Scripts in
// subfolders count too, and both documents are listed although neither has hashes of its own.
TEST(Package, HashesEveryScriptInKeyOrderAndListsEveryDocument) {
  auto package = pack({fixtures / "two_windows", fixtures / "pages",
                       source_dir / "src/shell/permission_sets.json"});
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(
      package->hashes.all_pages,
      (std::vector<std::string>{test::reference_hash_source(fixtures / "pages/app.js"),
                                test::reference_hash_source(fixtures / "pages/lib/extra.js")}));
  EXPECT_EQ(package->hashes.per_document, (std::map<std::string, std::vector<std::string>>{
                                              {"/index.html", {}}, {"/second.html", {}}}));
}

// The hash goes at the end of script-src, after 'self'. The full text is compared, so a change to
// any other directive shows as well.
TEST(Package, ServesTheIndexPolicyWithTheScriptHashInScriptSrc) {
  auto policy = served_index_policy(source_dir / "config", source_dir / "ui");
  ASSERT_TRUE(policy.has_value()) << policy.error();
  EXPECT_EQ(*policy, "default-src 'self'; script-src 'self' " +
                         test::reference_hash_source(source_dir / "ui/app.js") +
                         "; style-src 'self'; connect-src 'none'; img-src 'self' data:");
}

// A configuration folder of the test's own: the application's, with app.json replaced.
class OwnConfig : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(source_dir / "config", config(),
                          std::filesystem::copy_options::recursive);
  }
  [[nodiscard]] std::filesystem::path config() const { return folder_.path() / "config"; }
  // Changes the first match only. The search must succeed, or a reworded app.json would leave the
  // configuration intact and the test would fail for a misleading reason. An ASSERT leaves just
  // this helper: the calling test carries on but is still marked as failed.
  void replace(std::string_view from, std::string_view to) {
    auto text = read_file(config() / "app.json");
    ASSERT_TRUE(text.has_value());
    auto at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
    std::ofstream(config() / "app.json", std::ios::trunc) << *text;
  }
  // Only the configuration is the test's own; pages and permission sets are the application's,
  // read in place and never written.
  [[nodiscard]] std::expected<Package, std::string> pack_it() const {
    return pack({config(), source_dir / "ui", source_dir / "src/shell/permission_sets.json"});
  }
  test::TempFolder folder_;
};

TEST_F(OwnConfig, FailsWhenAWindowShowsNoPageFile) {
  replace(R"("url": "index.html")", R"("url": "start.html")");
  auto package = pack_it();
  ASSERT_FALSE(package.has_value());
  EXPECT_EQ(package.error(), "window `main` shows `start.html`, which is not a page file");
  // Both entry points must refuse the configuration with the same words, so the csp command cannot
  // print a policy for a page that context would reject.
  auto policy = served_index_policy(config(), source_dir / "ui");
  ASSERT_FALSE(policy.has_value());
  EXPECT_EQ(policy.error(), package.error());
}

TEST_F(OwnConfig, FailsOnAnUnknownCapability) {
  // The first name still resolves, so the added one alone causes the failure.
  replace(R"(["local-control"])", R"(["local-control", "remote-control"])");
  auto package = pack_it();
  ASSERT_FALSE(package.has_value());
  EXPECT_EQ(package.error(), "unknown capability `remote-control`: no file in " +
                                 (config() / "capabilities").string() + " has that identifier");
}

TEST_F(OwnConfig, PacksAVersionThatIsNoSemanticVersionAsWritten) {
  // Whether it is one is decided when the application builds its context.
  replace(R"("version": "0.1.0")", R"("version": "0.1")");
  auto package = pack_it();
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(package->app.version, "0.1");
}

}  // namespace
}  // namespace quarn::packer
