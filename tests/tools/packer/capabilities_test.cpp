/*
 * Checks how capability files and permission sets combine into the calls each window may make.
 * read_permission_sets and read_capabilities load the two inputs, and resolve_capabilities joins
 * them with the enabled names and the window labels. Two tests read the application's own files,
 * the fixture tests write a small capability folder first, and the parameterized suites write one
 * faulty file per row. Failures arrive as the error side of std::expected, and the tests compare
 * the whole message, so a change of wording has to be made here too.
 */
#include "packer/capabilities.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/case_name.hpp"
#include "support/temp_folder.hpp"

namespace quarn::packer {
namespace {

// Tests that join onto this path read the application's own files, so an edit to those files can
// fail a test here.
const std::filesystem::path source_dir = QUARN_SOURCE_DIR;

// Makes the parent folders first, because std::ofstream creates a file but no folder. Opening
// truncates, so writing to an existing path replaces its text. The stream is a temporary and
// closes at the end of the statement, so the file is complete when the function returns.
void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(Capabilities, ResolvesLocalControlIntoTheWindowMainsCalls) {
  auto sets = read_permission_sets(source_dir / "src/shell/permission_sets.json");
  ASSERT_TRUE(sets.has_value()) << sets.error();
  auto folder = source_dir / "config/capabilities";
  auto capabilities = read_capabilities(folder);
  ASSERT_TRUE(capabilities.has_value()) << capabilities.error();
  // The set {"main"} holds the window labels that count as defined. The folder is passed along
  // too, as its path appears in the message for an unknown capability.
  auto permitted = resolve_capabilities({"local-control"}, *capabilities, *sets, {"main"}, folder);
  ASSERT_TRUE(permitted.has_value()) << permitted.error();
  // Stops the test before at("main") below, which throws when the key is absent.
  ASSERT_EQ(permitted->size(), 1u);
  const auto& calls = permitted->at("main");
  // This list and the next one are samples of the set, not the whole of it. A call that has to
  // stay granted or refused must be named in one of them to be checked.
  for (const char* granted :
       {"event:listen", "event:unlisten", "event:emit", "event:emit_to", "app:name", "app:version",
        "window:inner_size", "window:title", "window:internal_toggle_maximize",
        "webview:internal_toggle_devtools"}) {
    EXPECT_TRUE(calls.contains(granted)) << granted;
  }
  // Calls that would let the page move, resize, hide or close its window. Adding one to a set that
  // local-control names fails here.
  for (const char* refused :
       {"window:hide", "window:show", "window:close", "window:destroy", "window:set_size",
        "window:set_focus", "window:set_position", "window:minimize", "window:maximize",
        "window:set_resizable", "webview:set_webview_size", "webview:set_webview_focus"}) {
    EXPECT_FALSE(calls.contains(refused)) << refused;
  }
}

// A folder of three capabilities (two windows), and the sets they name.
class CapabilityFolder : public testing::Test {
 protected:
  // The overlap is deliberate: `events` and `queries` both name event:default for main, while
  // second gets it through `queries` alone. `unused` is well formed but no test enables it, so
  // menu:new must not turn up in a result.
  void SetUp() override {
    write(dir() / "events.json",
          R"({"identifier": "events", "windows": ["main"], "permissions": ["event:default"]})");
    write(dir() / "queries.json", R"({"identifier": "queries", "description": "both windows",
          "windows": ["main", "second"], "permissions": ["window:default", "event:default"]})");
    write(dir() / "unused.json",
          R"({"identifier": "unused", "windows": ["second"], "permissions": ["menu:default"]})");
    // The text is not JSON, so each test that resolves successfully also shows that
    // read_capabilities passes over this file.
    write(dir() / "README.txt", "not a capability");
    // The sets are built in memory, so these tests depend on neither read_permission_sets nor the
    // application's own sets.
    sets_ = {{"event:default", {"event:listen", "event:unlisten"}},
             {"window:default", {"window:title"}},
             {"menu:default", {"menu:new"}}};
  }
  [[nodiscard]] std::filesystem::path dir() const { return folder_.path() / "capabilities"; }
  // Reads the folder afresh on each call, so a test may rewrite a file after SetUp and see the
  // effect. An error from reading and one from resolving come back through the same channel, and
  // the caller tells them apart by the message.
  [[nodiscard]] std::expected<PermittedCalls, std::string> resolve(
      const std::vector<std::string>& enabled,
      const std::set<std::string>& labels = {"main", "second"}) const {
    auto capabilities = read_capabilities(dir());
    if (!capabilities) return std::unexpected(capabilities.error());
    return resolve_capabilities(enabled, *capabilities, sets_, labels, dir());
  }

  test::TempFolder folder_;
  PermissionSets sets_;
};

TEST_F(CapabilityFolder, GrantsEachWindowTheUnionOfItsEnabledCapabilities) {
  // For main, `queries` gives listen, unlisten and title, and `events` gives listen and unlisten
  // again; the union holds three calls. The window second is named by `queries` only and ends with
  // the same three.
  auto permitted = resolve({"queries", "events"});
  ASSERT_TRUE(permitted.has_value()) << permitted.error();
  EXPECT_EQ(*permitted,
            (PermittedCalls{{"main", {"event:listen", "event:unlisten", "window:title"}},
                            {"second", {"event:listen", "event:unlisten", "window:title"}}}));
}

TEST_F(CapabilityFolder, GrantsNothingForCapabilitiesThatAreNotEnabled) {
  auto permitted = resolve({"events"});
  ASSERT_TRUE(permitted.has_value()) << permitted.error();
  // A window without any grant has no entry at all, rather than an entry with an empty set: second
  // is a known label here but is absent from the map.
  EXPECT_EQ(*permitted, (PermittedCalls{{"main", {"event:listen", "event:unlisten"}}}));
  // Enabling nothing is a valid configuration and gives an empty map, not an error.
  auto none = resolve({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(CapabilityFolder, FailsOnAnUnknownCapability) {
  // The valid name comes first, so one unknown name fails the whole call instead of returning the
  // part that did resolve.
  auto permitted = resolve({"events", "local-contrl"});
  ASSERT_FALSE(permitted.has_value());
  EXPECT_EQ(permitted.error(), "unknown capability `local-contrl`: no file in " + dir().string() +
                                   " has that identifier");
}

TEST_F(CapabilityFolder, FailsOnAnUnknownPermissionSet) {
  // Overwrites the file from SetUp, so the identifier stays unique and only the permission name is
  // at fault.
  write(dir() / "events.json",
        R"({"identifier": "events", "windows": ["main"], "permissions": ["event:defualt"]})");
  auto permitted = resolve({"events"});
  ASSERT_FALSE(permitted.has_value());
  EXPECT_EQ(permitted.error(), "capability `events` names unknown permission set `event:defualt`");
}

TEST_F(CapabilityFolder, FailsOnAWindowTheConfigurationDoesNotDefine) {
  // `queries` names main and second, but only main is passed as a defined label. A label that is
  // not defined is an error, not a grant that is quietly dropped.
  auto permitted = resolve({"queries"}, {"main"});
  ASSERT_FALSE(permitted.has_value());
  EXPECT_EQ(permitted.error(),
            "capability `queries` names window `second`, which the configuration does not define");
}

TEST_F(CapabilityFolder, FailsOnTwoFilesWithOneIdentifier) {
  // Nothing needs to be enabled for this: reading the folder already refuses the duplicate. The
  // message must give events.json before zz-again.json, so the order cannot be left to directory
  // iteration, which the standard does not specify.
  write(dir() / "zz-again.json",
        R"({"identifier": "events", "windows": ["main"], "permissions": []})");
  auto capabilities = read_capabilities(dir());
  ASSERT_FALSE(capabilities.has_value());
  EXPECT_EQ(capabilities.error(), "capability `events` is defined twice: in " +
                                      (dir() / "events.json").string() + " and in " +
                                      (dir() / "zz-again.json").string());
}

// One row shape for both suites below. The message leaves out the path because the temporary
// folder is known only when the test runs; the test body puts the path in front.
struct FileFault {
  const char* name;
  const char* text;
  const char* message;  // after "<path>: "
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const FileFault& row, std::ostream* out) { *out << row.name; }

class CapabilityFileFault : public testing::TestWithParam<FileFault> {};

// The broken file is alone in its folder, so the error can come from no other file.
TEST_P(CapabilityFileFault, FailsNamingTheFileAndTheField) {
  test::TempFolder folder;
  auto path = folder.path() / "broken.json";
  write(path, GetParam().text);
  auto capabilities = read_capabilities(folder.path());
  ASSERT_FALSE(capabilities.has_value());
  EXPECT_EQ(capabilities.error(), path.string() + ": " + GetParam().message);
}

// The misspelt_key row has no `windows` field either, so its message also fixes the order of the
// checks: an unknown key is reported ahead of a missing field.
INSTANTIATE_TEST_SUITE_P(
    Faults, CapabilityFileFault,
    testing::Values(FileFault{"misspelt_key",
                              R"({"identifier": "x", "window": ["main"], "permissions": []})",
                              "unknown key `window`"},
                    FileFault{"no_identifier", R"({"windows": ["main"], "permissions": []})",
                              "`identifier` must be a non-empty string"},
                    FileFault{"windows_as_text",
                              R"({"identifier": "x", "windows": "main", "permissions": []})",
                              "`windows` must be an array"},
                    FileFault{"empty_permission_name",
                              R"({"identifier": "x", "windows": ["main"], "permissions": [""]})",
                              "`permissions` must be an array of non-empty strings"}),
    test::CaseName{});

class PermissionSetsFault : public testing::TestWithParam<FileFault> {};

TEST_P(PermissionSetsFault, FailsNamingTheFileAndTheField) {
  test::TempFolder folder;
  auto path = folder.path() / "sets.json";
  write(path, GetParam().text);
  auto sets = read_permission_sets(path);
  ASSERT_FALSE(sets.has_value());
  EXPECT_EQ(sets.error(), path.string() + ": " + GetParam().message);
}

// Three rows share one message because they break the same rule in different ways: no array, no
// colon, and a colon with nothing after it, as in `event:`.
INSTANTIATE_TEST_SUITE_P(
    Faults, PermissionSetsFault,
    testing::Values(
        FileFault{"no_sets", R"({"description": "none"})", "`sets` must be an object"},
        FileFault{"set_as_text", R"({"sets": {"event:default": "event:listen"}})",
                  "`sets.event:default` must be an array of call names \"module:call\""},
        // A name without a module would read as one of the application's own commands.
        FileFault{"call_without_module", R"({"sets": {"event:default": ["listen"]}})",
                  "`sets.event:default` must be an array of call names \"module:call\""},
        FileFault{"call_with_empty_name", R"({"sets": {"event:default": ["event:"]}})",
                  "`sets.event:default` must be an array of call names \"module:call\""}),
    test::CaseName{});

TEST(PermissionSets, ReadsTheShellsSets) {
  auto sets = read_permission_sets(source_dir / "src/shell/permission_sets.json");
  ASSERT_TRUE(sets.has_value()) << sets.error();
  // Compares vectors, so the order of the calls matters as well as their names.
  EXPECT_EQ(sets->at("event:default"), (std::vector<std::string>{"event:listen", "event:unlisten",
                                                                 "event:emit", "event:emit_to"}));
  // Adding or removing a set in the shell's file means changing this count.
  EXPECT_EQ(sets->size(), 9u);
}

}  // namespace
}  // namespace quarn::packer
