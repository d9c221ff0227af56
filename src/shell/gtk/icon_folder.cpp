/*
 * Creates a private folder for tray images and writes each image there as PNG files. IconFolder
 * owns the directory and deletes it on destruction, so it must outlive any use of the files.
 * write_icon writes the plain file first, then, for square images, fills a small theme tree using
 * doubled() for the larger copies.
 */
#include "shell/gtk/icon_folder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <system_error>

#include "base/result.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* folder_template = "quarn-tray-XXXXXX";

std::filesystem::path make_private_folder(const std::filesystem::path& parent) {
  std::string pattern = (parent / folder_template).string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern then
  // holds the real name. An empty path reports failure.
  if (!mkdtemp(pattern.data())) return {};  // mkdtemp creates it with mode 0700
  return pattern;
}

}  // namespace

Result<IconFolder> IconFolder::create() {
  std::filesystem::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored. If it is unset, relative or cannot hold the folder, the temporary
  // folder is used instead.
  if (runtime && *runtime == '/') folder = make_private_folder(runtime);
  if (folder.empty()) {
    ErrorSlot error;
    CharPtr made(g_dir_make_tmp(folder_template, error.out()));  // also mode 0700
    if (!made) return fail(messages::icon_folder_failed);
    folder = made.get();
  }
  // The process umask can take bits away from the mode at creation; this sets owner access
  // exactly. On failure the folder is removed here, as no IconFolder owns it yet.
  if (chmod(folder.c_str(), S_IRWXU) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return fail(messages::icon_folder_failed);
  }
  return IconFolder(std::move(folder));
}

IconFolder::~IconFolder() {
  // A moved-from IconFolder has an empty path, so only the final owner deletes the folder.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Result<void> write_png(const std::filesystem::path& file, const RgbaImage& image) {
  QUARN_MAIN_THREAD_ONLY();
  // The shell checked it before; the pixel buffer is read as this size.
  if (!image.pixels_match_size()) return fail(shell::messages::bad_tray_image);
  // The pixbuf borrows the pixels and has no function to free them, so image must outlive it. Rows
  // are packed at four bytes a pixel: a width of 22 gives a stride of 88.
  auto pixbuf =
      adopt(gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                     image.height, image.width * 4, nullptr, nullptr));
  ErrorSlot error;
  if (!gdk_pixbuf_savev(pixbuf.get(), file.c_str(), "png", nullptr, nullptr, error.out())) {
    return fail(messages::icon_write_failed);
  }
  return {};
}

RgbaImage doubled(const RgbaImage& image) {
  RgbaImage big{image.width * 2, image.height * 2, {}};
  if (!image.pixels_match_size()) return big;
  big.pixels.resize(static_cast<std::size_t>(big.width) * static_cast<std::size_t>(big.height) * 4);
  for (int row = 0; row < big.height; ++row) {
    for (int column = 0; column < big.width; ++column) {
      // Halving rounds down, so two neighbouring rows or columns read the same source pixel. For a
      // 2 x 2 image, row 3 and column 1 read byte (1 * 2 + 0) * 4 = 8 and write byte (3 * 4 + 1) *
      // 4 = 52.
      auto from = (static_cast<std::size_t>(row / 2) * static_cast<std::size_t>(image.width) +
                   static_cast<std::size_t>(column / 2)) *
                  4;
      auto to = (static_cast<std::size_t>(row) * static_cast<std::size_t>(big.width) +
                 static_cast<std::size_t>(column)) *
                4;
      std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                  big.pixels.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  return big;
}

std::filesystem::path icon_file(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".png");
}

std::filesystem::path themed_icon_file(const std::filesystem::path& folder, std::string_view name,
                                       int size, int scale) {
  std::string sizes = std::to_string(size) + "x" + std::to_string(size);
  // Size 22 at scale 2 gives "22x22@2"; scale 1 has no suffix.
  if (scale > 1) sizes += "@" + std::to_string(scale);
  return folder / "hicolor" / sizes / "apps" / (std::string(name) + ".png");
}

Result<void> write_icon(const IconFolder& folder, std::string_view name, const RgbaImage& image) {
  QUARN_MAIN_THREAD_ONLY();
  auto plain = write_png(icon_file(folder.path(), name), image);
  if (!plain || image.width != image.height) return plain;
  RgbaImage big = doubled(image);
  struct Copy {
    std::filesystem::path file;
    const RgbaImage& image;
  };
  // A 22 x 22 image goes to 22x22, and its 44 x 44 double to both 44x44 and 22x22@2. The entries
  // refer to image and big, which must outlive the array.
  const Copy copies[] = {
      {themed_icon_file(folder.path(), name, image.width, 1), image},
      {themed_icon_file(folder.path(), name, big.width, 1), big},
      {themed_icon_file(folder.path(), name, image.width, 2), big},
  };
  for (const auto& copy : copies) {
    std::error_code made;
    std::filesystem::create_directories(copy.file.parent_path(), made);
    // A directory that exists already is no error, so icons can be rewritten. A failure returns at
    // once and leaves the earlier files in place.
    if (made) return fail(messages::icon_write_failed);
    auto written = write_png(copy.file, copy.image);
    if (!written) return written;
  }
  return {};
}

}  // namespace quarn::shell::gtk
