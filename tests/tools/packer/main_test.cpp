// quarn-packer as the build runs it: a real child process with real folders.
#include <gtest/gtest.h>

#include <fstream>

#include "packer/file_io.hpp"
#include "packer/package.hpp"
#include "support/case_name.hpp"
#include "support/process_runner.hpp"
#include "support/temp_folder.hpp"
#include "tools/support/sha256_reference.hpp"

namespace quarn::packer {
namespace {

const std::filesystem::path source_dir = QUARN_SOURCE_DIR;
// Path of the built program; it goes first in the argument list of each child process.
const std::string packer = QUARN_PACKER;

// Copies of the application's configuration and page folders, so a test may change them.
class Packer : public testing::Test {
 public:
  // A recursive copy creates the target folder itself, so config() and ui() need not exist before.
  // Each test gets its own fixture object and its own copies, so breaking an input in one test
  // does not reach another.
  void SetUp() override {
    using std::filesystem::copy_options;
    std::filesystem::copy(source_dir / "config", config(), copy_options::recursive);
    std::filesystem::copy(source_dir / "ui", ui(), copy_options::recursive);
    std::filesystem::copy(source_dir / "src/shell/permission_sets.json", permissions());
  }
  [[nodiscard]] std::filesystem::path config() const { return folder_.path() / "config"; }
  [[nodiscard]] std::filesystem::path ui() const { return folder_.path() / "ui"; }
  [[nodiscard]] std::filesystem::path permissions() const {
    return folder_.path() / "permission_sets.json";
  }
  // The name can be chosen so that one test may pack to two files side by side.
  [[nodiscard]] std::filesystem::path out(std::string_view name = "context.cpp") const {
    return folder_.path() / name;
  }

  // Runs the context command on the copied inputs and hands back the exit code and both output
  // streams. It asserts nothing itself, because some tests expect the run to fail.
  [[nodiscard]] test::ProcessResult pack(const std::filesystem::path& out_file) const {
    return test::run_process({packer, "context", "--config", config().string(), "--ui",
                              ui().string(), "--permissions", permissions().string(), "--out",
                              out_file.string()});
  }
  [[nodiscard]] test::ProcessResult csp() const {
    return test::run_process({packer, "csp", "--config", config().string(), "--ui", ui().string()});
  }
  // Const because it changes files on disk and not the fixture; the rows of PackerFailure hold
  // only a const Packer&. Binary mode keeps the bytes exactly as given, which matters for files
  // that are hashed.
  void write(const std::filesystem::path& path, std::string_view text) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  test::TempFolder folder_;
};

// Packs to two different names, so the second run writes a file of its own instead of finding the
// first one already up to date.
TEST_F(Packer, WritesTheSameSourceForTheSameInputs) {
  auto first = pack(out("first.cpp"));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // A successful run prints nothing on either stream.
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "");
  auto second = pack(out("second.cpp"));
  ASSERT_EQ(second.exit_code, 0) << second.err;
  auto a = read_file(out("first.cpp"));
  auto b = read_file(out("second.cpp"));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
  // Nothing of where it was packed: the same checkout elsewhere gives the same file.
  EXPECT_EQ(a->find(folder_.path().string()), std::string::npos);
  // Shows that the file has real content, since the check above it would also pass on an empty
  // one.
  EXPECT_NE(a->find("application_context()"), std::string::npos);
  // No temporary file may stay behind beside the output once the run has succeeded.
  EXPECT_FALSE(std::filesystem::exists(out("first.cpp.tmp")));
}

TEST_F(Packer, LeavesAnUnchangedSourceAloneAndRewritesAChangedOne) {
  ASSERT_EQ(pack(out()).exit_code, 0);
  // Sets the time one hour back, so a rewrite shows as a clear jump. Comparing with the time of
  // the first run could miss a rewrite that follows within the clock's resolution.
  auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(out(), old_time);

  auto again = pack(out());
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(std::filesystem::last_write_time(out()), old_time);

  auto before = read_file(out());
  // Changing the script alters the packed page file and the hash list together.
  write(ui() / "app.js", "'use strict';\n");
  auto changed = pack(out());
  ASSERT_EQ(changed.exit_code, 0) << changed.err;
  EXPECT_NE(std::filesystem::last_write_time(out()), old_time);
  auto after = read_file(out());
  ASSERT_TRUE(before.has_value() && after.has_value());
  EXPECT_NE(*before, *after);
  // The expected hash is worked out from the changed file by the reference helper, so a hash left
  // over from the first run would fail here.
  EXPECT_NE(after->find(test::reference_hash_source(ui() / "app.js")), std::string::npos);
}

TEST_F(Packer, PrintsTheServedPolicyOnOneLine) {
  auto result = csp();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The policy itself is package_test's: here, that it is the one served, on one line.
  const auto served = served_index_policy(config(), ui());
  ASSERT_TRUE(served.has_value()) << served.error();
  // The newline is added for printing and is not part of the policy that served_index_policy
  // returns.
  EXPECT_EQ(result.out, *served + "\n");
}

TEST_F(Packer, PrintsAPolicyThatFollowsThePageScript) {
  write(ui() / "app.js", "document.title = 'changed';\n");
  auto result = csp();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find(test::reference_hash_source(ui() / "app.js")), std::string::npos);
}

// The expected message is returned by a function and not stored as text, because several messages
// contain the path of the temporary folder.
struct Failure {
  const char* name;
  // Breaks one input of the fixture; returns the message the packer must print.
  std::function<std::string(const Packer&)> breaks;
};

// Names the row in test listings (the default prints its bytes, which change per run).
void PrintTo(const Failure& row, std::ostream* out) { *out << row.name; }

// Packer already derives from testing::Test, so this adds only WithParamInterface. TestWithParam
// would bring in a second testing::Test base and make the class ambiguous.
class PackerFailure : public Packer, public testing::WithParamInterface<Failure> {};

TEST_P(PackerFailure, ExitsWithOneClearLineAndKeepsThePreviousSource) {
  // The first run uses intact inputs, so there is a good source on disk that the failing run could
  // damage. The inputs are broken only after it has been read.
  ASSERT_EQ(pack(out()).exit_code, 0);
  auto previous = read_file(out());
  auto message = GetParam().breaks(*this);
  auto result = pack(out());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quarn-packer: " + message + "\n");
  // Compares the whole result of read_file, so a deleted file fails the test just as a changed one
  // does.
  EXPECT_EQ(read_file(out()), previous);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PackerFailure,
    testing::Values(
        Failure{"unknown_capability",
                [](const Packer& p) {
                  // The file keeps its name and only the identifier inside changes. The
                  // configuration still enables `local-control`, so this shows that a capability
                  // is found by its identifier and not by its file name.
                  p.write(p.config() / "capabilities/local-control.json",
                          R"({"identifier": "local-controls", "windows": ["main"],
                              "permissions": ["event:default"]})");
                  return "unknown capability `local-control`: no file in " +
                         (p.config() / "capabilities").string() + " has that identifier";
                }},
        Failure{"unknown_permission_set",
                [](const Packer& p) {
                  // A valid set stands before the unknown one, so a partly valid list is refused
                  // as a whole.
                  p.write(p.config() / "capabilities/local-control.json",
                          R"({"identifier": "local-control", "windows": ["main"],
                              "permissions": ["event:default", "window:all"]})");
                  return std::string(
                      "capability `local-control` names unknown permission set `window:all`");
                }},
        Failure{"capability_for_another_window",
                [](const Packer& p) {
                  // Only main is a window of the copied configuration; the extra label is what
                  // must be refused.
                  p.write(p.config() / "capabilities/local-control.json",
                          R"({"identifier": "local-control", "windows": ["main", "settings"],
                              "permissions": ["event:default"]})");
                  return std::string(
                      "capability `local-control` names window `settings`, which the "
                      "configuration does not define");
                }},
        Failure{"page_file_missing",
                [](const Packer& p) {
                  // The configuration still points the window at index.html, so the error names
                  // the window and its page rather than a path on disk.
                  std::filesystem::remove(p.ui() / "index.html");
                  return std::string("window `main` shows `index.html`, which is not a page file");
                }},
        Failure{"permission_sets_missing",
                [](const Packer& p) {
                  std::filesystem::remove(p.permissions());
                  // The part after `cannot read:` is the system's own text for a missing file, as
                  // Linux words it.
                  return p.permissions().string() + ": cannot read: No such file or directory";
                }}),
    test::CaseName{});

// A bad command line exits with 2 and prints the usage, while bad inputs exit with 1 and a single
// line. `--ui`, `--permissions` and `--out` are all absent here, yet only `--out` is reported.
TEST(PackerCommandLine, RefusesABadCommandLineWithTheUsage) {
  auto result = test::run_process({packer, "context", "--config", "c"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "quarn-packer: `--out` is missing\n"
            "usage: quarn-packer context --config DIR --ui DIR --permissions FILE --out FILE.cpp\n"
            "       quarn-packer csp --config DIR --ui DIR\n");
}

}  // namespace
}  // namespace quarn::packer
