#pragma once
// The tray icon and its menu.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/tray_attention.hpp"

namespace quarn::shell {

class AppHandle;

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  [[nodiscard]] virtual const std::string& id() const = 0;
  // Any thread: the change is made on the main thread and the call waits until it has been.
  virtual Result<void> set_text(std::string text) = 0;
};

class Menu {
 public:
  virtual ~Menu() = default;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel (R, G, B, A)

  // True when it has pixels, exactly 4 bytes for each.
  [[nodiscard]] bool pixels_match_size() const {
    return width > 0 && height > 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
};

// Called on the main thread with the clicked item's id.
using MenuClickHandler = std::function<void(AppHandle&, std::string_view item_id)>;

// Called on the main thread whenever it changes whether a tray host shows the icon now. Hosts
// come and go (a panel restarts, an extension is turned off); until the first call, none does.
using TrayPresenceHandler = std::function<void(AppHandle&, bool shown)>;

struct TrayIconOptions {
  std::string id;
  RgbaImage image;
  // Shown instead of `image` while `attention` asks for it; without `attention`, never.
  RgbaImage attention_image;
  std::shared_ptr<TrayAttention> attention;
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
  MenuClickHandler on_menu_click;
  TrayPresenceHandler on_presence;
};

}  // namespace quarn::shell
