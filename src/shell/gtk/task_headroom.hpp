#pragma once
// Room for a new web process. The engine starts one with several tasks at once (its sandbox's
// bubblewrap and bus proxy, the process and its threads) and, when it cannot, ends the whole
// application: a page started anew while another user holds the last task slots would take the
// person's switch with it. So a new web process is started only while the pids cgroups this
// process is in (cgroup v2, or the v1 pids hierarchy; every level up to the root counts) leave
// room for one.
#include <filesystem>
#include <optional>

namespace quarn::shell::gtk {

// The task slots a new web process may need, with some to spare for the app's own threads.
inline constexpr long web_process_task_slots = 64;

// The fewest free task slots over the pids cgroups named in `cgroup_list` (a /proc/PID/cgroup),
// found under `cgroup_root` (/sys/fs/cgroup); nothing when none of them has a limit. Any thread.
[[nodiscard]] std::optional<long> free_task_slots(const std::filesystem::path& cgroup_list,
                                                  const std::filesystem::path& cgroup_root);

// Whether this process has room for a new web process now. Any thread; reads a few small files.
[[nodiscard]] bool room_for_a_web_process();

}  // namespace quarn::shell::gtk
