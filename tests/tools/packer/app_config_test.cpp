/*
 * Checks how the configuration reader turns app.json into a config or an error text. One test
 * reads the application's real file. The others write a file into a temporary folder, starting
 * from one small valid document: it is read as it stands for the defaults, and the fault table
 * damages a new copy for each row. The last test covers a file that is absent or cut short.
 */
#include "packer/app_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "shell/json.hpp"
#include "support/case_name.hpp"
#include "support/temp_folder.hpp"

namespace quarn::packer {
namespace {

using shell::Json;

const std::filesystem::path source_dir = QUARN_SOURCE_DIR;

// Reads the real file, so a deliberate change to the application's title, version or window size
// has to be made here too.
TEST(AppConfig, ReadsTheApplicationsConfiguration) {
  auto config = read_app_config(source_dir / "config");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->product_name, "Quarn Control");
  EXPECT_EQ(config->version, "0.1.0");
  EXPECT_FALSE(config->identifier.empty());
  ASSERT_EQ(config->windows.size(), 1u);
  const auto& window = config->windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Quarn \xE2\x80\x94 F+S support access");
  EXPECT_EQ(window.width, 440);
  EXPECT_EQ(window.height, 450);
  EXPECT_TRUE(window.create);
  EXPECT_FALSE(window.resizable);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focus);
  // Its policy, as served with the page's script hash: package_test.cpp.
  EXPECT_EQ(config->capabilities, std::vector<std::string>{"local-control"});
}

// The smallest document these tests build on. The window leaves out its four flags, and its sizes
// sit on the limits, 1 and 100000. The version is plain words because the reader asks only for a
// string there. The policy is an array of pairs, which keeps the directives in order.
Json valid_config() {
  return Json::parse(R"({
    "productName": "Fixture",
    "version": "not checked here",
    "identifier": "example.fixture",
    "windows": [{"label": "main", "url": "index.html", "title": "", "width": 1, "height": 100000}],
    "security": {"csp": [["default-src", "'self'"], ["img-src", "'self' data:"]]},
    "capabilities": []
  })");
}

TEST(AppConfig, FillsLeftOutWindowFlagsWithTheShellsDefaults) {
  test::TempFolder folder;
  // The stream is a temporary, closed at the end of this statement, so the text is on file before
  // the reader opens it.
  std::ofstream(folder.path() / "app.json") << valid_config().dump();
  auto config = read_app_config(folder.path());
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->version, "not checked here");
  // Each pair is joined with a space and the pairs with "; ", in the order they were given.
  EXPECT_EQ(config->policy, "default-src 'self'; img-src 'self' data:");
  ASSERT_EQ(config->windows.size(), 1u);
  // Compared with a default-constructed WindowConfig instead of literals, so the test follows the
  // shell if a default changes there.
  shell::WindowConfig defaults;
  EXPECT_EQ(config->windows[0].title, "");
  EXPECT_EQ(config->windows[0].width, 1);
  EXPECT_EQ(config->windows[0].height, 100000);
  EXPECT_EQ(config->windows[0].create, defaults.create);
  EXPECT_EQ(config->windows[0].resizable, defaults.resizable);
  EXPECT_EQ(config->windows[0].visible, defaults.visible);
  EXPECT_EQ(config->windows[0].focus, defaults.focus);
}

// One way to spoil the valid document, with the error it must cause.
struct Fault {
  const char* name;
  // Edits the parsed document in place; it may also replace it altogether, as the row with the
  // top-level array does.
  std::function<void(Json&)> change;
  const char* message;  // after "<path>: "
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const Fault& row, std::ostream* out) { *out << row.name; }

// Each row makes one change to an otherwise valid document, so the error can come only from that
// change. Sizes are tried at 0, as a fraction and at 4294967746, which is 2^32 + 450: cut to 32
// bits it would become the acceptable height 450, so the range must be checked on the full number.
class AppConfigFault : public testing::TestWithParam<Fault> {};

TEST_P(AppConfigFault, FailsNamingTheFileAndTheField) {
  test::TempFolder folder;
  auto json = valid_config();
  GetParam().change(json);
  std::ofstream(folder.path() / "app.json") << json.dump();
  auto config = read_app_config(folder.path());
  ASSERT_FALSE(config.has_value());
  // Compares the whole text, so the path, the field and the wording are all fixed by the table.
  EXPECT_EQ(config.error(), (folder.path() / "app.json").string() + ": " + GetParam().message);
}

// Appends after the two directives of valid_config, so the new entry has index 2, which is why the
// expected messages name `security.csp[2]`. The entry need not be a pair: one row passes a bare
// string.
void add_directive(Json& json, Json pair) { json["security"]["csp"].push_back(std::move(pair)); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, AppConfigFault,
    testing::Values(
        Fault{"top_level_not_an_object", [](Json& j) { j = Json::array(); },
              "`(top level)` must be an object"},
        Fault{"misspelt_top_level_key", [](Json& j) { j["capability"] = Json::array(); },
              "unknown key `capability`"},
        Fault{"no_product_name", [](Json& j) { j.erase("productName"); },
              "`productName` must be a non-empty string"},
        Fault{"empty_identifier", [](Json& j) { j["identifier"] = ""; },
              "`identifier` must be a non-empty string"},
        Fault{"version_as_number", [](Json& j) { j["version"] = 1; },
              "`version` must be a string"},
        Fault{"misspelt_window_key", [](Json& j) { j["windows"][0]["resizeable"] = false; },
              "unknown key `windows[0].resizeable`"},
        Fault{"window_without_label", [](Json& j) { j["windows"][0].erase("label"); },
              "`windows[0].label` must be a non-empty string"},
        Fault{"zero_width", [](Json& j) { j["windows"][0]["width"] = 0; },
              "`windows[0].width` must be a whole number from 1 to 100000"},
        Fault{"fractional_height", [](Json& j) { j["windows"][0]["height"] = 450.5; },
              "`windows[0].height` must be a whole number from 1 to 100000"},
        Fault{"huge_height", [](Json& j) { j["windows"][0]["height"] = 4294967746LL; },
              "`windows[0].height` must be a whole number from 1 to 100000"},
        Fault{"flag_as_text", [](Json& j) { j["windows"][0]["resizable"] = "no"; },
              "`windows[0].resizable` must be true or false"},
        Fault{"second_window_same_label",
              [](Json& j) {
                // Repeats the only window unchanged, so the second one is valid in itself and only
                // its label clashes.
                auto copy = j["windows"][0];
                j["windows"].push_back(copy);
              },
              "window `main` is defined twice"},
        Fault{"no_security", [](Json& j) { j.erase("security"); }, "`security` must be an object"},
        Fault{"empty_policy", [](Json& j) { j["security"]["csp"] = Json::array(); },
              "`security.csp` must be a non-empty array"},
        Fault{"directive_as_text",
              [](Json& j) { add_directive(j, "script-src 'self'"); },
              "`security.csp[2]` must be a pair [directive, sources] of a lower-case directive "
              "name and a non-empty source list of printable characters without ';' or ','"},
        Fault{"source_list_ending_the_directive",
              [](Json& j) { add_directive(j, {"script-src", "'self'; script-src *"}); },
              "`security.csp[2]` must be a pair [directive, sources] of a lower-case directive "
              "name and a non-empty source list of printable characters without ';' or ','"},
        Fault{"source_list_with_line_break",
              [](Json& j) { add_directive(j, {"script-src", "'self'\r\nX-Other: 1"}); },
              "`security.csp[2]` must be a pair [directive, sources] of a lower-case directive "
              "name and a non-empty source list of printable characters without ';' or ','"},
        Fault{"empty_source_list", [](Json& j) { add_directive(j, {"script-src", ""}); },
              "`security.csp[2]` must be a pair [directive, sources] of a lower-case directive "
              "name and a non-empty source list of printable characters without ';' or ','"},
        Fault{"directive_twice", [](Json& j) { add_directive(j, {"default-src", "*"}); },
              "policy directive `default-src` is given twice"},
        Fault{"capability_not_text", [](Json& j) { j["capabilities"] = {"local-control", 7}; },
              "`capabilities` must be an array of non-empty strings"}),
    test::CaseName{});
// clang-format on

TEST(AppConfig, FailsOnAMissingOrBrokenFile) {
  // The same path is used twice: first with no file there, then with a document that stops after a
  // comma.
  test::TempFolder folder;
  auto path = (folder.path() / "app.json").string();
  auto missing = read_app_config(folder.path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), path + ": cannot read: No such file or directory");

  std::ofstream(folder.path() / "app.json") << R"({"productName": "Fixture",)";
  auto broken = read_app_config(folder.path());
  ASSERT_FALSE(broken.has_value());
  // Checks only the beginning, since the rest of the message is the JSON parser's own wording.
  EXPECT_EQ(broken.error().rfind(path + ": not valid JSON: ", 0), 0u) << broken.error();
}

}  // namespace
}  // namespace quarn::packer
