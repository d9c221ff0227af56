// The upgrade watch on a real version file: what the installed package says, look after look,
// and the notices that follow.
#include "app/upgrade_watch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/temp_folder.hpp"

namespace quarn::app {
namespace {

// Withdrawals go into the same list as titles, so a row that expects only titles also fails if the
// watch withdraws a notice.
class RecordingNotifier final : public shell::Notifier {
 public:
  void show(shell::Notice notice) override { titles.push_back(notice.title); }
  void withdraw() override { titles.push_back("withdraw"); }
  std::vector<std::string> titles;
};

// One row is a sequence of looks made by a single watch, so what it remembers from one look
// affects the next.
struct Looks {
  const char* name;
  // The version file before each look: its bytes, or nothing for no file.
  std::vector<std::optional<std::string>> files;
  std::vector<std::string> notices;  // every notice's title, in order
};
void PrintTo(const Looks& row, std::ostream* out) { *out << row.name; }

class UpgradeWatchTest : public ::testing::TestWithParam<Looks> {};

// The watch is told that 1.0-2 is running. For the files 1.0-2, 1.0-3, 1.0-3, 1.0-3 the first look
// says nothing, the second gives the one notice, and the last two add none.
TEST_P(UpgradeWatchTest, TellsOncePerVersionOtherThanTheRunningOne) {
  const auto& row = GetParam();
  test::TempFolder folder;
  auto file = folder.path() / "version";
  auto notifier = std::make_shared<RecordingNotifier>();
  UpgradeWatch watch(file, "1.0-2", notifier);
  for (const auto& bytes : row.files) {
    // Removing first makes an empty entry mean no file; removing a file that is not there is no
    // error.
    std::filesystem::remove(file);
    // Binary mode keeps "\r\n" as written on any platform. The temporary stream closes at the end
    // of the statement, so the bytes are in the file before the look.
    if (bytes) std::ofstream(file, std::ios::binary) << *bytes;
    watch.check();
  }
  EXPECT_EQ(notifier->titles, row.notices);
}

const std::string running = "1.0-2\n";
const std::string newer = "1.0-3\n";
const std::string newest = "1.1-1\n";

// Trailing white space is not part of a version: "1.0-3\r\n" followed by "1.0-3 \n" gives one
// notice, not two. A missing file does not make the watch forget either, so 1.0-3, no file, 1.0-3
// also gives one.
INSTANTIATE_TEST_SUITE_P(
    Versions, UpgradeWatchTest,
    ::testing::Values(Looks{"NoFile", {std::nullopt, std::nullopt}, {}},
                      Looks{"TheRunningVersion", {running, running, "1.0-2"}, {}},
                      Looks{"EmptyOrUnreadable", {"", "\n", running}, {}},
                      Looks{"ANewerOneOnceHoweverOftenSeen",
                            {running, newer, newer, newer},
                            {"Quarn Control 1.0-3 is installed"}},
                      Looks{"ItsLineEndsAsWrittenOnAnySystem",
                            {"1.0-3\r\n", "1.0-3 \n"},
                            {"Quarn Control 1.0-3 is installed"}},
                      Looks{"RemovedThenTheSameAgainSaysNothingMore",
                            {newer, std::nullopt, newer},
                            {"Quarn Control 1.0-3 is installed"}},
                      Looks{
                          "ASecondUpgradeIsToldToo",
                          {newer, newest, newest},
                          {"Quarn Control 1.0-3 is installed", "Quarn Control 1.1-1 is installed"}},
                      Looks{"RemovedOnlySaysNothing", {running, std::nullopt, std::nullopt}, {}}),
    test::CaseName());

// The title is spelled out both here and in the table above, so a change of wording has to be made
// in both.
TEST(UpgradeNotice, SaysWhenTheNewVersionTakesEffectAndOffersNothingToPick) {
  auto notice = upgrade_notice("1.0-3");
  EXPECT_EQ(notice.title, "Quarn Control 1.0-3 is installed");
  EXPECT_EQ(notice.body,
            "The new version takes effect when the controls start again: after \u201cPause access "
            "and quit\u201d, or at your next login. This one keeps working until then.");
  EXPECT_EQ(notice.icon, "quarn-control");
  EXPECT_EQ(notice.desktop_entry, "quarn-control");
  EXPECT_TRUE(notice.action_id.empty());
}

}  // namespace
}  // namespace quarn::app
