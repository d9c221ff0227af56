#pragma once
// A fresh private folder under $TMPDIR (or /tmp), removed with everything in it at the end.

#include <filesystem>

namespace quarn::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quarn::test
