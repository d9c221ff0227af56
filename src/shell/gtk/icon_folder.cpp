#include "shell/gtk/icon_folder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "base/result.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/messages.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* folder_template = "quarn-tray-XXXXXX";

std::filesystem::path make_private_folder(const std::filesystem::path& parent) {
  std::string pattern = (parent / folder_template).string();
  if (!mkdtemp(pattern.data())) return {};  // mkdtemp creates it with mode 0700
  return pattern;
}

}  // namespace

Result<IconFolder> IconFolder::create() {
  std::filesystem::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') folder = make_private_folder(runtime);
  if (folder.empty()) {
    ErrorSlot error;
    CharPtr made(g_dir_make_tmp(folder_template, error.out()));  // also mode 0700
    if (!made) return fail(messages::icon_folder_failed);
    folder = made.get();
  }
  if (chmod(folder.c_str(), S_IRWXU) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return fail(messages::icon_folder_failed);
  }
  return IconFolder(std::move(folder));
}

IconFolder::~IconFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Result<void> write_png(const std::filesystem::path& file, const RgbaImage& image) {
  // The shell checked it before; the pixel buffer is read as this size.
  if (!image.pixels_match_size()) return fail(shell::messages::bad_tray_image);
  auto pixbuf =
      adopt(gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                     image.height, image.width * 4, nullptr, nullptr));
  ErrorSlot error;
  if (!gdk_pixbuf_savev(pixbuf.get(), file.c_str(), "png", nullptr, nullptr, error.out())) {
    return fail(messages::icon_write_failed);
  }
  return {};
}

}  // namespace quarn::shell::gtk
