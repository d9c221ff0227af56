#pragma once
// A child process that runs beside the test (a tray host, say) and is ended with SIGTERM when
// the object goes. Its output goes to /dev/null.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quarn::gui_test {

class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace quarn::gui_test
