/*
 * Compresses sample inputs and decodes them again with the tests' own decoder, expecting the
 * original bytes back. The samples run from empty to about 300 kB and include both random and
 * repetitive data. A separate test sets a bound on the compressed size.
 */
#include "packer/brotli_encode.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/case_name.hpp"
#include "tools/support/brotli_decode.hpp"

namespace quarn::packer {
namespace {

// The seed is fixed and the standard defines the output of mt19937, so the bytes are the same on
// every run.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

struct RoundTrip {
  const char* name;
  std::string bytes;
  // Passed to brotli_compress as its second argument.
  bool text;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const RoundTrip& row, std::ostream* out) { *out << row.name; }

class BrotliRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(BrotliRoundTrip, DecodesToTheExactBytesWithTheStoredSize) {
  const auto& bytes = GetParam().bytes;
  auto compressed = brotli_compress(bytes, GetParam().text);
  ASSERT_TRUE(compressed.has_value()) << compressed.error();
  // Even empty input must give a stream of at least one byte.
  EXPECT_FALSE(compressed->empty());
  auto decoded = test::brotli_decode(*compressed, bytes.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, bytes);
  // The size is part of the record: a decoder told a smaller size cannot finish.
  if (!bytes.empty()) {
    // Left out for the empty row, where size() - 1 would wrap round to the largest size_t.
    EXPECT_FALSE(test::brotli_decode(*compressed, bytes.size() - 1));
  }
  // Packing is deterministic.
  EXPECT_EQ(brotli_compress(bytes, GetParam().text), compressed);
}

// The row with NUL bytes gives its length, 5, because a plain literal would end at the first NUL
// and be empty. The repeated unit is 14 bytes, so 22000 of them make 308000.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BrotliRoundTrip,
    testing::Values(RoundTrip{"empty", "", true}, RoundTrip{"one_byte", "x", true},
                    RoundTrip{"utf8_text", "Quarn \xE2\x80\x94 F+S support access\n", true},
                    RoundTrip{"nul_bytes", std::string("\0\0\0a\0", 5), false},
                    RoundTrip{"incompressible_100k", random_bytes(100000), false},
                    RoundTrip{"repetitive_300k", repeated("<p>status</p>\n", 22000), true}),
    test::CaseName{});

TEST(BrotliEncode, CompressesRepetitiveText) {
  auto text = repeated("<p>status</p>\n", 1000);
  auto compressed = brotli_compress(text, true);
  ASSERT_TRUE(compressed.has_value());
  // The text is 14 * 1000 = 14000 bytes, so the result must stay below 700.
  EXPECT_LT(compressed->size(), text.size() / 20);
}

}  // namespace
}  // namespace quarn::packer
