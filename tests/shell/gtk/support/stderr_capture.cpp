/*
 * Points descriptor 2 at a temporary file until `finish` puts the saved descriptor back and reads
 * the file.
 */
#include "support/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace quarn::gui_test {

StderrCapture::StderrCapture() {
  char name[] = "/tmp/quarn-stderr-XXXXXX";
  file_ = mkostemp(name, O_CLOEXEC);
  if (file_ < 0) throw std::runtime_error("cannot create a capture file");
  // The open descriptor keeps the file's contents after its name is gone.
  unlink(name);
  std::cerr.flush();
  std::fflush(stderr);
  saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
  dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
  (void)finish();
  if (file_ >= 0) close(file_);
}

std::string StderrCapture::finish() {
  if (saved_ < 0) return text_;
  std::cerr.flush();
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  // Descriptor 2 shared this file's offset, which the writes left at the end.
  lseek(file_, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(file_, buffer, sizeof buffer)) > 0) {
    text_.append(buffer, static_cast<std::size_t>(got));
  }
  return text_;
}

}  // namespace quarn::gui_test
