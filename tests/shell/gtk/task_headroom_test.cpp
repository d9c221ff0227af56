// Reading the free task slots from the pids cgroups a process is in, on cgroup trees written
// here: v2, v1's pids hierarchy, a hybrid machine, a limit on a level above, no limit at all.
#include "shell/gtk/task_headroom.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/case_name.hpp"
#include "support/descriptor_files.hpp"
#include "support/temp_folder.hpp"

namespace quarn::shell::gtk {
namespace {

namespace fs = std::filesystem;

// One cgroup tree and the count expected from it. An empty `free` means that no limit was found,
// which differs from 0, a limit with no slot left.
struct HeadroomCase {
  const char* name;
  std::string cgroup_list;                   // /proc/self/cgroup
  std::map<std::string, std::string> files;  // below the cgroup root
  std::optional<long> free;
};

// The expected count is the limit less the current number, at the tightest level. 75 − 70 leaves
// 5; a parent at 100 − 98 leaves 2 although the process's own level says "max"; 12 tasks under a
// limit of 10 give 0, not −2. With two hierarchies, 500 − 10 = 490 and 20 − 10 = 10, so 10 is
// expected.
const HeadroomCase cases[] = {
    {"UnifiedWithALimit",
     "0::/user/app\n",
     {{"cgroup.procs", ""}, {"user/app/pids.max", "75\n"}, {"user/app/pids.current", "70\n"}},
     5},
    {"UnifiedLimitedAbove",
     "0::/user/app\n",
     {{"cgroup.procs", ""},
      {"user/pids.max", "100\n"},
      {"user/pids.current", "98\n"},
      {"user/app/pids.max", "max\n"},
      {"user/app/pids.current", "3\n"}},
     2},
    {"UnifiedWithoutLimit",
     "0::/user/app\n",
     {{"cgroup.procs", ""}, {"user/app/pids.max", "max\n"}, {"user/app/pids.current", "3\n"}},
     std::nullopt},
    {"LegacyPidsHierarchy",
     "9:name=systemd:/\n8:pids:/quarn\n0::/\n",
     {{"pids/quarn/pids.max", "74\n"}, {"pids/quarn/pids.current", "74\n"}},
     0},
    {"HybridUnifiedTree",
     "0::/quarn\n",
     {{"unified/cgroup.procs", ""},
      {"unified/quarn/pids.max", "40\n"},
      {"unified/quarn/pids.current", "8\n"}},
     32},
    {"OverTheLimitCountsAsNone",
     "0::/a\n",
     {{"cgroup.procs", ""}, {"a/pids.max", "10\n"}, {"a/pids.current", "12\n"}},
     0},
    {"TheFewestOfTwoHierarchies",
     "8:pids:/x\n0::/y\n",
     {{"cgroup.procs", ""},
      {"pids/x/pids.max", "500\n"},
      {"pids/x/pids.current", "10\n"},
      {"y/pids.max", "20\n"},
      {"y/pids.current", "10\n"}},
     10},
    {"APathThatClimbsOutIsIgnored",
     "0::/../../etc\n",
     {{"cgroup.procs", ""}, {"pids.max", "5\n"}, {"pids.current", "5\n"}},
     std::nullopt},
    {"NoCgroupList", "", {}, std::nullopt},
};

class TaskHeadroom : public testing::TestWithParam<HeadroomCase> {};

TEST_P(TaskHeadroom, IsTheFewestFreeSlotsOfEveryLimitedLevel) {
  const HeadroomCase& c = GetParam();
  test::TempFolder folder;
  // The root is a folder of its own inside the temporary one, so the list file written beside it
  // is not part of the tree.
  const fs::path root = folder.path() / "cgroup";
  fs::create_directories(root);
  for (const auto& [name, text] : c.files) {
    // Keys such as "user/app/pids.max" name nested folders, which must exist before the file is
    // written.
    fs::create_directories((root / name).parent_path());
    test::write_file(root / name, text);
  }
  const fs::path list = folder.path() / "cgroup-list";
  test::write_file(list, c.cgroup_list);
  // Compares optionals, so 0 and no value do not match each other.
  EXPECT_EQ(free_task_slots(list, root), c.free);
}

INSTANTIATE_TEST_SUITE_P(Table, TaskHeadroom, testing::ValuesIn(cases), test::CaseName());

}  // namespace
}  // namespace quarn::shell::gtk
