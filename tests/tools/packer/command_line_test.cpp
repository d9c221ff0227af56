/*
 * Checks that parse_command_line turns a list of arguments into a command with its paths, or into
 * a message saying what is wrong. The list starts at the command word, without the program's name.
 * Accepted lines have a test for each command, and refused ones are rows of a table run through a
 * single test body.
 */
#include "packer/command_line.hpp"

#include <gtest/gtest.h>

#include "support/case_name.hpp"

namespace quarn::packer {
namespace {

// The options stand in a different order from the usage text, since each is found by its name and
// not by its position.
TEST(CommandLine, ReadsTheContextCommand) {
  std::vector<std::string_view> args{"context",  "--out", "o.cpp",         "--ui",  "u",
                                     "--config", "c",     "--permissions", "p.json"};
  auto line = parse_command_line(args);
  ASSERT_TRUE(line.has_value()) << line.error();
  EXPECT_EQ(line->command, Command::context);
  EXPECT_EQ(line->config_dir, "c");
  EXPECT_EQ(line->ui_dir, "u");
  EXPECT_EQ(line->permissions_file, "p.json");
  EXPECT_EQ(line->out_file, "o.cpp");
}

TEST(CommandLine, ReadsTheCspCommand) {
  std::vector<std::string_view> args{"csp", "--config", "c", "--ui", "u"};
  auto line = parse_command_line(args);
  ASSERT_TRUE(line.has_value()) << line.error();
  EXPECT_EQ(line->command, Command::csp);
  EXPECT_EQ(line->config_dir, "c");
  EXPECT_EQ(line->ui_dir, "u");
}

// The views in args point at string literals, which live as long as the program, so rows can be
// copied freely.
struct Refused {
  const char* name;
  std::vector<std::string_view> args;
  const char* message;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const Refused& row, std::ostream* out) { *out << row.name; }

class CommandLineRefused : public testing::TestWithParam<Refused> {};

TEST_P(CommandLineRefused, SaysWhatIsWrong) {
  auto line = parse_command_line(GetParam().args);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error(), GetParam().message);
}

// An option is judged against its command: `--out` belongs to context and is unknown to csp. A
// repeated option is refused rather than letting the last value win, and an empty value counts the
// same as none.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineRefused,
    testing::Values(Refused{"nothing", {}, "no command given"},
                    Refused{"unknown_command", {"pack", "--config", "c"}, "unknown command `pack`"},
                    Refused{"option_of_the_other_command",
                            {"csp", "--config", "c", "--ui", "u", "--out", "o"},
                            "unknown option `--out`"},
                    Refused{"option_twice",
                            {"csp", "--config", "c", "--config", "d", "--ui", "u"},
                            "`--config` given twice"},
                    Refused{"option_without_value",
                            {"csp", "--ui", "u", "--config"},
                            "`--config` needs a value"},
                    Refused{"option_with_empty_value",
                            {"csp", "--ui", "", "--config", "c"},
                            "`--ui` needs a value"},
                    Refused{"missing_option",
                            {"context", "--config", "c", "--ui", "u", "--out", "o"},
                            "`--permissions` is missing"}),
    test::CaseName{});

}  // namespace
}  // namespace quarn::packer
