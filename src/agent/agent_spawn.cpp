#include "agent/agent_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "agent/messages.hpp"

extern char** environ;

namespace quarn::agent {

namespace {

// RAII for the two posix_spawn argument records.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

// Keeps pipe ends off 0..2 (possible when this process was started with a standard stream
// closed), so the child's dup2 onto 0 and its closefrom(3) treat them right.
bool move_above_standard_streams(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return true;
  UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!moved.valid()) return false;
  fd = std::move(moved);
  return true;
}

bool describe_streams(FileActions& actions, const SpawnPlan& plan, int pipe_read_end) {
  posix_spawn_file_actions_t* a = actions.get();
  return ::posix_spawn_file_actions_adddup2(a, pipe_read_end, STDIN_FILENO) == 0 &&
         ::posix_spawn_file_actions_addopen(a, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
         ::posix_spawn_file_actions_addopen(a, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
         ::posix_spawn_file_actions_addchdir_np(a, plan.working_folder.c_str()) == 0 &&
         // Whatever this process has open (a GTK app has plenty) stays here.
         ::posix_spawn_file_actions_addclosefrom_np(a, STDERR_FILENO + 1) == 0;
}

// The agent starts with no blocked signals and default dispositions, whatever this process's
// main thread happened to block or ignore.
bool describe_signals(SpawnAttributes& attributes) {
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  return ::posix_spawnattr_setsigmask(attributes.get(), &none) == 0 &&
         ::posix_spawnattr_setsigdefault(attributes.get(), &all) == 0 &&
         ::posix_spawnattr_setflags(attributes.get(),
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

std::span<const char* const> live_environment() {
  std::size_t count = 0;
  while (environ[count] != nullptr) ++count;
  return {const_cast<const char* const*>(environ), count};
}

struct KeptEnvironment {
  bool kept = false;
  std::vector<std::string> entries;
  std::vector<const char*> pointers;  // into `entries`
};

KeptEnvironment& kept_environment() {
  static KeptEnvironment kept;
  return kept;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::vector<std::string> environment_with(std::span<const char* const> inherited,
                                          std::string_view name, std::string_view value) {
  std::vector<std::string> result;
  result.reserve(inherited.size() + 1);
  for (const char* entry : inherited) {
    const std::string_view text(entry);
    const bool same_name =
        text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=';
    if (!same_name) result.emplace_back(text);
  }
  std::string replacement(name);
  replacement += '=';
  replacement += value;
  result.push_back(std::move(replacement));
  return result;
}

void keep_start_environment() {
  KeptEnvironment& kept = kept_environment();
  const std::span<const char* const> live = live_environment();
  kept.entries.assign(live.begin(), live.end());
  kept.pointers.clear();
  for (const std::string& entry : kept.entries) kept.pointers.push_back(entry.c_str());
  kept.kept = true;
}

std::span<const char* const> inherited_environment() {
  const KeptEnvironment& kept = kept_environment();
  if (!kept.kept) return live_environment();
  return kept.pointers;
}

Result<ChildHandle> spawn_with_parent_pipe(const SpawnPlan& plan) {
  int ends[2] = {-1, -1};
  // Close-on-exec: neither end may reach other children of ours; the child gets its copy of
  // the read end only through the dup2 onto its standard input.
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(messages::launch_failed);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  if (!move_above_standard_streams(read_end) || !move_above_standard_streams(write_end)) {
    return fail(messages::launch_failed);
  }

  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok() || !describe_streams(actions, plan, read_end.get()) ||
      !describe_signals(attributes)) {
    return fail(messages::launch_failed);
  }

  std::vector<std::string> argv_strings;
  argv_strings.reserve(plan.arguments.size() + 1);
  argv_strings.push_back(plan.program.string());
  argv_strings.insert(argv_strings.end(), plan.arguments.begin(), plan.arguments.end());
  std::vector<std::string> env_strings = plan.environment;
  std::vector<char*> argv = pointers_to(argv_strings);
  std::vector<char*> envp = pointers_to(env_strings);

  // glibc reports a failed chdir or exec here and reaps the failed child itself.
  pid_t pid = -1;
  if (::posix_spawn(&pid, plan.program.c_str(), actions.get(), attributes.get(), argv.data(),
                    envp.data()) != 0) {
    return fail(messages::launch_failed);
  }
  // read_end closes on return: only the child holds the reading side now.
  return ChildHandle(pid, std::move(write_end));
}

}  // namespace quarn::agent
