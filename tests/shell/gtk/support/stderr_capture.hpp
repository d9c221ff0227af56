#pragma once
// Collects what this process writes to standard error while it lives (through a temporary
// file, so a full pipe can never block the writer).
#include <string>

namespace quarn::gui_test {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Stops capturing (once) and returns everything written meanwhile.
  [[nodiscard]] std::string finish();

 private:
  int saved_ = -1;
  int file_ = -1;
  std::string text_;
};

}  // namespace quarn::gui_test
