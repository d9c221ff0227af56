#pragma once
// A private folder (mode 0700) for the tray images, under the user's runtime folder or, without
// one, under the temporary folder; removed with its contents when the owner goes. Tray hosts
// look an icon up by name in it: as a plain file, and as a small icon theme whose sizes let a
// host at scale 2 draw the picture crisp instead of smoothing it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

// Every pixel as a 2 x 2 block: the same picture at twice the size, with no smoothing and no
// detail of its own.
[[nodiscard]] RgbaImage doubled(const RgbaImage& image);

// Where write_icon puts `name`: the plain file, and the theme's copy for a `size` x `size` icon
// at `scale` (drawn size x scale pixels wide).
[[nodiscard]] std::filesystem::path icon_file(const std::filesystem::path& folder,
                                              std::string_view name);
[[nodiscard]] std::filesystem::path themed_icon_file(const std::filesystem::path& folder,
                                                     std::string_view name, int size, int scale);

// Writes `image` as <name>.png in the folder and, when it is square (n x n), in the theme beside
// it: as it is in hicolor/<n>x<n>/apps, doubled in hicolor/<2n>x<2n>/apps and in
// hicolor/<n>x<n>@2/apps (the folder a host at scale 2 asks for first). Main thread.
[[nodiscard]] Result<void> write_icon(const IconFolder& folder, std::string_view name,
                                      const RgbaImage& image);

}  // namespace quarn::shell::gtk
