/*
 * Each line of the cgroup list that concerns task limits becomes a folder under the cgroup root,
 * and every level from there up to the hierarchy's top is read. The smallest limit minus current
 * count is the answer, since a new task has to fit under all of them. Files that cannot be read or
 * parsed count as no limit, so an empty result lets the web process start.
 */
#include "shell/gtk/task_headroom.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace quarn::shell::gtk {
namespace {

std::optional<long> number_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text) || text.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    // `stol` accepts a numeric prefix: "12x" gives 12 with `used` 2 of 3, so it is refused here,
    // while "max" throws.
    if (used != text.size() || value < 0) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

// Free slots at `folder` and each level above it up to `top`; a level without a limit ("max",
// or no such files) does not count.
std::optional<long> fewest_free(std::filesystem::path folder, const std::filesystem::path& top) {
  std::optional<long> fewest;
  for (;;) {
    const auto limit = number_in(folder / "pids.max");
    const auto current = number_in(folder / "pids.current");
    if (limit && current) {
      // A limit lowered below the running count leaves a negative difference: 100 - 120 counts as
      // 0 free.
      const long free = std::max(0L, *limit - *current);
      fewest = fewest ? std::min(*fewest, free) : free;
    }
    // The parent tests end the walk at the filesystem root, whose parent is itself, should `top`
    // never be met.
    if (folder == top || !folder.has_parent_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return fewest;
}

bool names_pids(const std::string& controllers) {
  std::istringstream list(controllers);
  for (std::string each; std::getline(list, each, ',');) {
    if (each == "pids") return true;
  }
  return false;
}

}  // namespace

std::optional<long> free_task_slots(const std::filesystem::path& cgroup_list,
                                    const std::filesystem::path& cgroup_root) {
  std::ifstream in(cgroup_list);
  std::optional<long> fewest;
  for (std::string line; std::getline(in, line);) {
    // "hierarchy:controllers:path"; the unified hierarchy is "0::path".
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) continue;
    std::filesystem::path top;
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      top = cgroup_root;
      if (std::filesystem::exists(cgroup_root / "unified" / "cgroup.procs") &&
          !std::filesystem::exists(cgroup_root / "cgroup.procs")) {
        top = cgroup_root / "unified";  // a hybrid machine mounts the unified tree there
      }
    } else if (names_pids(controllers)) {
      top = cgroup_root / "pids";
    } else {
      continue;
    }
    // An absolute right-hand side would replace `top`, hence the relative form: "/a/b" under
    // "/sys/fs/cgroup/pids" gives "/sys/fs/cgroup/pids/a/b".
    const auto free = fewest_free(top / std::filesystem::path(path).relative_path(), top);
    if (free) fewest = fewest ? std::min(*fewest, *free) : *free;
  }
  return fewest;
}

bool room_for_a_web_process() {
  const auto free = free_task_slots("/proc/self/cgroup", "/sys/fs/cgroup");
  return !free || *free >= web_process_task_slots;
}

}  // namespace quarn::shell::gtk
