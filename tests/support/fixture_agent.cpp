// A stand-in for the packaged agent's runtime, placed as agent/node in launch tests.
//
// It records what it was started with into the folder named by QUARN_FIXTURE_RECORD:
//   argv     arguments, each ending in a NUL byte (argv[0] included)
//   environ  environment entries, each ending in a NUL byte
//   cwd      working folder
//   fds      one line per open descriptor: "<number> <link target>"
//   started  written last, so its presence means the four files above are complete
// then reads standard input until end of file and writes "eof" (or "error" on a failed read).
// Exits 0.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

std::string record_folder;

void write_record(const std::string& name, const std::string& content) {
  const std::string path = record_folder + "/" + name;
  const std::string temporary = path + ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "wbe");
  if (out == nullptr) return;
  std::fwrite(content.data(), 1, content.size(), out);
  std::fclose(out);
  std::rename(temporary.c_str(), path.c_str());
}

std::string open_descriptors() {
  std::string lines;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return lines;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    lines += std::to_string(fd) + " " +
             std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0) + "\n";
  }
  ::closedir(folder);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  // Take the descriptor list first, before this program opens anything of its own.
  const std::string descriptors = open_descriptors();
  if (const char* folder = std::getenv("QUARN_FIXTURE_RECORD")) record_folder = folder;

  if (!record_folder.empty()) {
    std::string arguments;
    for (int i = 0; i < argc; ++i) arguments += std::string(argv[i]) + '\0';
    std::string environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
      environment += std::string(*entry) + '\0';
    char cwd[PATH_MAX] = {};
    const std::string working = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    write_record("argv", arguments);
    write_record("environ", environment);
    write_record("cwd", working);
    write_record("fds", descriptors);
    write_record("started", "started");
  }

  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (!record_folder.empty()) write_record(got == 0 ? "eof" : "error", "");
    return 0;
  }
}
