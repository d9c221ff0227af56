#pragma once
// A private folder (mode 0700) for the tray image, under the user's runtime folder or, without
// one, under the temporary folder; removed with its contents when the owner goes.
#include <expected>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "shell/tray.hpp"

namespace quarn::shell::gtk {

class IconFolder {
 public:
  [[nodiscard]] static Result<IconFolder> create();
  IconFolder(IconFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  IconFolder& operator=(IconFolder&&) = delete;
  IconFolder(const IconFolder&) = delete;
  ~IconFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  explicit IconFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Writes `image` as a PNG file. Main thread (GdkPixbuf).
[[nodiscard]] Result<void> write_png(const std::filesystem::path& file, const RgbaImage& image);

}  // namespace quarn::shell::gtk
