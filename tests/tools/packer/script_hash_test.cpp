#include "packer/script_hash.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/case_name.hpp"
#include "support/temp_folder.hpp"
#include "tools/support/sha256_reference.hpp"

namespace quarn::packer {
namespace {

struct KnownDigest {
  const char* name;
  std::string input;
  const char* hash_source;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const KnownDigest& row, std::ostream* out) { *out << row.name; }

// Published SHA-256 test vectors, and the example of the Content Security Policy Level 2
// standard for an inline script.
class ScriptHashKnownVector : public testing::TestWithParam<KnownDigest> {};

TEST_P(ScriptHashKnownVector, MatchesThePublishedDigest) {
  auto source = script_hash_source(GetParam().input);
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_EQ(*source, GetParam().hash_source);
  EXPECT_EQ(source->size(), 8u + 44u + 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, ScriptHashKnownVector,
    testing::Values(
        KnownDigest{"empty", "", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
        KnownDigest{"abc", "abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
        KnownDigest{"csp_standard_example", "alert('Hello, world.');",
                    "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='"},
        KnownDigest{"million_a", std::string(1000000, 'a'),
                    "'sha256-zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA='"}),
    test::CaseName{});

TEST(ScriptHash, ReferenceBase64MatchesTheStandardsVectors) {
  // RFC 4648, section 10: the padding cases the reference hash relies on.
  EXPECT_EQ(test::base64(""), "");
  EXPECT_EQ(test::base64("f"), "Zg==");
  EXPECT_EQ(test::base64("fo"), "Zm8=");
  EXPECT_EQ(test::base64("foo"), "Zm9v");
  EXPECT_EQ(test::base64("foobar"), "Zm9vYmFy");
}

// The exact bytes count: a trailing newline, a byte-order mark or CRLF line ends give another
// hash, which is why the page script is hashed as it stands.
TEST(ScriptHash, HashesTheExactBytesAsSha256sumDoes) {
  test::TempFolder folder;
  const std::string scripts[] = {"x();", "x();\n", "\xEF\xBB\xBFx();\n", "x();\r\n",
                                 std::string("a\0b", 3)};
  for (std::size_t i = 0; i < std::size(scripts); ++i) {
    auto path = folder.path() / ("script" + std::to_string(i) + ".js");
    std::ofstream(path, std::ios::binary) << scripts[i];
    auto source = script_hash_source(scripts[i]);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(*source, test::reference_hash_source(path)) << "script " << i;
  }
}

}  // namespace
}  // namespace quarn::packer
